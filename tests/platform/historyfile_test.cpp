// The storage rules the histories share: how a history thins as it ages and
// how its new text is put together from the records kept.

#include "platform/historyfile.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

constexpr qint64 Hour = 3600;
constexpr qint64 Day = 24 * Hour;
// A Monday at midnight UTC, so that days and hours start on round times.
constexpr qint64 Start = 1767225600;

QList<qint64> timesOf(const QList<qint64> &all, const QList<qsizetype> &kept)
{
    QList<qint64> times;
    for (const qsizetype index : kept)
        times << all[index];
    return times;
}

} // namespace

TEST(Thinning, KeepsEveryRecentRecordThenTheFirstOfEachHourThenOfEachDayForAYear)
{
    // A year and a month of hourly runs, then thinned as the last run is kept.
    QList<qint64> times;
    for (qint64 t = Start; t < Start + 396 * Day; t += Hour)
        times << t;
    const qint64 now = times.last() + Hour;
    const QList<qint64> kept = timesOf(times, platform::thinnedRecords(times, now, 2000));

    QList<qint64> expected;
    for (const qint64 t : times) {
        const qint64 age = now - t;
        if (age <= platform::KeepEveryRecordSeconds ||
            (age <= platform::KeepHourlySeconds && t % Hour == 0) ||
            (age <= platform::KeepDailySeconds && t % Day == 0))
            expected << t;
    }
    EXPECT_EQ(kept, expected);
    // A day of every run, six days of every hourly run, then one a day back to
    // a year: nothing of the month before.
    EXPECT_EQ(kept.size(), 24 + 6 * 24 + (366 - 7));
    EXPECT_GE(kept.first(), now - platform::KeepDailySeconds);
}

TEST(Thinning, AThinnedHistoryThinsToItselfAndLaterThinningsKeepASubset)
{
    // Runs at odd times, several a day; thinned day after day as new runs come.
    QList<qint64> history;
    for (qint64 t = Start + 17; t < Start + 60 * Day; t += 5 * Hour + 1234) {
        history = timesOf(history, platform::thinnedRecords(history, t, 1000));
        history << t;
    }
    const qint64 now = history.last();
    const QList<qint64> again = timesOf(history, platform::thinnedRecords(history, now, 1000));
    EXPECT_EQ(again, history);
    // Each day older than a week holds exactly one run: its first.
    QHash<qint64, bool> days;
    for (const qint64 t : history) {
        if (now - t > platform::KeepHourlySeconds) {
            EXPECT_FALSE(std::exchange(days[t / Day], true)) << t;
        }
    }
}

TEST(Thinning, TheNewestWithinTheLimitAndFutureRecordsCountAsNew)
{
    const QList<qint64> times = {Start, Start + 1, Start + 2, Start + 3 * Day};
    // Dated after now (a clock set back): kept like the newest.
    EXPECT_EQ(platform::thinnedRecords(times, Start, 1000), (QList<qsizetype>{0, 1, 2, 3}));
    EXPECT_EQ(platform::thinnedRecords(times, Start, 2), (QList<qsizetype>{2, 3}));
    // isEmpty, not == {}: Qt's comparison of two empty lists hands memcmp a
    // null pointer, which the undefined-behaviour sanitizer reports.
    EXPECT_TRUE(platform::thinnedRecords(times, Start, 0).isEmpty());
}

TEST(HistoryText, CopiesTheKeptRecordsAsTheyStandAndDropsTheOldestOverTheSize)
{
    const QByteArray data = "head\nr 1\na\nr 2\nbb\nr 3\nccc\n";
    const QList<qsizetype> starts = {5, 11, 18};
    EXPECT_EQ(platform::historyTextWith("H\n", data, starts, {0, 2}, "r 4\n", 1000),
              QByteArray("H\nr 1\na\nr 3\nccc\nr 4\n"));
    // 2 + 6 + 8 + 4 bytes do not fit in 19: the oldest kept record goes.
    EXPECT_EQ(platform::historyTextWith("H\n", data, starts, {0, 2}, "r 4\n", 19),
              QByteArray("H\nr 3\nccc\nr 4\n"));
    // The new record stays however small the limit.
    EXPECT_EQ(platform::historyTextWith("H\n", data, starts, {0, 1, 2}, "r 4\n", 1),
              QByteArray("H\nr 4\n"));
}
