// A group's article list on several threads against the scripted server: the
// same sorted list as on one thread, the reports on the caller's thread, a
// stop that keeps the lines read, and a server without streams.

#include "scores/articlelist.h"
#include "tests/support/fakespool.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <thread>

namespace {

// 9000 numbers with gaps (every 5th is missing, every 11th an empty text),
// subjects that repeat in other letter cases, so that the order of equal
// lines shows.
FakeGroup largeGroup()
{
    FakeGroup group{"comp.large", 0, 1, 9000, {}};
    for (int32_t n = 1; n <= 9000; ++n) {
        if (n % 5 == 0)
            continue;
        const QByteArray subject = (n % 2 ? "Topic " : "topic ") + QByteArray::number(n % 97);
        group.texts[n] = n % 11 == 0
                             ? QByteArray()
                             : "Subject: " + subject + "\r\nFrom: u" + QByteArray::number(n % 13) +
                                   "@b\r\nDate: today\r\n\r\nbody\r\n";
        ++group.count;
    }
    return group;
}

using Listing = std::vector<std::pair<int32_t, QByteArray>>;

Listing listingOf(const std::vector<connection::ArticleItem> &articles)
{
    Listing listing;
    for (const connection::ArticleItem &item : articles)
        listing.emplace_back(item.ArtNo, item.Line);
    return listing;
}

class ArticleListTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        connectAndLoad({{"misc", 0, 0, -1, {}}, largeGroup()});
    }

    bool list(int threads, const run::Observer &observer = {})
    {
        return scores::listArticles(*corvane, 1, QCollator(QLocale(QLocale::English)), observer,
                                    threads);
    }

    // The list on one thread, as the connection reads it.
    Listing oneThread()
    {
        EXPECT_TRUE(list(1));
        return listingOf(corvane->Articles);
    }

    int64_t partStreams() const
    {
        return std::count_if(series.begin(), series.end(), [](const std::string &line) {
            return line.starts_with("NewsArtStreamPart");
        });
    }
};

class ArticleListThreads : public ArticleListTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

// The same lines in the same order as one thread, each group handle given
// back; the parts are of 1000 numbers at least.
TEST_P(ArticleListThreads, ListTheLinesOfOneThread)
{
    const Listing expected = oneThread();
    ASSERT_EQ(expected.size(), size_t(7200 - (9000 / 11 - 9000 / 55)));
    series.clear();
    const int threads = GetParam();
    ASSERT_TRUE(list(threads));
    EXPECT_EQ(listingOf(corvane->Articles), expected);
    EXPECT_TRUE(openHandles.empty());
    EXPECT_EQ(partStreams(), std::min(threads, 9));
}

INSTANTIATE_TEST_SUITE_P(Scores, ArticleListThreads, ::testing::Values(1, 2, 3, 16));

TEST_F(ArticleListTest, ReportsAndYieldsOnTheCallersThreadOnly)
{
    const std::thread::id caller = std::this_thread::get_id();
    int64_t lastDone = 0;
    int yields = 0;
    bool elsewhere = false;
    ASSERT_TRUE(list(4, {.onProgress =
                             [&](const QByteArray &, int64_t done, int64_t total) {
                                 elsewhere |= std::this_thread::get_id() != caller;
                                 EXPECT_GE(done, lastDone);
                                 EXPECT_EQ(total, 7200);
                                 lastDone = done;
                             },
                         .onYield =
                             [&] {
                                 elsewhere |= std::this_thread::get_id() != caller;
                                 ++yields;
                             }}));
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(lastDone, int64_t(corvane->Articles.size()));
    // A yield for every 50 numbers of some thread, at least one per part.
    EXPECT_GE(yields, 4);
}

TEST_F(ArticleListTest, StopKeepsTheLinesReadSortedWithinEachThreadsNextStep)
{
    const Listing all = oneThread();
    ASSERT_TRUE(list(4, {.isStopRequested = [] { return true; }}));
    const Listing kept = listingOf(corvane->Articles);
    // Each of the four threads ends at the step after the answer that told
    // it to stop, or at the one it had reached.
    EXPECT_FALSE(kept.empty());
    EXPECT_LE(kept.size(), size_t(4 * 2 * scores::ListYieldEvery));
    // What was kept is what a full list holds, in its order.
    Listing inOrder;
    std::copy_if(all.begin(), all.end(), std::back_inserter(inOrder), [&kept](const auto &line) {
        return std::find(kept.begin(), kept.end(), line) != kept.end();
    });
    EXPECT_EQ(kept, inOrder);
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(ArticleListTest, ServerWithoutStreamsIsReadOnTheCallersThread)
{
    const Listing expected = oneThread();
    server.offerStreams(false);
    series.clear();
    ASSERT_TRUE(list(4));
    EXPECT_EQ(listingOf(corvane->Articles), expected);
    EXPECT_EQ(partStreams(), 0);
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(ArticleListTest, GroupOutsideTheTableGivesAnEmptyList)
{
    EXPECT_FALSE(scores::listArticles(*corvane, 7, QCollator(QLocale()), {}, 4));
    EXPECT_TRUE(corvane->Articles.empty());
}
