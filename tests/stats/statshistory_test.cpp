// The kept statistics runs: the history file (round trip, limits, damaged and
// foreign files, a folder that cannot be written), keeping a run of a real
// statistics run, and the growth between two runs with its outputs.

#include "platform/historyfile.h"
#include "platform/textfile.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"
#include "tests/support/fakespool.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

// The trailing slash is part of the server's identity here. Percent-encoded, it gives the
// %2Fsrv%2Fcorvane%2F in the hand-written headers of the damaged-file test, so changing this path
// means changing those headers too.
const QByteArray Server = "/srv/corvane/";

// Fills a record in the order name, articles, low, high, bytes. Twelve articles give low 1 and
// high 12, while none give 0 and 0. The default of -1 bytes stands for a quick run that counted no
// bytes, as opposed to 0 for a group counted and found empty.
stats::GroupRecord group(const char *name, qint64 articles, qint64 bytes = -1)
{
    return {name, articles, articles ? 1 : 0, articles, bytes};
}

// The time is in seconds since the epoch. A run is quick unless told otherwise, which matches the
// -1 bytes that group() fills in by default.
stats::RunRecord runAt(qint64 time, QList<stats::GroupRecord> groups, bool detailed = false)
{
    return {time, detailed, std::move(groups)};
}

class HistoryFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on with a
        // path in a folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        // The history folder is named but not created here. The first test reads before there is a
        // file, and the unwritable-folder test needs the name free to put a plain file there.
        path = stats::historyFileFor(dir.filePath(QStringLiteral("history")), Server);
    }

    // Lists the files that were moved out of the way, told by the ".damaged-" in their names. A
    // missing folder gives an empty list.
    QStringList setAside() const
    {
        return QDir(dir.filePath(QStringLiteral("history")))
            .entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

    // Removed with its contents when the fixture goes, so no test sees the history of another.
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(HistoryFile, KeepsEveryFigureAndNameByteForByte)
{
    // Names with blanks, percent signs, 8-bit bytes; a quick and a detailed run.
    const stats::RunRecord quick =
        runAt(1766000000, {group("alt.test", 12), group("de.\xe4rger 100%", 0)});
    // The later run changes the figures of both groups and adds byte counts, so a record mixed up
    // with its neighbour would show in the comparison. The letter r after \xe4 is no hex digit and
    // so ends the escape there.
    const stats::RunRecord detailed =
        runAt(1766086400, {group("alt.test", 15, 4096), group("de.\xe4rger 100%", 2, 77)}, true);

    EXPECT_TRUE(stats::readHistory(path, Server).runs.isEmpty()); // no file yet
    EXPECT_TRUE(stats::appendRun(path, Server, quick).runs.isEmpty());
    // appendRun answers the history as it stood before the new run: nothing for the first append,
    // just the quick run for the second.
    const stats::HistoryRead before = stats::appendRun(path, Server, detailed);
    ASSERT_EQ(before.runs.size(), 1);
    EXPECT_EQ(before.runs.first(), quick);

    const stats::HistoryRead read = stats::readHistory(path, Server);
    EXPECT_TRUE(read.setAside.isEmpty());
    // Read back from the disk, oldest run first. Comparing whole records also covers the -1 bytes
    // of the quick run and the zero low and high of the empty group.
    EXPECT_EQ(read.runs, (QList<stats::RunRecord>{quick, detailed}));
    // One file per server: another base directory has a file of its own.
    EXPECT_NE(stats::historyFileFor(dir.path(), "/srv/other"),
              stats::historyFileFor(dir.path(), Server));
}

TEST_F(HistoryFile, KeepsTheNewestRunsOnly)
{
    // The last argument caps the history at three runs. Times 1 to 5 lie within seconds of one
    // another, so thinning by age drops none of them and the cap alone removes 1 and 2. Ages count
    // from the newest run, not from the clock, or times this close to 1970 would be past the
    // one-year limit.
    for (qint64 time = 1; time <= 5; ++time)
        stats::appendRun(path, Server, runAt(time, {group("g", time)}), 3);
    const QList<stats::RunRecord> runs = stats::readHistory(path, Server).runs;
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.first().time, 3);
    EXPECT_EQ(runs.last().time, 5);
}

