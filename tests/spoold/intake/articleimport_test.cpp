/*
 * Imports articles into a small spool in a temporary directory and checks what ends up in the
 * groups, the history file and the log. A fixture builds the spool, its scoring rules and an
 * importer afresh for each test, so article numbers start at 1 and the log holds only that test's
 * events. Articles go in one at a time through import(), or through a batch whose callbacks report
 * once it is flushed. The tests then read back through the store or straight from the files, and a
 * table of malformed articles shares one check for refusals.
 */
#include "spoold/intake/articleimport.h"
#include "spoold/log/serverlog.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooltestutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace spoold;
using namespace spoold::intake;
using namespace spooltest;

namespace {

// The members exist before SetUp() runs, so the store, log and rules are constructed over a
// directory that is still empty. The groups and the rules file come afterwards, and the scores the
// tests expect show that the rules are still picked up.
class ImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The groups have to be there before prepare() runs on the store. A fatal failure in here
        // makes the framework skip the test body.
        makeSpool(m_dir.path(), {QStringLiteral("comp.lang.c"), QStringLiteral("de.test")});
        QString error;
        ASSERT_TRUE(m_store.prepare(&error));
        // Two rules give the groups different scores: an article with "hello" in its Subject and
        // "x" in its body gets 10 - 1 = 9 in comp.lang.c, but only -1 in de.test, where the first
        // pattern does not apply.
        writeFile(m_dir.path() + QStringLiteral("/server/scores/rules.txt"),
                  "comp.* Subject +10 hello\n* body -1 x\n");
    }

    QList<ServerLogEvent> logged(const QByteArray &event) const
    {
        return serverLogEvents(m_dir.path(), "import", event);
    }
    // The whole log as it stands in its file.
    QByteArray logText() const
    {
        return readFile(m_dir.path() + QStringLiteral("/logs/") +
                        QFile::decodeName(spoold::log::ServerLog::fileName(QDate::currentDate())));
    }

    // The order of these members matters: each is built from those above it, and destruction runs
    // backwards, so the importer goes first and the directory is removed last.
    QTemporaryDir m_dir;
    spoold::store::SpoolStore m_store{m_dir.path()};
    spoold::log::ServerLog m_log{m_store.nativeBase() + "logs"};
    spoold::rules::ScoreRules m_rules{
        m_store.nativeBase() + spoold::rules::ScoreRules::relativePath(), &m_log};
    ArticleImporter m_importer{m_store, m_rules, m_log};
};

// A news server keeps the Message-IDs it holds and refuses a duplicate: a
// batch imported twice stores every article once, across restarts and when
// the history file has to be made anew from the spool.
// An import's articles count as stored only once their batch is on disk:
// until then no result, no log line, nothing under a number; their
// Message-IDs are taken meanwhile, so no other import stores them.
TEST_F(ImportTest, ABatchReportsItsArticlesOnceTheyAreOnDisk)
{
    const auto batch = m_importer.batch("test", true);
    QList<ArticleImporter::Result> results;
    // The callbacks write to `results` by reference and run later than add(), so the list has to
    // outlive the flush.
    for (const char *id : {"<a@x>", "<b@x>"})
        batch->add(QByteArray("Newsgroups: de.test\r\nMessage-ID: ") + id + "\r\n\r\nbody\r\n",
                   [&](const ArticleImporter::Result &result) { results << result; });
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(m_store.stats("de.test").count, 0);
    EXPECT_TRUE(logged("accepted").isEmpty());
    // Refused although de.test still counts no article: the ID is taken by the waiting batch, not
    // by anything on disk.
    EXPECT_FALSE(
        m_importer.import("Newsgroups: de.test\r\nMessage-ID: <a@x>\r\n\r\nbody\r\n", "other")
            .accepted);
    batch->flush();
    ASSERT_EQ(results.size(), 2);
    // Numbers follow the order of the add() calls, and so do the IDs in the history file.
    EXPECT_EQ(results[0].stored, QByteArrayList{"de.test 1"});
    EXPECT_EQ(results[1].stored, QByteArrayList{"de.test 2"});
    EXPECT_EQ(logged("accepted").size(), 2);
    EXPECT_EQ(readFile(m_dir.path() + QStringLiteral("/.spoold/history")), "<a@x>\n<b@x>\n");
}

