// Searches through the server's index against full walks of the same spool:
// a real corvane-spoold on a private bus, a demo spool with hand-made
// articles, a table of patterns in every scope. The two must find exactly
// the same articles, also right after files changed behind the server's
// back, after the server was killed and with a damaged index file.

#include "connection/corvaneobject.h"
#include "connection/streamreader.h"
#include "platform/dbusdispatch.h"
#include "regex/typedpattern.h"
#include "search/articlesearch.h"
#include "tests/support/buswait.h"
#include "tests/support/forwardingdispatch.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace {

struct Outcome
{
    std::set<std::pair<QByteArray, int32_t>> matches;
    std::vector<search::SearchMatch> found; // in the order found
    int64_t completed = 0;
    int64_t processed = 0;
};

// Asked for the scope of every article, with the search as it stands.
using ScopeOf = std::function<search::SearchScope(const search::ArticleSearch &search)>;

// Hand-made articles beside the demo's: 8-bit bytes, a NUL, no empty line,
// an empty header, letters in every case.
const QList<QByteArray> &handMade()
{
    // The order matters: SetUp stores entry i as article 50000 + i of alt.test, and the tests
    // rewrite or remove 50000, 50002 and 50004 by number. The split after \xdf keeps the next
    // letter e from being read as part of the hex escape, and the explicit length keeps the bytes
    // after the NUL.
    static const QList<QByteArray> articles = {
        // The literal is split where an \x escape has to end before a letter.
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
        "From: J\xfcrgen M\xfcller <jm@example.de>\r\nSubject: Gr\xfc\xdf"
        "e\r\n\r\nCaf\xe9 CAF\xc9 na\xefve\r\n",
        QByteArray("Subject: nul QUINCUNX\r\n\r\nbefore\0after\r\n", 38),
        "no empty line, a Spammer@Example.COM address",
        "\r\n\r\nempty header, body holds Subject: fake",
        "Subject: The Zorblaxian Affair\r\nMessage-ID: <x.1@y>\r\n\r\nbody\r\n",
    };
    return articles;
}

const QList<QByteArray> &patterns()
{
    static const QList<QByteArray> list = {
        "zorblaxian",
        "ZORBLAXIAN",
        "j\xfcrgen",
        "caf\xe9",
        "caf\xc9",
        "spammer@example\\.com",
        "before\\x00after",
        "quincunx|zorblaxian",
        "(?:expiry|history) settings",
        "subject: fake",
        "^Subject: Re",
        "overview.*gateway",
        "gat[e]way",
        "\\bnight\\b",
        "x",
        "",
        "(a)\\1",
        "lindqvist",
        "message-id: <x\\.1@y>",
        "r\\n\\r\\nbody",
        // Option settings, which the filter follows; what a header search
        // finds through the headers' signatures.
        "(?m)^Subject:.*zorblaxian",
        "(?m)^subject: fake",
        "(?x) z o r b l a x i a n",
        "(?-i)Zorblaxian|(?i)QUINCUNX",
        "(?s)m\xfcller.*caf\xe9",
    };
    return list;
}

} // namespace

class IndexedSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        spoold.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(startDemoServer(spoold, QStringLiteral(CORVANE_SPOOLD), base(), 2000,
                                    QDeadlineTimer(std::chrono::seconds(60))));
        // Written behind the server's back, at the top of a group.
        for (int i = 0; i < handMade().size(); ++i)
            putArticle("alt.test", 50000 + i, handMade()[i]);
        // Asks for the first such line in the log. Tests that restart the server on this spool ask
        // for 2, as the log goes on across the restart.
        ASSERT_TRUE(waitUntilIndexed(1));
        connect();
    }
    void TearDown() override
    {
        indexed.reset();
        whole.reset();
        spoold.terminate();
        spoold.waitForFinished();
    }

    QString base() const { return dir.path() + QStringLiteral("/spool"); }
    QString articlePath(const char *group, int number) const
    {
        return base() + QStringLiteral("/groups/%1/%2").arg(QLatin1String(group)).arg(number);
    }
    // Writes an article as another program would: a temporary file renamed
    // under its number.
    void putArticle(const char *group, int number, const QByteArray &text) const
    {
        // In the group's own directory, so the rename stays within one file system and the article
        // appears under its number complete.
        const QString temp = base() + QStringLiteral("/groups/%1/.new").arg(QLatin1String(group));
        ASSERT_TRUE(writeFile(temp, text));
        // QFile::rename does not replace an existing file but answers false. In that case the old
        // article is removed first and the rename tried again.
        ASSERT_TRUE(QFile::rename(temp, articlePath(group, number)) ||
                    (QFile::remove(articlePath(group, number)) &&
                     QFile::rename(temp, articlePath(group, number))));
    }

    // Waits until the log says `times` times that the index is current.
    bool waitUntilIndexed(int times) const
    {
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!deadline.hasExpired()) {
            if (serverLogEvents(base(), "index", "current").size() >= times)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void connect()
    {
        indexed = TCorvane::Create(connection::corvaneFactory());
        whole = TCorvane::Create([] {
            auto server = std::make_unique<ForwardingDispatch>(connection::corvaneFactory()());
            server->hideStreams({connection::kSearchStreamMethod});
            return server;
        });
        ASSERT_TRUE(indexed && whole);
        ASSERT_TRUE(indexed->LoadGroups());
        ASSERT_TRUE(whole->LoadGroups());
    }

    void restart()
    {
        spoold.start(QStringLiteral(CORVANE_SPOOLD), {QStringLiteral("--base"), base()});
        ASSERT_TRUE(spoold.waitForStarted());
        ASSERT_TRUE(waitForServerName(spoold, connection::corvaneProgId()));
        connect();
    }

    static Outcome run(TCorvane &corvane, const QByteArray &pattern, search::SearchScope scope,
                       int threads = 1)
    {
        std::vector<int32_t> all;
        for (const TGroupInfo &group : corvane.Groups)
            all.push_back(group.Index);
        return run(
            corvane, pattern, [scope](const search::ArticleSearch &) { return scope; }, all,
            threads);
    }

    static Outcome run(TCorvane &corvane, const QByteArray &pattern, const ScopeOf &scope,
                       const std::vector<int32_t> &groups, int threads = 1)
    {
        Outcome outcome;
        search::SearchCallbacks callbacks;
        const search::ArticleSearch *running = nullptr;
        callbacks.scope = [&scope, &running] { return scope(*running); };
        callbacks.onMatch = [&outcome](const search::SearchMatch &m) {
            outcome.matches.insert({m.group, m.artNo});
            outcome.found.push_back(m);
        };
        search::ArticleSearch search(corvane, pattern, callbacks);
        search.setThreads(threads);
        running = &search;
        search.run(groups);
        outcome.completed = search.completed();
        outcome.processed = search.processed();
        return outcome;
    }

    // Every pattern in every scope finds the same through the index as by
    // full walks; answers how many matches there were in all.
    size_t expectSameAsFullWalks()
    {
        // Counts the matches of the full walks over 20 patterns in 3 scopes, so an article found
        // in two scopes counts twice. Callers check that the sum is above 100, because two
        // searches that both found nothing would agree as well.
        size_t found = 0;
        for (const QByteArray &pattern : patterns()) {
            for (const auto scope :
                 {search::SearchScope::HeaderAndBody, search::SearchScope::HeaderOnly,
                  search::SearchScope::BodyOnly}) {
                const Outcome viaIndex = run(*indexed, pattern, scope);
                const Outcome walked = run(*whole, pattern, scope);
                EXPECT_EQ(viaIndex.matches, walked.matches)
                    << "pattern " << pattern.constData() << " scope " << int(scope);
                EXPECT_EQ(viaIndex.completed, walked.completed) << pattern.constData();
                EXPECT_EQ(viaIndex.processed, walked.processed) << pattern.constData();
                found += walked.matches.size();
            }
        }
        return found;
    }

    QTemporaryDir dir;
    QProcess spoold;
    std::unique_ptr<TCorvane> indexed;
    std::unique_ptr<TCorvane> whole;
};

