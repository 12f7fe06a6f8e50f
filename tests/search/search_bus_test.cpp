// The article search against the real corvane-spoold on a private bus: the
// matches of a demo spool are exactly the article files that hold the pattern,
// and a stopped search gives its handle back so the next one runs.

#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "search/articlesearch.h"
#include "tests/support/buswait.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

using Found = std::set<std::pair<QByteArray, int32_t>>;

// The articles on disk whose text holds `word` in any letter case.
Found filesHolding(const QString &base, const QByteArray &word)
{
    // The expected answer is worked out from the files alone, without the server. A path such as
    // groups/comp.lang.c/12 becomes the pair (comp.lang.c, 12), the same form in which the matches
    // are collected.
    Found found;
    // The closing slash counts towards the length that mid() cuts off, so the relative path starts
    // with the group name.
    const QString groups = base + QStringLiteral("/groups/");
    // Without QDir::Hidden the iterator leaves out files whose name starts with a dot.
    QDirIterator it(groups, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(groups.size());
        if (relative.startsWith(QLatin1String("news.out/")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().toLower().contains(word.toLower()))
            found.insert({relative.section(QLatin1Char('/'), 0, 0).toLocal8Bit(),
                          relative.section(QLatin1Char('/'), 1).toInt()});
    }
    return found;
}

} // namespace

class SearchOnBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        spoold.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(startDemoServer(spoold, QStringLiteral(CORVANE_SPOOLD), base(), 400,
                                    QDeadlineTimer(std::chrono::seconds(60))));
        corvane = TCorvane::Create(connection::corvaneFactory());
        ASSERT_TRUE(corvane);
        ASSERT_TRUE(corvane->LoadGroups());
        for (const TGroupInfo &group : corvane->Groups)
            all.push_back(group.Index);
    }
    void TearDown() override
    {
        corvane.reset();
        spoold.terminate();
        spoold.waitForFinished();
    }
    QString base() const { return dir.path() + QStringLiteral("/spool"); }

    // Declared before the process, so it is destroyed after it and the directory outlives the
    // QProcess object.
    QTemporaryDir dir;
    QProcess spoold;
    std::unique_ptr<TCorvane> corvane;
    std::vector<int32_t> all;
};

TEST_F(SearchOnBus, MatchesAreTheFilesHoldingThePattern)
{
    Found found;
    search::SearchCallbacks callbacks;
    callbacks.onMatch = [&found](const search::SearchMatch &m) {
        found.insert({m.group, m.artNo});
    };
    search::ArticleSearch search(*corvane, "ZORBLAXIAN", callbacks);
    search.run(all);
    const Found expected = filesHolding(base(), "zorblaxian");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(search.matches(), int64_t(expected.size()));
    EXPECT_TRUE(search.finalText().startsWith("DONE! Searched "));
}

TEST_F(SearchOnBus, StoppedSearchGivesItsHandleBack)
{
    for (int round = 0; round < 3; ++round) {
        bool yielded = false;
        search::ArticleSearch search(*corvane, "x");
        search.run(all, {.onYield = [&yielded] { yielded = true; },
                         .isStopRequested = [&yielded] { return yielded; }});
        EXPECT_EQ(search.processed(), search::ArticleSearch::YieldEvery);
        EXPECT_TRUE(search.finalText().startsWith("ABORTED! "));
    }
    // Every handle was closed: the group opens again.
    const int32_t handle = corvane->OpenGroup(corvane->Groups.front().Name);
    EXPECT_GE(handle, 0);
    corvane->CloseGroup(handle);
}

// An article over the server's size limit between two that match: the search
// passes over it, tells it once and finds both; the statistics count it with
// its size.
TEST_F(SearchOnBus, AnArticleOverTheSizeLimitIsPassedOverAndCounted)
{
    ASSERT_TRUE(corvane->ReadGroupStats(0, false));
    const TGroupInfo &target = corvane->Groups.front();
    const QString folder = base() + QStringLiteral("/groups/") + QString::fromUtf8(target.Name);
    const int32_t top = target.ArtNoMax;
    const QByteArray match = "Subject: QWXMARKER\r\n\r\nQWXMARKER\r\n";
    constexpr qint64 kHuge = 100 * 1024 * 1024;
    for (const int32_t n : {top + 1, top + 3}) {
        QFile file(folder + QLatin1Char('/') + QString::number(n));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(match) == match.size());
    }
    QFile huge(folder + QLatin1Char('/') + QString::number(top + 2));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.write(match) == match.size() &&
                huge.resize(kHuge)); // sparse: no 100 MB on the disk
    huge.close();

    search::ArticleSearch search(*corvane, "QWXMARKER");
    search.run({target.Index}, {});
    EXPECT_EQ(search.matches(), 2);
    const QByteArray text = search.finalText();
    EXPECT_TRUE(text.startsWith("DONE! ")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 article(s) over the server's size limit not searched (Article " +
                              QByteArray::number(top + 2) + " is larger than"))
        << text.toStdString();

    ASSERT_TRUE(corvane->ReadGroupStats(target.Index, true));
    const TGroupInfo &counted = corvane->Groups[size_t(target.Index)];
    EXPECT_EQ(counted.ArtNoMax, top + 3);
    EXPECT_GE(counted.Bytes, kHuge);
}