// A run every 5 minutes for 10,000 runs (some 35 days), thinned as each is
// kept: every run of the last day, the first of each hour back to a week, the
// first of each day before; the history spans all 35 days in a few hundred
// runs, and thinning what was thinned changes nothing.
TEST(HistoryThinning, TenThousandRunsKeepTheirDaysHoursAndTheLastDay)
{
    // 300 seconds make 12 runs an hour and 288 a day. The 10,000 runs span 9,999 steps, or
    // 2,999,700 seconds, a little under 35 days.
    constexpr qint64 Step = 300;
    constexpr qint64 Start = 1766000000;
    QList<qint64> times;
    for (qint64 i = 0; i < 10000; ++i) {
        times << Start + i * Step;
        // thinnedRecords answers the positions of the records to keep, not their times, so they
        // are looked up in the old list before it is replaced. Thinning after each new time
        // repeats what happens to a history that grows run by run, where earlier choices cannot be
        // undone.
        QList<qint64> left;
        for (const qsizetype k : platform::thinnedRecords(times, times.last(), 2000))
            left << times[k];
        times = left;
    }
    const qint64 now = times.last();
    const auto ageOf = [now](qint64 time) { return now - time; };
    qsizetype lastDay = 0;
    // Hours and days are numbered from the epoch by whole division, so the buckets follow UTC.
    // insert() reports false in its second part when the number is already there, which exposes
    // two runs kept for one bucket.
    std::set<qint64> hours, days;
    for (const qint64 time : times) {
        if (ageOf(time) <= platform::KeepEveryRecordSeconds) {
            ++lastDay;
        } else if (ageOf(time) <= platform::KeepHourlySeconds) {
            EXPECT_TRUE(hours.insert(time / 3600).second) << "two runs of one hour " << time;
            // With steps of 300 seconds, the first run of an hour falls less than 300 seconds into
            // it. The start lies 2,000 seconds into its hour, so later hours have runs at 200,
            // 500, 800 seconds and so on, and 200 must be the one kept.
            EXPECT_LT(time % 3600, Step) << "not the hour's first run " << time;
        } else {
            EXPECT_TRUE(days.insert(time / 86400).second) << "two runs of one day " << time;
        }
    }
    // Ages 0, 300 and so on up to 86,400 all count as the last day. Both ends are included, hence
    // 288 steps and one run more.
    EXPECT_EQ(lastDay, 24 * 12 + 1);
    // Six days of hours; the days before, back to the first run.
    EXPECT_GE(hours.size(), 6u * 24 - 1);
    // The six days make 144 hours, but the band rarely starts and ends on a full hour. An hour cut
    // at either edge may add one or lose one.
    EXPECT_LE(hours.size(), 6u * 24 + 1);
    // The very first run is also the first of its day, so it survives each thinning on the way.
    EXPECT_EQ(times.first(), Start);
    // 2,999,700 seconds are 34 whole days, and without the 7 at the finer grades at least 27 daily
    // runs must remain.
    EXPECT_GE(days.size(), size_t((now - Start) / 86400 - 7));
    // About 289 runs of the last day, some 144 hourly and 28 daily ones come to roughly 460. That
    // is far below the cap of 2000 passed above, so the result comes from the ages and not from
    // the cap.
    EXPECT_LT(times.size(), 600);
    // Thinned again at the same moment: all stay.
    EXPECT_EQ(platform::thinnedRecords(times, now, 2000).size(), times.size());
}

TEST(HistoryThinning, NothingOlderThanAYearStays)
{
    const qint64 now = 1766000000;
    // The limit itself is inclusive: a record exactly KeepDailySeconds old stays, one a second
    // older goes. The answer holds positions, so the missing 0 is the dropped first record.
    EXPECT_EQ(platform::thinnedRecords({now - platform::KeepDailySeconds - 1,
                                        now - platform::KeepDailySeconds, now - 10, now},
                                       now, 2000),
              (QList<qsizetype>{1, 2, 3}));
}

// Through the file: the runs that the thinning drops are gone from it.
TEST_F(HistoryFile, ThinsTheRunsAsTheyAge)
{
    const qint64 day = 86400;
    // Dividing and multiplying by a day rounds down to midnight UTC, so the run 60 seconds later
    // surely shares both the hour and the day with the first.
    const qint64 start = 1766000000 / day * day;
    // Two runs in one hour ten days ago, then one now.
    stats::appendRun(path, Server, runAt(start, {group("g", 1)}));
    // This run is kept at first, being 60 seconds younger than the other. It goes when the append
    // ten days later makes both old enough for one run a day.
    stats::appendRun(path, Server, runAt(start + 60, {group("g", 2)}));
    stats::appendRun(path, Server, runAt(start + 10 * day, {group("g", 3)}));
    const QList<stats::RunRecord> runs = stats::readHistory(path, Server).runs;
    ASSERT_EQ(runs.size(), 2);
    // Of two runs on one day the earlier one stays, even though the later was written last.
    EXPECT_EQ(runs.first().time, start);
    EXPECT_EQ(runs.last().groups.first().articles, 3);
}