// Searches on several threads, through the index and without it, find the
// same matches with the same counts as one thread walking every article;
// alt.test's range, up to the hand-made articles at 50000, is cut into parts.
TEST_F(IndexedSearch, SeveralThreadsFindWhatOneThreadFinds)
{
    for (const QByteArray &pattern : patterns()) {
        for (const auto scope : {search::SearchScope::HeaderAndBody,
                                 search::SearchScope::HeaderOnly, search::SearchScope::BodyOnly}) {
            const Outcome walked = run(*whole, pattern, scope);
            for (const int threads : {3, 16}) {
                for (TCorvane *corvane : {indexed.get(), whole.get()}) {
                    const Outcome parallel = run(*corvane, pattern, scope, threads);
                    EXPECT_EQ(parallel.matches, walked.matches)
                        << pattern.constData() << " scope " << int(scope) << " threads " << threads;
                    EXPECT_EQ(parallel.found.size(), walked.found.size()) << pattern.constData();
                    EXPECT_EQ(parallel.completed, walked.completed) << pattern.constData();
                    EXPECT_EQ(parallel.processed, walked.processed) << pattern.constData();
                }
            }
        }
    }
}

// Numbers the server passed over are counted without a ticket: the threads
// of a rare word's search wait on the caller's thread once per YieldEvery
// articles read, not once per YieldEvery numbers.
TEST_F(IndexedSearch, ThreadsWaitForTheCallerPerArticlesReadNotPerNumbersPassedOver)
{
    std::vector<int32_t> all;
    for (const TGroupInfo &group : indexed->Groups)
        all.push_back(group.Index);
    search::ArticleSearch search(*indexed, "zorblaxian");
    search.setThreads(3);
    int64_t yields = 0;
    search.run(all, run::Observer{.onYield = [&yields] { ++yields; }});
    const Outcome walked = run(*whole, "zorblaxian", search::SearchScope::HeaderAndBody);
    EXPECT_EQ(search.matches(), int64_t(walked.matches.size()));
    EXPECT_EQ(search.processed(), walked.processed);
    EXPECT_GT(search.matches(), 0);
    // The rare word is in about one article in fifty, and the server sends
    // little more than those: a few tickets in all, where one per
    // candidate's stretch of passed-over numbers made about as many as
    // there are matches.
    EXPECT_LE(yields * 10, search.matches()) << yields;
}

TEST_F(IndexedSearch, FindsExactlyWhatFullWalksFind)
{
    EXPECT_GT(expectSameAsFullWalks(), 100u);

    // The index did filter: a rare word's stream passes numbers over.
    const int32_t index = connection::findGroup(*indexed, "alt.test");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(indexed->ReadGroupStats(index, false));
    const TGroupInfo &group = indexed->Groups[size_t(index)];
    TCorvane::GroupHandle handle(*indexed, group.Name);
    // The articles a search stream sends.
    const auto sentFor = [&](const QByteArray &pattern, streamformat::Scope scope) {
        const auto stream = connection::openRecords(
            *indexed->Server, connection::searchStream(handle.handle(), group.ArtNoMin,
                                                       group.ArtNoMax, pattern, scope));
        EXPECT_TRUE(stream);
        if (!stream)
            return int64_t(-1);
        connection::ArticleRecord record;
        int64_t sent = 0;
        while (stream->next(record))
            ++sent;
        EXPECT_GT(stream->passedOver(), 0);
        EXPECT_EQ(sent + stream->passedOver(), int64_t(group.ArtNoMax) - group.ArtNoMin + 1);
        return sent;
    };
    const int64_t wholeText = sentFor("zorblaxian", streamformat::Scope::HeaderAndBody);
    // A search of the header is sent only the articles whose header can
    // match, fewer than those whose text can.
    const int64_t header = sentFor("zorblaxian", streamformat::Scope::HeaderOnly);
    EXPECT_LT(header, wholeText);
    EXPECT_EQ(sentFor("zorblaxian", streamformat::Scope::BodyOnly), wholeText);
}

