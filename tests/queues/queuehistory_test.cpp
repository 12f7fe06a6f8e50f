// The queue history: snapshots kept byte for byte (names of any bytes), the
// thinning of the statistics history, damaged or foreign files set aside
// untouched, and its series and outputs.

#include "platform/filelist.h"
#include "platform/textfile.h"
#include "queues/queuehistory.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the queue history through its file and its outputs. The fixture tests each get a fresh
// temporary folder and put snapshots or raw bytes into it. They then compare what reading gives
// back, including the text that tells of a failure. The server name goes into both the file's path
// and its second line, so reads and writes must pass the same one. The last test needs no file: it
// builds series, CSV, table and JSON from snapshots in memory.
const QByteArray Server = "/srv/corvane/";
// Snapshot times count in seconds, so a day is 86400 of them.
constexpr qint64 Day = 24 * 3600;

queues::QueueSnapshot snapshotAt(qint64 time, QList<queues::QueueRecord> queues)
{
    return {time, std::move(queues)};
}

class QueueHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test writes to a path
        // without a folder behind it.
        ASSERT_TRUE(dir.isValid());
        // Only named here, not created: the first append has to make the folder itself.
        folder = dir.filePath(QStringLiteral("history"));
        path = queues::queueHistoryFileFor(folder, Server);
    }

    // Gives bare file names, so a caller joins them to the folder before reading. A folder that
    // does not exist gives an empty list.
    QStringList setAside() const
    {
        return QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

    QTemporaryDir dir;
    QString folder;
    QString path;
};

} // namespace

TEST_F(QueueHistory, KeepsEveryFigureAndNameByteForByte)
{
    // A mailbox whose name is not UTF-8 and holds blanks and a percent sign.
    const QString odd = QStringLiteral("Mail -> ") + platform::decodeFileName("caf\xe9 100%");
    // The byte e9 followed by a blank is no valid UTF-8, so this name survives only if the file
    // stores bytes and not decoded text.
    const queues::QueueSnapshot first =
        snapshotAt(1000, {{QStringLiteral("News.Out"), 3, 4096, 7200}, {odd, 0, 0, 0}});
    const queues::QueueSnapshot second = snapshotAt(2000, {{QStringLiteral("News.Out"), 1, 10, 5}});
    // An append returns the history as it stood before: nothing the first time, then only the
    // first snapshot. The read below sees both.
    EXPECT_TRUE(queues::appendSnapshot(path, Server, first).snapshots.isEmpty());
    EXPECT_EQ(queues::appendSnapshot(path, Server, second).snapshots, QList{first});
    EXPECT_EQ(queues::readQueueHistory(path, Server).snapshots, (QList{first, second}));
    // News.Out is in both snapshots but listed once, and ahead of Mail, so the names are not
    // sorted.
    EXPECT_EQ(queues::queueNames({first, second}),
              (QStringList{QStringLiteral("News.Out"), QStringLiteral("Mail -> caf\\xe9 100%")}));
    // The statistics history's file beside it is another file.
    EXPECT_TRUE(path.endsWith(QStringLiteral(".history")));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("queues-")));
}

TEST_F(QueueHistory, ThinsAsTheStatisticsHistoryDoes)
{
    // A month of snapshots every two hours: the last day whole (both ends
    // counted), every one of the six days before (each opens its hour), one
    // per day for the 23 days before that.
    const qint64 start = 1767225600;
    // Start is a whole multiple of Day, and 360 snapshots follow, the last at start plus 29 days
    // and 22 hours.
    qint64 last = 0;
    for (qint64 t = start; t < start + 30 * Day; t += 7200) {
        queues::appendSnapshot(path, Server,
                               snapshotAt(t, {{QStringLiteral("News.Out"), 1, 1, 1}}));
        last = t;
    }
    const QList<queues::QueueSnapshot> kept = queues::readQueueHistory(path, Server).snapshots;
    // 108 of the 360 remain: 13 from the last 24 hours, 72 from the six days before and 23 single
    // ones.
    EXPECT_EQ(kept.size(), 13 + 6 * 12 + 23);
    EXPECT_EQ(kept.last().time, last);
    EXPECT_EQ(kept.first().time, start);
}