TEST(HistoryThinning, TheRunNearestATime)
{
    const QList<stats::RunRecord> runs{runAt(100, {}), runAt(200, {}), runAt(400, {})};
    // 290 is 90 away from 200 and 110 away from 400. At 310 the distances are swapped, so the
    // answer moves to 400. A time before the first run gives the first run, and an empty list
    // gives a result that tests false.
    EXPECT_EQ(stats::runNearest(runs, 290)->time, 200);
    EXPECT_EQ(stats::runNearest(runs, 310)->time, 400);
    EXPECT_EQ(stats::runNearest(runs, 0)->time, 100);
    EXPECT_FALSE(stats::runNearest({}, 0));
}

// Programs keeping runs at the same time (the window, a cron job) lose none:
// each keeps its run under the lock.
TEST_F(HistoryFile, RunsKeptAtTheSameTimeAreAllKept)
{
    // Each writer has its own block of times, 0 to 9, 100 to 109 and so on up to 309. All 40 are
    // distinct, so a lost run shows as a missing number, and all lie within minutes, so thinning
    // by age removes none.
    constexpr int Writers = 4, RunsEach = 10;
    std::vector<std::thread> writers;
    writers.reserve(Writers);
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([this, w] {
            // Each pass reads, extends and writes the file as a whole step of its own. If two
            // writers read the same state, the second write would wipe out the first one's run.
            for (int r = 0; r < RunsEach; ++r)
                stats::appendRun(path, Server, runAt(w * 100 + r, {group("g", r)}));
        });
    // All writers must be done before the file is read. A std::thread destroyed while still
    // joinable would also end the program.
    for (std::thread &writer : writers)
        writer.join();
    QList<qint64> times;
    for (const stats::RunRecord &run : stats::readHistory(path, Server).runs)
        times << run.time;
    // The order in which the threads get their turn is not fixed, so the times are sorted before
    // they are compared with the ascending list built below.
    std::sort(times.begin(), times.end());
    QList<qint64> expected;
    for (int w = 0; w < Writers; ++w)
        for (int r = 0; r < RunsEach; ++r)
            expected << w * 100 + r;
    EXPECT_EQ(times, expected);
}

TEST_F(HistoryFile, DamagedOrForeignFilesAreSetAsideUntouched)
{
    // A valid start of a file: the format line, then the server with its slashes as %2F. The cases
    // built on it get past the header, so what is refused is the single fault that follows.
    const QByteArray head = "zedora statistics history 1\nserver %2Fsrv%2Fcorvane%2F\n";
    // The binary case gives its length of 8 because it holds a zero byte, and splits the literal
    // after \x7f because the E of ELF would be read as another hex digit. "Cut short" lacks the
    // last line break, which is the one sign that the name may be incomplete. An empty file counts
    // as damaged too, unlike a missing one.
    const std::pair<const char *, QByteArray> cases[] = {
        {"binary", QByteArray("\x7f"
                              "ELF\0\1\2\n",
                              8)},
        {"another program's text", "[General]\nkey=value\n"},
        {"another server", "zedora statistics history 1\nserver %2Fsrv%2Fother\nrun 1 quick\n"},
        {"a later format", "zedora statistics history 2\nserver %2Fsrv%2Fcorvane%2F\n"},
        {"cut short", head + "run 1 quick\ngroup 1 1 1 - alt"},
        {"a group before any run", head + "group 1 1 1 - alt\n"},
        {"a word for a number", head + "run 1 quick\ngroup one 1 1 - alt\n"},
        {"a negative count", head + "run 1 quick\ngroup -1 1 1 - alt\n"},
        {"a field missing", head + "run 1 quick\ngroup 1 1 1 alt\n"},
        {"an unknown mode", head + "run 1 fast\n"},
        {"empty", ""},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        // Clears what the previous case set aside, or the count of exactly one file below would
        // fail from the second case on.
        QDir(dir.filePath(QStringLiteral("history"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("history"))));
        ASSERT_TRUE(writeFile(path, data));

        // Reading alone moves the file away, without an append. One bad line costs the whole file:
        // no run is answered even where a good "run 1 quick" line comes before it.
        const stats::HistoryRead read = stats::readHistory(path, Server);
        EXPECT_TRUE(read.runs.isEmpty());
        EXPECT_TRUE(read.setAside.contains(QStringLiteral("was damaged or belonged to another "
                                                          "server")))
            << read.setAside.toStdString();
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        // The contents are compared byte for byte, so the user's data can still be recovered from
        // the renamed file.
        EXPECT_EQ(readFile(dir.filePath(QStringLiteral("history/") + aside.first())), data);
        // A new history begins in its place.
        stats::appendRun(path, Server, runAt(9, {group("alt", 1)}));
        EXPECT_EQ(stats::readHistory(path, Server).runs.size(), 1);
    }
}