TEST_F(IndexedSearch, SeesChangesBehindItsBackAtOnce)
{
    // A new article, an article rewritten in place with its size and
    // modification time kept, one removed, all searched at once.
    putArticle("alt.test", 50100, "Subject: late\r\n\r\nQuincunx arrives late\r\n");
    const QString rewritten = articlePath("alt.test", 50004);
    QByteArray text = readFile(rewritten);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(rewritten).constData(), &before), 0);
    text.replace("body", "QNCX");
    {
        QFile file(rewritten);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(text), text.size());
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(rewritten).constData(), times, 0), 0);
    ASSERT_TRUE(QFile::remove(articlePath("alt.test", 50000)));

    // A header rewritten in place, its size kept: the header's signature
    // must not hold the search back.
    const QString reheaded = articlePath("alt.test", 50001);
    QByteArray headerText = readFile(reheaded);
    ASSERT_TRUE(headerText.contains("Subject: nul"));
    headerText.replace("Subject: nul", "Subject: QNHD");
    ASSERT_TRUE(writeFile(reheaded, headerText));

    for (const QByteArray &pattern :
         {QByteArray("quincunx"), QByteArray("qncx"), QByteArray("j\xfcrgen"),
          QByteArray("zorblaxian"), QByteArray("(?m)^subject: qnhd")}) {
        for (const auto scope : {search::SearchScope::HeaderAndBody,
                                 search::SearchScope::HeaderOnly, search::SearchScope::BodyOnly}) {
            const Outcome viaIndex = run(*indexed, pattern, scope);
            const Outcome walked = run(*whole, pattern, scope);
            EXPECT_EQ(viaIndex.matches, walked.matches)
                << pattern.constData() << " scope " << int(scope);
        }
    }
    EXPECT_EQ(run(*whole, "qncx", search::SearchScope::HeaderAndBody).matches.size(), 1u);
    EXPECT_EQ(run(*whole, "qnhd", search::SearchScope::HeaderOnly).matches.size(), 1u);
}

TEST_F(IndexedSearch, AKilledServerLeavesAnIndexThatLosesNothing)
{
    // Killed during an import; while it is down, articles come and change.
    QByteArray batch;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray article = "Newsgroups: alt.test\r\nSubject: batch " +
                                   QByteArray::number(i) + "\r\nMessage-ID: <batch." +
                                   QByteArray::number(i) + "@test>\r\n\r\nbatchword" +
                                   QByteArray::number(i % 97) + " filler text\r\n";
        // Each article of an rnews batch follows a line with its size in bytes, so the size is
        // taken from the finished article.
        batch += "#! rnews " + QByteArray::number(article.size()) + "\n" + article;
    }
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("batch")), batch));
    QProcess import;
    import.start(QStringLiteral(CORVANE_SPOOLD),
                 {QStringLiteral("import"), dir.filePath(QStringLiteral("batch"))});
    ASSERT_TRUE(import.waitForFinished());
    const QDir group(base() + QStringLiteral("/groups/alt.test"));
    const qsizetype before = group.entryList(QDir::Files).size();
    QDeadlineTimer deadline(std::chrono::seconds(30));
    // Waits until at least 200 files have been added to the count taken above, so that the kill
    // falls after the server has begun to store the batch.
    while (group.entryList(QDir::Files).size() < before + 200 && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(deadline.hasExpired()) << "the import stored nothing";
    ::kill(pid_t(spoold.processId()), SIGKILL);
    // The process must be seen to have ended before restart() can start the same QProcess again.
    spoold.waitForFinished();
    putArticle("misc.test", 5000, "Subject: offline\r\n\r\nwritten while down: quincunx\r\n");
    QByteArray changed = readFile(articlePath("alt.test", 50002));
    // Without this text the replace below would do nothing, and the article would not have changed
    // while the server was down.
    ASSERT_TRUE(changed.contains("no empty line"));
    changed.replace("no empty line", "QUINCUNX here");
    ASSERT_TRUE(writeFile(articlePath("alt.test", 50002), changed));

    // Searched at once (the index is being brought up to date) and once it is.
    restart();
    // quincunx looks for what was written while the server was down, batchword42 for articles of
    // the interrupted import, and zorblaxian for what was there all along.
    for (const QByteArray &pattern :
         {QByteArray("quincunx"), QByteArray("batchword42"), QByteArray("zorblaxian")}) {
        EXPECT_EQ(run(*indexed, pattern, search::SearchScope::HeaderAndBody).matches,
                  run(*whole, pattern, search::SearchScope::HeaderAndBody).matches)
            << pattern.constData();
    }
    // The first line came from SetUp, so the second one is that of the restarted server.
    ASSERT_TRUE(waitUntilIndexed(2));
    EXPECT_GT(expectSameAsFullWalks(), 100u);
    // The three are 50001, which held the word from the start, the new 5000 in misc.test and the
    // changed 50002.
    EXPECT_EQ(run(*whole, "quincunx", search::SearchScope::HeaderAndBody).matches.size(), 3u);
}

