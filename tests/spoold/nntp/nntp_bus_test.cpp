// The window's connection object against corvane-spoold --nntp serving a
// small news server: what the client sees is what the news server holds.

#include "connection/corvaneobject.h"
#include "connection/zbCorvane.h"
#include "platform/dbusdispatch.h"
#include "samples/articlegen.h"
#include "tests/support/buswait.h"
#include "tests/support/fakenewsserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Makes `count` articles with consecutive numbers, so the highest is first + count - 1: 25
// articles from 1000 end at 1024.
FakeNewsServer::Group sampleGroup(const QByteArray &name, int count, qint64 first)
{
    FakeNewsServer::Group group;
    for (int i = 0; i < count; ++i)
        group[first + i] = samples::generateArticle(7, i, name);
    return group;
}

// What the news server holds at the start. Tests compare with news->groups() instead of this,
// since a post changes the server's content.
std::map<QByteArray, FakeNewsServer::Group> newsServerGroups()
{
    std::map<QByteArray, FakeNewsServer::Group> groups;
    groups["comp.lang.c"] = sampleGroup("comp.lang.c", 40, 1);
    groups["de.test"] = sampleGroup("de.test", 25, 1000);
    // Dot lines, 8-bit bytes and a gap in the numbers.
    groups["de.test"][1030] = QByteArray("Newsgroups: de.test\r\nSubject: J\xfcrgen\r\n\r\n.\r\n"
                                         "..two dots\r\n\xe4\xf6\xfc\r\n");
    // An empty group shows how marks without articles are handled, and it takes the posted
    // article, so the other groups keep their content.
    groups["internal.misc"] = {};
    // Long enough for a stream to take three connections.
    groups["news.big"] = sampleGroup("news.big", 450, 1);
    // Leaves 449 articles for the numbers 1 to 450, with a gap inside the long walk.
    groups["news.big"].erase(300);
    return groups;
}

} // namespace

// One news server and one bridge process serve all the tests, while each test gets a client of its
// own. Connections and posted articles therefore outlast a test, which is why the tests compare
// with a count taken before instead of a fixed number.
class BridgeOnBus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The news server comes first, because its port goes into the bridge's arguments.
        news = new FakeNewsServer(newsServerGroups());
        base = new QTemporaryDir;
        bridge = new QProcess;
        bridge->setProcessChannelMode(QProcess::ForwardedChannels);
        bridge->start(QStringLiteral(SPOOLD_BINARY),
                      {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:%1").arg(news->port()),
                       QStringLiteral("--base"), base->path(), QStringLiteral("--timeout"),
                       QStringLiteral("10"),
                       // Three connections for a long stream, and a budget
                       // of read-ahead below what the walk reads.
                       QStringLiteral("--connections"), QStringLiteral("3"),
                       QStringLiteral("--stream-memory"), QStringLiteral("1")});
        ASSERT_TRUE(bridge->waitForStarted());
        // A started process is not yet on the bus; clients can be made only once its name has
        // appeared.
        ASSERT_TRUE(waitForBusName(connection::corvaneProgId())) << "the bridge did not appear";
    }

    static void TearDownTestSuite()
    {
        // The bridge ends before the directory and the news server it works with are deleted.
        bridge->terminate();
        bridge->waitForFinished();
        delete bridge;
        delete base;
        delete news;
    }

    void SetUp() override
    {
        corvane = TCorvane::Create(connection::corvaneFactory());
        ASSERT_TRUE(corvane);
        ASSERT_TRUE(corvane->LoadGroups());
    }

    // Returns the index the bridge gave the group, or -1 for a name not in the list that SetUp()
    // loaded. Callers also use it as the position in corvane->Groups.
    int32_t indexOf(const QByteArray &name) const
    {
        for (const TGroupInfo &group : corvane->Groups) {
            if (group.Name == name)
                return group.Index;
        }
        return -1;
    }

    static FakeNewsServer *news;
    static QTemporaryDir *base;
    static QProcess *bridge;
    std::unique_ptr<TCorvane> corvane;
};

FakeNewsServer *BridgeOnBus::news = nullptr;
QTemporaryDir *BridgeOnBus::base = nullptr;
QProcess *BridgeOnBus::bridge = nullptr;

TEST_F(BridgeOnBus, GroupsMarksAndArticlesAreTheNewsServers)
{
    EXPECT_EQ(corvane->ServerPath, QDir(base->path()).absolutePath().toUtf8() + '/');
    EXPECT_TRUE(QDir(base->path()).exists(QStringLiteral("logs")));
    const auto groups = news->groups();
    ASSERT_EQ(corvane->Groups.size(), groups.size());
    for (const auto &[name, articles] : groups) {
        const int32_t index = indexOf(name);
        ASSERT_GE(index, 0) << name.constData();
        ASSERT_TRUE(corvane->ReadGroupStats(index, false));
        const TGroupInfo &group = corvane->Groups[size_t(index)];
        EXPECT_EQ(group.ArticleCount, int32_t(articles.size())) << name.constData();
        // An empty map has no first or last article to compare the marks with.
        if (articles.empty())
            continue;
        EXPECT_EQ(group.ArtNoMin, int32_t(articles.begin()->first));
        EXPECT_EQ(group.ArtNoMax, int32_t(articles.rbegin()->first));
        for (const auto &[number, text] : articles)
            EXPECT_EQ(corvane->GetArticle(index, int32_t(number), false), text)
                << name.constData() << ' ' << number;
    }
}