TEST_F(HistoryFile, AnUnwritableFolderLeavesTheRunStandingWithAMessage)
{
    // A file where the history's folder should be: no folder can be made
    // there, whoever runs the test.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("history")), "not a folder"));
    // Keeping a run raises the error, since the caller must learn that it was not stored. Reading
    // treats the same blocked place as a history without runs.
    EXPECT_THROW(stats::appendRun(path, Server, runAt(1, {})), platform::FileError);
    EXPECT_TRUE(stats::readHistory(path, Server).runs.isEmpty());
}

// --- keeping the run of a real statistics run ---

namespace {

class KeepRunTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        // The base class sets up first, since serve() and connect() below work on what it
        // provides.
        CorvaneTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Each group gives its name, count, low, high and articles. The two bodies of 2 and 4
        // bytes make the 6 bytes expected of a detailed run, and misc is empty with low 1 above
        // high 0.
        serve({{"alt.test", 2, 1, 2, {{1, "ab"}, {2, "abcd"}}}, {"misc", 0, 1, 0, {}}});
        connect();
    }

    // Passed to keepRun and historyOf as the folder of the history, which keeps the tests away
    // from any other place.
    QTemporaryDir dir;
};

} // namespace

TEST_F(KeepRunTest, KeepsCompleteRunsAndAnswersThePreviousOne)
{
    const QDateTime first = QDateTime::fromSecsSinceEpoch(1766000000);
    const stats::KeptRun one =
        stats::keepRun(*corvane, stats::run(*corvane, false), first, dir.path());
    EXPECT_TRUE(one.message.isEmpty()) << one.message.toStdString();
    EXPECT_FALSE(one.previous);
    // Written out in full instead of with group(), which would give the empty misc a low of 0
    // where the server reports 1.
    EXPECT_EQ(one.current, runAt(1766000000, {{"alt.test", 2, 1, 2, -1}, {"misc", 0, 1, 0, -1}}));

    // A detailed run one hour later. Its previous run must be the quick one just kept, whole and
    // unchanged, and the mode does not matter for that.
    const stats::KeptRun two =
        stats::keepRun(*corvane, stats::run(*corvane, true), first.addSecs(3600), dir.path());
    ASSERT_TRUE(two.previous);
    EXPECT_EQ(*two.previous, one.current);
    EXPECT_EQ(two.current.groups.first().bytes, 6);
    EXPECT_EQ(stats::historyOf(*corvane, dir.path()).runs,
              (QList<stats::RunRecord>{one.current, two.current}));
}

TEST_F(KeepRunTest, IncompleteRunsAndUnwritableHistoriesAreToldNotRaised)
{
    stats::RunInfo incomplete = stats::run(*corvane, false);
    // The flag is cleared by hand on a run that did finish, so the flag alone decides that the run
    // is not kept.
    incomplete.complete = false;
    const stats::KeptRun notKept =
        stats::keepRun(*corvane, incomplete, QDateTime::currentDateTime(), dir.path());
    EXPECT_TRUE(notKept.message.contains(QStringLiteral("not kept")))
        << notKept.message.toStdString();
    EXPECT_FALSE(notKept.previous);
    EXPECT_TRUE(stats::historyOf(*corvane, dir.path()).runs.isEmpty());

    // A plain file given as the history folder, so the folder cannot be created. keepRun turns the
    // error that appendRun raises into a message, and the caller still has its statistics.
    const QString blocked = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeFile(blocked, "x"));
    const stats::KeptRun unwritable = stats::keepRun(*corvane, stats::run(*corvane, false),
                                                     QDateTime::currentDateTime(), blocked);
    EXPECT_TRUE(unwritable.message.startsWith(
        QStringLiteral("The statistics history could not be kept: Cannot create the folder")))
        << unwritable.message.toStdString();
}

