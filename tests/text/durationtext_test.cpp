// Durations written for a person and read from a command line.

#include "text/durationtext.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

constexpr qint64 Minute = 60;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;

} // namespace

// Larger units are cut, not rounded: 3599 s is still "59 min" and 86399 s "23 h 59 min". The rows
// stand on both sides of each change of unit.
TEST(DurationText, Readable)
{
    const std::pair<qint64, const char *> ages[] = {
        {0, "0 s"},          {59, "59 s"},
        {60, "1 min"},       {Hour - 1, "59 min"},
        {Hour, "1 h 0 min"}, {Day - 1, "23 h 59 min"},
        {Day, "1 d 0 h"},    {9 * Day + 5 * Hour, "9 d 5 h"}};
    for (const auto &[seconds, shown] : ages)
        EXPECT_EQ(text::readableDuration(seconds), QLatin1String(shown)) << seconds;
}

TEST(DurationText, Parsed)
{
    // One lower-case unit must follow the digits directly, with no sign, fraction or blank. The
    // last number fits a qint64 by itself, but not once multiplied by the 86400 seconds of a day,
    // so the overflow has to be noticed.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"90s", 90},
        {"15m", 15 * Minute},
        {"2h", 2 * Hour},
        {"1d", Day},
        {"0s", 0},
        {"90", std::nullopt},
        {"m", std::nullopt},
        {"1.5h", std::nullopt},
        {"-1h", std::nullopt},
        {"+1h", std::nullopt},
        {"1 h", std::nullopt},
        {"1H", std::nullopt},
        {"2w", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999d", std::nullopt}};
    for (const auto &[given, seconds] : cases)
        EXPECT_EQ(text::parseDuration(QLatin1String(given)), seconds) << given;
}