TEST_F(IndexedSearch, ADamagedIndexIsMadeAnew)
{
    spoold.terminate();
    spoold.waitForFinished();
    const QString indexFile = base() + QStringLiteral("/.spoold/index.db");
    ASSERT_TRUE(QFile::exists(indexFile));
    for (const char *suffix : {"-wal", "-shm"})
        QFile::remove(indexFile + QLatin1String(suffix));
    ASSERT_TRUE(writeFile(indexFile, QByteArray(8192, 'x')));
    restart();
    ASSERT_TRUE(waitUntilIndexed(2));
    EXPECT_FALSE(serverLogEvents(base(), "index", "remade").isEmpty());
    EXPECT_GT(expectSameAsFullWalks(), 100u);
}

// The scope changed in the middle of a group: the stream opened for the
// header, whose records carry header parts only, ends there and the rest of
// the group is read anew in the new scope. The matches and counts are those
// of searches that used each scope from the start, for the articles each
// covered, and every match's summary and Message-ID are those of its whole
// text.
TEST_F(IndexedSearch, AScopeChangedInTheMiddleOfAGroupRestartsItsStream)
{
    std::vector<std::string> streams;
    auto logged = TCorvane::Create([&streams] {
        auto server = std::make_unique<ForwardingDispatch>(connection::corvaneFactory()());
        server->logTo(streams);
        return server;
    });
    ASSERT_TRUE(logged && logged->LoadGroups());
    const int32_t first = connection::findGroup(*logged, "comp.lang.c");
    const int32_t second = connection::findGroup(*logged, "comp.lang.c++");
    ASSERT_TRUE(first >= 0 && second > first);
    ASSERT_TRUE(logged->ReadGroupStats(first, false) && logged->ReadGroupStats(second, false));
    const TGroupInfo &a = logged->Groups[size_t(first)];
    const TGroupInfo &b = logged->Groups[size_t(second)];
    ASSERT_GT(b.ArticleCount, 100);
    // The header for the first group and half of the second, then the body.
    const int64_t switchAt =
        int64_t(a.ArtNoMax) - a.ArtNoMin + 1 + (int64_t(b.ArtNoMax) - b.ArtNoMin + 1) / 2;
    const ScopeOf changing = [switchAt](const search::ArticleSearch &search) {
        return search.processed() < switchAt ? search::SearchScope::HeaderOnly
                                             : search::SearchScope::BodyOnly;
    };
    const auto fixed = [](search::SearchScope scope) {
        return [scope](const search::ArticleSearch &) { return scope; };
    };

    // A pattern that every article is sent for, and one that the index
    // narrows, whose change of scope comes at the first candidate after it.
    for (const QByteArray &pattern : {QByteArray("x"), QByteArray("lindqvist")}) {
        streams.clear();
        const Outcome mixed = run(*logged, pattern, changing, {first, second});
        // The series that read the total go first; only the streams count here.
        std::erase_if(
            streams, [](const std::string &entry) { return entry.rfind("NewsArtStream", 0) != 0; });
        // The first group is read whole (no scope was read yet when its
        // stream opened), the second in the header scope up to the change,
        // then in the body scope from the article where it came.
        ASSERT_EQ(streams.size(), 3u) << pattern.constData();
        const std::string searchCall = "NewsArtStreamSearch(";
        EXPECT_EQ(streams[0].rfind(searchCall, 0), 0u) << streams[0];
        EXPECT_NE(streams[0].find(", 0)"), std::string::npos) << streams[0];
        const std::string atStart =
            ", " + std::to_string(b.ArtNoMin) + ", " + std::to_string(b.ArtNoMax) + ", '";
        EXPECT_NE(streams[1].find(atStart), std::string::npos) << streams[1];
        EXPECT_NE(streams[1].find(", 1)"), std::string::npos) << streams[1];
        EXPECT_NE(streams[2].find(", 2)"), std::string::npos) << streams[2];
        // The number the second stream of the group starts at.
        const size_t from = streams[2].find(", ") + 2;
        const int32_t restartAt = std::stoi(streams[2].substr(from));
        ASSERT_GT(restartAt, b.ArtNoMin) << streams[2];
        ASSERT_LE(restartAt, b.ArtNoMax) << streams[2];

        const Outcome headers =
            run(*indexed, pattern, fixed(search::SearchScope::HeaderOnly), {first, second});
        const Outcome bodies =
            run(*indexed, pattern, fixed(search::SearchScope::BodyOnly), {first, second});
        std::set<std::pair<QByteArray, int32_t>> expected;
        for (const auto &match : headers.matches) {
            if (match.first == a.Name || match.second < restartAt)
                expected.insert(match);
        }
        for (const auto &match : bodies.matches) {
            if (match.first == b.Name && match.second >= restartAt)
                expected.insert(match);
        }
        EXPECT_EQ(mixed.matches, expected) << pattern.constData();
        EXPECT_GT(mixed.matches.size(), 0u) << pattern.constData();
        EXPECT_EQ(mixed.completed, headers.completed);
        EXPECT_EQ(mixed.processed, headers.processed);
        EXPECT_EQ(mixed.completed, bodies.completed);
        EXPECT_EQ(mixed.processed, bodies.processed);

        for (const search::SearchMatch &match : mixed.found) {
            const QByteArray text = logged->GetArticle(match.groupIndex, match.artNo, false);
            const QByteArray header = TCorvane::ExtractHeader(text);
            EXPECT_EQ(match.summary, TCorvane::ArticleSummary(header)) << match.artNo;
            EXPECT_EQ(match.messageId, TCorvane::GetHeaderField(header, "message-id"))
                << match.artNo;
        }
    }
}