// --- growth ---

TEST(Growth, RanksEveryGroupLargestFirstWithNewAndGoneOnes)
{
    // The groups cover the cases: a grows, b keeps its articles but loses bytes, gone is missing
    // later and new is missing earlier. The order by articles and the order by bytes differ on
    // purpose.
    const stats::RunRecord earlier =
        runAt(1000, {group("a", 10, 100), group("b", 5, 50), group("gone", 3, 30)}, true);
    const stats::RunRecord later =
        runAt(4600, {group("a", 12, 300), group("b", 5, 40), group("new", 7, 70)}, true);
    const stats::Growth growth = stats::growthBetween(earlier, later);
    EXPECT_TRUE(growth.bytes);
    EXPECT_EQ(growth.since, 1000);
    EXPECT_EQ(growth.until, 4600);

    QList<std::tuple<QByteArray, qint64, qint64, bool, bool>> seen;
    for (const stats::GroupChange &change : growth.groups)
        seen << std::make_tuple(change.name, change.articles(), change.bytes(), change.appeared,
                                change.gone);
    using Row = std::tuple<QByteArray, qint64, qint64, bool, bool>;
    // Sorted by the change in articles: 7, 2, 0, -3. A new group counts from zero and a gone one
    // falls to zero, so their changes are their full figures with plus or minus.
    EXPECT_EQ(seen,
              (QList<Row>{Row{"new", 7, 70, true, false}, Row{"a", 2, 200, false, false},
                          Row{"b", 0, -10, false, false}, Row{"gone", -3, -30, false, true}}));

    // The chart's bars: by bytes in their own order; a percent of the earlier
    // figure or a note.
    const QList<stats::StatsBar> bytes = stats::rankGrowth(growth, true);
    QList<QByteArray> order;
    for (const stats::StatsBar &bar : bytes)
        order << bar.name;
    // By bytes the changes are 200, 70, -10 and -30, which puts a before new.
    EXPECT_EQ(order, (QList<QByteArray>{"a", "new", "b", "gone"}));
    EXPECT_TRUE(bytes[0].change);
    // 200 more bytes on an earlier 100 are 200 percent. A new group has no earlier figure to
    // divide by, so its bar carries a note instead.
    EXPECT_DOUBLE_EQ(bytes[0].percent, 200.0);
    EXPECT_EQ(bytes[1].note, "new");
    EXPECT_EQ(bytes[3].note, "gone");
    // A group missing from the later run has no position there, which -1 tells.
    EXPECT_EQ(bytes[3].index, -1);
}

TEST(Growth, BytesOnlyBetweenTwoDetailedRuns)
{
    const stats::RunRecord quick = runAt(1000, {group("a", 1)});
    const stats::RunRecord detailed = runAt(2000, {group("a", 2, 20)}, true);
    // Both orders are tried, since one quick run on either side is enough to leave no byte change
    // to work out.
    for (const auto &[earlier, later] : {std::pair(quick, detailed), std::pair(detailed, quick)}) {
        const stats::Growth growth = stats::growthBetween(earlier, later);
        EXPECT_FALSE(growth.bytes);
        EXPECT_TRUE(stats::rankGrowth(growth, true).isEmpty());
        EXPECT_EQ(stats::rankGrowth(growth, false).size(), 1);
        // The 20 bytes of the detailed run must not slip into the row. The article figures are 1
        // and 2, so a 20 could come from nowhere else.
        EXPECT_FALSE(stats::growthTable(growth).last().contains(QLatin1String("20")));
    }
}