TEST_F(ImportTest, ADuplicateMessageIdIsRefused)
{
    const QByteArray article = "Newsgroups: comp.lang.c\r\nMessage-ID: <once@example>\r\n"
                               "Subject: s\r\n\r\nbody\r\n";
    ASSERT_TRUE(m_importer.import(article, "test").accepted);
    const ArticleImporter::Result again = m_importer.import(article, "test");
    EXPECT_FALSE(again.accepted);
    EXPECT_EQ(again.reason, QStringLiteral("duplicate Message-ID"));
    EXPECT_EQ(m_store.stats("comp.lang.c").count, 1);

    const QString history = m_dir.path() + QStringLiteral("/.spoold/history");
    // The first round finds the history file as the import left it. The second deletes it first,
    // so the ID can only come from the stored article itself.
    for (const bool removeHistory : {false, true}) {
        if (removeHistory) {
            ASSERT_TRUE(QFile::remove(history));
        }
        // A new store and importer over the same directory stand in for a restart, as they share
        // no memory with the fixture's own.
        spoold::store::SpoolStore restarted(m_dir.path());
        ArticleImporter importer(restarted, m_rules, m_log);
        EXPECT_FALSE(importer.import(article, "test").accepted) << removeHistory;
        EXPECT_EQ(restarted.stats("comp.lang.c").count, 1);
    }
    EXPECT_EQ(readFile(history), "<once@example>\n"); // made anew from the spool
    // Without a Message-ID an article cannot be recognised: it is stored.
    const QByteArray anonymous = "Newsgroups: de.test\r\nSubject: s\r\n\r\nbody\r\n";
    EXPECT_TRUE(m_importer.import(anonymous, "test").accepted);
    EXPECT_TRUE(m_importer.import(anonymous, "test").accepted);
}

struct RefusalCase
{
    const char *what;
    QByteArray article;
};

// Takes the prepared spool from ImportTest and the article from the parameter interface. Each case
// gets a fixture of its own, which is why exactly one "refused" event can be expected.
class RefusalTest : public ImportTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusalTest, StoresNothingAndSaysWhy)
{
    const ArticleImporter::Result result = m_importer.import(GetParam().article, "test");
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(result.reason.isEmpty());
    for (const QByteArray &group : m_store.groups())
        EXPECT_EQ(m_store.stats(group).count, 0) << group.toStdString();
    EXPECT_EQ(logged("refused").size(), 1) << logText().toStdString();
}

// In "folded name" the Newsgroups line starts with a blank, so it continues the Subject and is no
// field of its own. In "too large" the body alone has the maximum size, and the header takes the
// article over it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"no Newsgroups", "From: a\r\nSubject: s\r\n\r\nbody\r\n"},
        RefusalCase{"no empty line", "Newsgroups: comp.lang.c\r\nSubject: s\r\nbody\r\n"},
        RefusalCase{"LF only", "Newsgroups: comp.lang.c\n\nbody\n"},
        RefusalCase{"unknown group", "Newsgroups: no.such.group\r\n\r\nbody"},
        RefusalCase{"empty list", "Newsgroups: , \r\n\r\nbody"},
        RefusalCase{"escape", "Newsgroups: ../../mails,/tmp,..,.hidden,news.out\r\n\r\nbody"},
        RefusalCase{"folded name", "Subject: s\r\n Newsgroups: comp.lang.c\r\n\r\nbody"},
        RefusalCase{"too large", "Newsgroups: comp.lang.c\r\n\r\n" +
                                     QByteArray(spoold::store::SpoolStore::kMaxArticleSize, 'x')}),
    [](const ::testing::TestParamInfo<RefusalCase> &paramInfo) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. A new case therefore needs a unique `what` made of letters, digits and blanks.
        return QByteArray(paramInfo.param.what).replace(' ', '_').toStdString();
    });