TEST_F(QueueHistory, DamagedOrForeignFilesAreSetAsideUntouched)
{
    // A valid opening with the slashes of the server percent-encoded, so the cases built on it
    // fail only by what follows.
    const QByteArray head = "zedora queue history 1\nserver %2Fsrv%2Fcorvane%2F\n";
    // The binary case passes its length because a plain C string would end at the zero byte. The
    // case cut short has all its fields and lacks only the final line break.
    const std::pair<const char *, QByteArray> cases[] = {
        {"binary", QByteArray("\x7f"
                              "ELF\0\1\2\n",
                              8)},
        {"a statistics history", "zedora statistics history 1\nserver %2Fsrv%2Fcorvane%2F\n"},
        {"another server", "zedora queue history 1\nserver %2Fsrv%2Fother\nsnapshot 1\n"},
        {"cut short", head + "snapshot 1\nqueue 1 1 1 News.Out"},
        {"a queue before any snapshot", head + "queue 1 1 1 News.Out\n"},
        {"a word for a number", head + "snapshot 1\nqueue one 1 1 News.Out\n"},
        {"a negative age", head + "snapshot 1\nqueue 1 1 -1 News.Out\n"},
        {"a field missing", head + "snapshot 1\nqueue 1 1 News.Out\n"},
        {"a time that is no number", head + "snapshot soon\n"},
        {"empty", ""},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        // Clears the file set aside and the new history of the previous case, since exactly one
        // file set aside is expected below.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFile(path, data));

        const queues::QueueHistoryRead read = queues::readQueueHistory(path, Server);
        EXPECT_TRUE(read.snapshots.isEmpty());
        EXPECT_TRUE(read.setAside.startsWith(QStringLiteral("The queue history ")))
            << read.setAside.toStdString();
        const QStringList aside = setAside();
        // Must be fatal, as the next check takes the first entry of the list.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QDir(folder).filePath(aside.first())), data);
        // Keeping a snapshot tells it once and begins a new history.
        EXPECT_TRUE(queues::keepSnapshot(folder, Server,
                                         snapshotAt(9, {{QStringLiteral("News.Out"), 1, 1, 1}}))
                        .isEmpty());
        // The read above moved the damaged file away, so the new history holds this one snapshot
        // and nothing of the old data.
        EXPECT_EQ(queues::readQueueHistory(path, Server).snapshots.size(), 1);
    }
}

TEST_F(QueueHistory, AnUnwritableFolderIsToldNotRaised)
{
    // A plain file where the folder should be makes creating it fail for every user, which
    // withdrawn permissions would not.
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    const QString told = queues::keepSnapshot(
        folder, Server, snapshotAt(1, {{QStringLiteral("News.Out"), 1, 1, 1}}));
    EXPECT_TRUE(told.startsWith(QStringLiteral("The queue history could not be kept: ")))
        << told.toStdString();
    // A measurement without a readable queue keeps nothing.
    EXPECT_TRUE(queues::keepSnapshot(dir.filePath(QStringLiteral("other")), Server, {}).isEmpty());
    // Not even the folder is made for a snapshot without queues.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("other"))));
}

TEST(QueueHistoryOutputs, SeriesTableCsvAndJson)
{
    // Mail.Out is only in the first snapshot, which tells apart outputs for one queue from those
    // for all.
    const QList<queues::QueueSnapshot> snapshots = {
        snapshotAt(
            0, {{QStringLiteral("News.Out"), 2, 20, 90}, {QStringLiteral("Mail.Out"), 0, 0, 0}}),
        snapshotAt(3600, {{QStringLiteral("News.Out"), 5, 50, 3690}})};
    const QList<queues::QueuePoint> series =
        queues::queueSeries(snapshots, QStringLiteral("News.Out"));
    ASSERT_EQ(series.size(), 2);
    EXPECT_EQ(series[1].time, 3600);
    EXPECT_EQ(series[1].files, 5);
    EXPECT_EQ(series[1].oldestAgeSeconds, 3690);
    EXPECT_TRUE(queues::queueHistoryHolds(snapshots, QStringLiteral("Mail.Out")));
    EXPECT_FALSE(queues::queueHistoryHolds(snapshots, QStringLiteral("Mail -> x")));

    EXPECT_EQ(
        queues::queueHistoryCsv(snapshots, QStringLiteral("News.Out")),
        (QStringList{QStringLiteral("\"time\";\"queue\";\"files\";\"bytes\";\"oldest age (s)\""),
                     QStringLiteral("\"1970-01-01T00:00:00Z\";\"News.Out\";2;20;90"),
                     QStringLiteral("\"1970-01-01T01:00:00Z\";\"News.Out\";5;50;3690")}));
    // An empty name selects all queues: two rows from the first snapshot, one from the second.
    EXPECT_EQ(queues::queueHistoryTable(snapshots, {}).size(), 4); // heading and three rows

    const QJsonObject one =
        QJsonDocument::fromJson(queues::queueHistoryJson(snapshots, QStringLiteral("News.Out")))
            .object();
    EXPECT_EQ(one[QStringLiteral("queue")].toString(), QStringLiteral("News.Out"));
    const QJsonArray points = one[QStringLiteral("snapshots")].toArray();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[1][QStringLiteral("oldestAgeSeconds")].toInteger(), 3690);
    // Without a name the entries stay grouped by snapshot, two here and not three, each with its
    // own list of queues.
    const QJsonArray all = QJsonDocument::fromJson(queues::queueHistoryJson(snapshots, {}))
                               .object()[QStringLiteral("snapshots")]
                               .toArray();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0][QStringLiteral("queues")].toArray().size(), 2);
}