TEST(Growth, TableCsvAndJson)
{
    // The runs are 11,520 seconds apart, which the heading must show as 3 h 12 min. The article
    // changes are +4, +2 and +1, so the order in the outputs is not the order given here.
    const stats::Growth growth = stats::growthBetween(
        runAt(0, {group("alt.test", 10, 1000), group("de.\xe4rger", 0, 0)}, true),
        runAt(3 * 3600 + 12 * 60,
              {group("alt.test", 12, 1500), group("de.\xe4rger", 4, 400), group("misc", 1, 10)},
              true));
    const QStringList table = stats::growthTable(growth);
    // Just the start and the end of the heading are compared; the date between them is left open.
    EXPECT_TRUE(table.first().startsWith(QStringLiteral("Growth since ")));
    EXPECT_TRUE(table.first().endsWith(QStringLiteral(" (3 h 12 min earlier)")));
    EXPECT_EQ(
        table.mid(1),
        (QStringList{QString(), QStringLiteral("Newsgroup    Articles  Change  Bytes  Change"),
                     QStringLiteral("de.\\xe4rger         4      +4    400    +400"),
                     QStringLiteral("alt.test           12      +2   1500    +500"),
                     QStringLiteral("misc (new)          1      +1     10     +10")}));
    // The state is empty for a group found in both runs. The figures follow as before, now and
    // change, first for articles (0, 4, 4) and then for bytes (0, 400, 400).
    EXPECT_EQ(
        stats::growthCsv(growth).mid(0, 2),
        (QStringList{QStringLiteral("\"newsgroup\";\"state\";\"articles before\";\"articles\";"
                                    "\"articles change\";\"bytes before\";\"bytes\";\"bytes "
                                    "change\""),
                     QStringLiteral("\"de.\\xe4rger\";\"\";0;4;4;0;400;400")}));
    const QJsonObject json = QJsonDocument::fromJson(stats::growthJson(growth)).object();
    EXPECT_EQ(json[QStringLiteral("since")].toString(), QStringLiteral("1970-01-01T00:00:00Z"));
    // Position 2 because the JSON keeps the ranking of the table, where misc comes last with +1.
    const QJsonObject misc = json[QStringLiteral("groups")].toArray().at(2).toObject();
    EXPECT_EQ(misc[QStringLiteral("name")].toString(), QStringLiteral("misc"));
    EXPECT_TRUE(misc[QStringLiteral("new")].toBool());
    EXPECT_EQ(misc[QStringLiteral("bytesChange")].toInteger(), 10);
}

TEST(History, SeriesOfTheServerAndOfOneGroup)
{
    // Quick and detailed runs are mixed, and the last one no longer has alt.test, so the server's
    // series and a group's series differ in length.
    const QList<stats::RunRecord> runs = {
        runAt(0, {group("alt.test", 10), group("misc", 1)}),
        runAt(86400, {group("alt.test", 12, 1200), group("misc", 1, 5)}, true),
        runAt(2 * 86400, {group("misc", 2)})};
    // An empty group name asks for the totals of the server: 10 + 1 = 11 articles in the first
    // run, 1200 + 5 = 1205 bytes in the second. Quick runs leave the bytes field blank instead of
    // writing -1.
    const QStringList totals = stats::historyCsv(runs, {});
    EXPECT_EQ(totals,
              (QStringList{QStringLiteral("\"time\";\"mode\";\"newsgroups\";\"articles\";"
                                          "\"bytes\""),
                           QStringLiteral("\"1970-01-01T00:00:00Z\";\"quick\";2;11;"),
                           QStringLiteral("\"1970-01-02T00:00:00Z\";\"detailed\";2;13;1205"),
                           QStringLiteral("\"1970-01-03T00:00:00Z\";\"quick\";1;2;")}));
    // A group's series holds the runs that hold it.
    const QStringList table = stats::historyTable(runs, "alt.test");
    // The heading and the two runs that hold alt.test; the third run gives no row.
    ASSERT_EQ(table.size(), 3);
    EXPECT_TRUE(table[0].endsWith(QStringLiteral("Mode  Articles  Low  High  Bytes")));
    EXPECT_TRUE(table[2].endsWith(QStringLiteral("detailed        12    1    12   1200")));
    const QJsonArray series = QJsonDocument::fromJson(stats::historyJson(runs, "misc"))
                                  .object()[QStringLiteral("runs")]
                                  .toArray();
    ASSERT_EQ(series.size(), 3);
    EXPECT_EQ(series[2].toObject()[QStringLiteral("articles")].toInteger(), 2);
    // In JSON the bytes of a quick run are left out altogether, so a reader cannot take -1 or 0
    // for a real figure.
    EXPECT_FALSE(series[2].toObject().contains(QStringLiteral("bytes")));
    EXPECT_TRUE(stats::historyHoldsGroup(runs, "misc"));
    // Group names are compared with their case.
    EXPECT_FALSE(stats::historyHoldsGroup(runs, "MISC"));
}