// A typed character beyond ASCII becomes an alternation of its bytes in
// Latin-1 and UTF-8: the index lets both through, as a full walk finds them.
TEST_F(IndexedSearch, ATypedCharacterFindsTheArticleInEitherEncoding)
{
    // The UTF-8 twin of the first hand-made article, which is in Latin-1.
    putArticle("alt.test", 50200,
               "From: J\xc3\xbcrgen M\xc3\xbcller <jm@example.de>\r\nSubject: Gr\xc3\xbc\xc3\x9f"
               "e\r\n\r\nCaf\xc3\xa9\r\n");
    const std::pair<QByteArray, int32_t> latin1{"alt.test", 50000};
    const std::pair<QByteArray, int32_t> utf8{"alt.test", 50200};
    for (const QString &typed : {QStringLiteral("jürgen müller"), QStringLiteral("JÜRGEN MÜLLER"),
                                 QStringLiteral("Grüße"), QStringLiteral("caf[é]")}) {
        const QByteArray pattern = regex::typedPattern(typed);
        const Outcome viaIndex = run(*indexed, pattern, search::SearchScope::HeaderAndBody);
        const Outcome walked = run(*whole, pattern, search::SearchScope::HeaderAndBody);
        EXPECT_EQ(viaIndex.matches, walked.matches) << qPrintable(typed);
        EXPECT_TRUE(walked.matches.count(latin1)) << qPrintable(typed);
        EXPECT_TRUE(walked.matches.count(utf8)) << qPrintable(typed);
    }
}