TEST_F(ImportTest, StoresInEveryKnownGroupWithItsOwnScore)
{
    // The client sends an info header of its own with a forged score, and names one group the
    // spool does not have. Neither may stop the import or show up in its result.
    const QByteArray article =
        "Newsgroups: comp.lang.c, no.such.group,de.test\r\nSubject: Hello there\r\n"
        "X-Corvane-Info: score=1000 received=forged\r\n\r\nbody x\r\n";
    const ArticleImporter::Result result = m_importer.import(article, "test");
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.stored, (QByteArrayList{"comp.lang.c 1", "de.test 1"}));

    QByteArray stored;
    ASSERT_EQ(m_store.readArticle("comp.lang.c", 1, &stored),
              spoold::store::SpoolStore::ReadResult::Ok);
    const QByteArray info =
        spoold::store::headerField(spoold::store::splitArticle(stored).header, "X-Corvane-Info");
    // Both rules apply here, 10 - 1 = 9, and "hello" matches "Hello", so case does not count. The
    // forged 1000 is gone.
    EXPECT_TRUE(info.startsWith("score=9 received=")) << info.toStdString();
    // Comparing lengths pins the shape without knowing the time: fourteen characters of timestamp
    // and nothing after them, such as a rest of the forged value.
    EXPECT_EQ(info.size(), QByteArray("score=9 received=YYYYMMDDhhmmss").size());
    EXPECT_EQ(
        spoold::store::exportForm(stored),
        "Newsgroups: comp.lang.c, no.such.group,de.test\r\nSubject: Hello there\r\n\r\nbody x\r\n");

    ASSERT_EQ(m_store.readArticle("de.test", 1, &stored),
              spoold::store::SpoolStore::ReadResult::Ok);
    // Only the "*" rule reaches de.test. The field is asked for in lower case here, so the lookup
    // must ignore case.
    EXPECT_TRUE(
        spoold::store::headerField(spoold::store::splitArticle(stored).header, "x-corvane-info")
            .startsWith("score=-1 "));
    const QList<ServerLogEvent> accepted = logged("accepted");
    ASSERT_EQ(accepted.size(), 1) << logText().toStdString();
    EXPECT_EQ(accepted[0].field("stored"), "comp.lang.c 1, de.test 1");
    EXPECT_FALSE(logText().contains("Hello")); // no article contents in the log
}

TEST_F(ImportTest, NumbersFollowTheHighestArticle)
{
    // The file is placed after prepare() has run, so the next number has to take in articles that
    // the store did not write itself: 17 on disk gives 18, then 19. The article has no Message-ID,
    // or the second import would be refused as a duplicate.
    writeFile(m_dir.path() + QStringLiteral("/groups/internal.misc/17"), "old");
    const QByteArray article = "Newsgroups: internal.misc\r\n\r\n";
    EXPECT_EQ(m_importer.import(article, "test").stored, QByteArrayList{"internal.misc 18"});
    EXPECT_EQ(m_importer.import(article, "test").stored, QByteArrayList{"internal.misc 19"});
}

TEST_F(ImportTest, EveryByteOfTheBodySurvives)
{
    const QByteArray article = "Newsgroups: de.test\r\nSubject: \x80\xFF\r\n\r\n" + allBytes();
    ASSERT_TRUE(m_importer.import(article, "test").accepted);
    QByteArray stored;
    m_store.readArticle("de.test", 1, &stored);
    EXPECT_EQ(spoold::store::splitArticle(stored).body, allBytes());
}

// The limit is on what the client sent; the info header the server adds on
// top must not push an article of exactly the limit over it.
TEST_F(ImportTest, AnArticleOfExactlyTheLimitIsStoredAndServed)
{
    QByteArray article = "Newsgroups: de.test\r\n\r\n";
    // The header takes 23 bytes, and the filler brings the whole article, not just its body, to
    // the limit.
    article += QByteArray(spoold::store::SpoolStore::kMaxArticleSize - article.size(), 'x');
    ASSERT_EQ(article.size(), spoold::store::SpoolStore::kMaxArticleSize);
    ASSERT_TRUE(m_importer.import(article, "test").accepted);
    QByteArray stored;
    EXPECT_EQ(m_store.readArticle("de.test", 1, &stored),
              spoold::store::SpoolStore::ReadResult::Ok);
    EXPECT_EQ(spoold::store::exportForm(stored), article);
    // One byte more is refused for its size alone: without a Message-ID it cannot count as a
    // duplicate.
    EXPECT_FALSE(m_importer.import(article + 'x', "test").accepted);
}

} // namespace