TEST_F(BridgeOnBus, AWalkThroughAGroupStreamsEveryArticle)
{
    const FakeNewsServer::Group articles = news->groups().at("de.test");
    const int32_t handle = corvane->OpenGroup("de.test");
    ASSERT_GT(handle, 0);
    FakeNewsServer::Group walked;
    // The range covers 1025 to 1029, which hold nothing. Empty texts are left out, so that
    // `walked` can equal the server's map exactly.
    ASSERT_TRUE(
        corvane->WalkArticles(handle, 1000, 1030, [&](int32_t number, const QByteArray &text) {
            if (!text.isEmpty())
                walked[number] = text;
            return true;
        }));
    corvane->CloseGroup(handle);
    EXPECT_EQ(walked, articles);
}

// Two chunks: one connection asks for both.
TEST_F(BridgeOnBus, AWalkOfTwoChunksGetsEveryArticle)
{
    const FakeNewsServer::Group all = news->groups().at("news.big");
    // The end of the range is exclusive: articles 1 to 150 are copied.
    const FakeNewsServer::Group articles(all.begin(), all.find(151));
    const int32_t handle = corvane->OpenGroup("news.big");
    ASSERT_GT(handle, 0);
    FakeNewsServer::Group walked;
    ASSERT_TRUE(corvane->WalkArticles(handle, 1, 150, [&](int32_t number, const QByteArray &text) {
        if (!text.isEmpty())
            walked[number] = text;
        return true;
    }));
    corvane->CloseGroup(handle);
    EXPECT_EQ(walked, articles);
}

TEST_F(BridgeOnBus, ALongWalkGetsEveryArticleInOrderOverThreeConnections)
{
    const FakeNewsServer::Group articles = news->groups().at("news.big");
    const int32_t handle = corvane->OpenGroup("news.big");
    ASSERT_GT(handle, 0);
    // Earlier tests have already made connections, so only the increase counts. It must be the 3
    // given with --connections.
    const int before = news->connections();
    QList<int32_t> order;
    FakeNewsServer::Group walked;
    ASSERT_TRUE(corvane->WalkArticles(handle, 1, 450, [&](int32_t number, const QByteArray &text) {
        // Numbers are noted even when their text is empty, so the check of the order covers the
        // gap at 300 too.
        order << number;
        if (!text.isEmpty())
            walked[number] = text;
        return true;
    }));
    corvane->CloseGroup(handle);
    EXPECT_EQ(walked, articles);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(news->connections() - before, 3);
}

TEST_F(BridgeOnBus, APostArrivesAndTheCountFollows)
{
    const int32_t misc = indexOf("internal.misc");
    ASSERT_GE(misc, 0);
    ASSERT_TRUE(corvane->ReadGroupStats(misc, false));
    const int32_t before = corvane->Groups[size_t(misc)].ArticleCount;
    ASSERT_TRUE(corvane->PostArticle("internal.misc", "Zedora <zedora@example.org>", "Statistics",
                                     "line one\r\n.line with a dot\r\n"));
    ASSERT_TRUE(corvane->ReadGroupStats(misc, false));
    // Relative to the count before, as the shared server keeps what was posted.
    EXPECT_EQ(corvane->Groups[size_t(misc)].ArticleCount, before + 1);
    const FakeNewsServer::Group posted = news->groups().at("internal.misc");
    ASSERT_FALSE(posted.empty());
    // The line with a leading dot must arrive with just that one dot: the dot added for the
    // transfer is gone again. The empty line in front shows where the header ends.
    EXPECT_TRUE(posted.rbegin()->second.endsWith("\r\n\r\nline one\r\n.line with a dot\r\n"));
}

TEST_F(BridgeOnBus, ARestartedNewsServerIsReconnectedWithoutTheClientNoticing)
{
    const int32_t index = indexOf("comp.lang.c");
    ASSERT_TRUE(corvane->ReadGroupStats(index, false));
    // Makes sure that the bridge has a working connection before it is dropped.
    const QByteArray first = corvane->GetArticle(index, 1, false);
    ASSERT_FALSE(first.isEmpty());
    const int before = news->connections();
    news->dropConnections();
    QThread::msleep(200); // the server side has closed by now
    // Asking for another article than before needs the news server, even if the bridge had kept
    // the first one.
    EXPECT_EQ(corvane->GetArticle(index, 2, false), news->groups().at("comp.lang.c").at(2));
    EXPECT_GT(news->connections(), before);
}
