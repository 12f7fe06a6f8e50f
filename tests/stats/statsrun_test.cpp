// The statistics run (group table and figures, progress, timing) and its
// figures as JSON, against the scripted group table of the connection tests.

#include "stats/statsreport.h"
#include "tests/support/fakespool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A fixed time for the reports, so that the JSON does not depend on when the test runs.
const QDateTime Now(QDate(2026, 12, 16), QTime(19, 5, 9));

class StatsRunTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        // The base class scripts the answers that are read while connecting, so it has to run
        // before connect().
        CorvaneTest::SetUp();
        // The figures are count, lowest and highest number. The two texts of alt.test make the 2 +
        // 4 = 6 bytes expected below; misc is empty, its lowest number 1 lying above its highest
        // 0.
        serve({{"alt.test", 2, 1, 2, {{1, "ab"}, {2, "abcd"}}}, {"misc", 0, 1, 0, {}}});
        // Connects without loading the group table, which leaves that to the run.
        connect();
    }
};

} // namespace

TEST_F(StatsRunTest, LoadsTheTableAndReadsEveryGroup)
{
    const stats::RunInfo run = stats::run(*corvane, true);
    EXPECT_TRUE(run.detailed);
    EXPECT_TRUE(run.complete);
    EXPECT_GE(run.seconds, 0.0);
    ASSERT_EQ(corvane->Groups.size(), 2u); // the table was loaded by the run
    EXPECT_EQ(corvane->ArticlesTotal, 2);
    EXPECT_EQ(corvane->BytesTotal, 6);
}

TEST_F(StatsRunTest, ProgressIsTheRunsOwnAndTheConnectionsHookStays)
{
    int own = 0;
    // Counts its calls and returns true each time, since own is raised before it is compared.
    corvane->OnProgress = [&own](const QByteArray &, int32_t, int32_t) { return ++own > 0; };
    int reported = 0;
    stats::run(*corvane, false,
               {.onProgress = [&reported](const QByteArray &, int64_t, int64_t) { ++reported; }});
    EXPECT_GT(reported, 0);
    EXPECT_EQ(own, 0);

    // The hook has to be back in place after the run; the direct call then shows that it is still
    // the counting one.
    ASSERT_TRUE(corvane->OnProgress);
    corvane->OnProgress("x", 1, 1);
    EXPECT_EQ(own, 1);
}

TEST_F(StatsRunTest, JsonHasByteFiguresOnlyAfterADetailedRun)
{
    for (const bool detailed : {false, true}) {
        const stats::RunInfo run = stats::run(*corvane, detailed);
        const QJsonObject root =
            QJsonDocument::fromJson(stats::reportJson(*corvane, run, Now)).object();
        EXPECT_EQ(root[QStringLiteral("detailed")].toBool(), detailed);
        EXPECT_TRUE(root[QStringLiteral("complete")].toBool());
        EXPECT_EQ(root[QStringLiteral("articlesTotal")].toInt(), 2);
        EXPECT_EQ(root[QStringLiteral("articlesMaxGroup")].toString(), QStringLiteral("alt.test"));
        // Without the detailed run the key is absent, not zero.
        EXPECT_EQ(root.contains(QStringLiteral("bytesTotal")), detailed);
        const QJsonArray groups = root[QStringLiteral("groups")].toArray();
        // Stops here on a wrong size, because the lines below index into the array.
        ASSERT_EQ(groups.size(), 2);
        EXPECT_EQ(groups[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("misc"));
        EXPECT_EQ(groups[0].toObject().contains(QStringLiteral("bytes")), detailed);
    }
}

TEST_F(StatsRunTest, AGroupListThatCannotBeReadIsAnError)
{
    // Set after SetUp has connected, so it is the run, with its table still to load, that meets
    // the failure.
    server.failAt(0, QStringLiteral("Server failure"));
    EXPECT_THROW(stats::run(*corvane, false), std::runtime_error);
}
