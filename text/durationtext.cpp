/*
 * Writes a number of seconds as a short text of at most two units, and reads a whole number with
 * one unit letter back into seconds; the written form is not accepted as input.
 */
#include "text/durationtext.h"

#include <algorithm>
#include <limits>

namespace text {

QString readableDuration(qint64 seconds)
{
    const qint64 minute = 60, hour = 60 * minute, day = 24 * hour;
    if (seconds < minute)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < hour)
        return QStringLiteral("%1 min").arg(seconds / minute);
    // Smaller units are cut off, not rounded: 11579 s gives 3 h, and the remaining 779 s give 12
    // min.
    if (seconds < day)
        return QStringLiteral("%1 h %2 min").arg(seconds / hour).arg(seconds % hour / minute);
    return QStringLiteral("%1 d %2 h").arg(seconds / day).arg(seconds % day / hour);
}

std::optional<qint64> parseDuration(const QString &text)
{
    static const struct
    {
        QChar unit;
        qint64 seconds;
    } units[] = {{u's', 1}, {u'm', 60}, {u'h', 60 * 60}, {u'd', 24 * 60 * 60}};
    if (text.size() < 2)
        return std::nullopt;
    const QStringView digits = QStringView(text).chopped(1);
    // Needed besides toLongLong, which would also take a sign.
    const bool allDigits = std::all_of(digits.begin(), digits.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qint64 count = digits.toLongLong(&ok);
    if (!allDigits || !ok)
        return std::nullopt;
    for (const auto &unit : units) {
        if (text.back() != unit.unit)
            continue;
        // The extra division by 1000 leaves room for a caller to turn the result into milliseconds
        // without overflow.
        if (count > std::numeric_limits<qint64>::max() / 1000 / unit.seconds)
            return std::nullopt;
        return count * unit.seconds;
    }
    return std::nullopt;
}

} // namespace text
