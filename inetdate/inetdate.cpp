#include "inetdate/inetdate.h"

#include <ctime>
#include <stdexcept>

namespace {

constexpr const char *DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct WallClock
{
    int year, month, day, weekday; // month 1..12, weekday 0 = Sunday
    int hour, minute, second;
};

void appendTwoDigits(QByteArray &out, int value)
{
    out.append(char('0' + value / 10 % 10));
    out.append(char('0' + value % 10));
}

QByteArray format(const WallClock &c, qint32 bias)
{
    QByteArray out;
    out.reserve(31);
    out.append(DayNames[c.weekday]);
    out.append(", ");
    out.append(QByteArray::number(c.day));
    out.append(' ');
    out.append(MonthNames[c.month - 1]);
    out.append(' ');
    out.append(QByteArray::number(c.year));
    out.append(' ');
    appendTwoDigits(out, c.hour);
    out.append(':');
    appendTwoDigits(out, c.minute);
    out.append(':');
    appendTwoDigits(out, c.second);
    // A zone east of Greenwich has a negative bias and a "+" offset; zero is "+0000".
    out.append(bias > 0 ? " -" : " +");
    const qint32 minutes = qAbs(bias);
    appendTwoDigits(out, minutes / 60);
    appendTwoDigits(out, minutes % 60);
    return out;
}

void requireValid(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        throw std::invalid_argument("InetDateStr: invalid date and time");
}

std::tm localBrokenDown(const QDateTime &dateTime)
{
    // Whole seconds rounded down, so that an instant before 1970 with a
    // fraction of a second stays in its own second.
    const qint64 msecs = dateTime.toMSecsSinceEpoch();
    const std::time_t t = std::time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    tzset();
    if (!localtime_r(&t, &tm))
        throw std::invalid_argument("InetDateStr: date and time outside the local calendar");
    return tm;
}

} // namespace

qint32 inetdate::TimeZoneState::biasInForce() const
{
    switch (ResultCode) {
    case Standard:
        return Bias + StandardBias;
    case Daylight:
        return Bias + DaylightBias;
    default:
        return Bias;
    }
}

inetdate::TimeZoneState inetdate::localZoneStateAt(const QDateTime &dateTime)
{
    requireValid(dateTime);
    const std::tm tm = localBrokenDown(dateTime);
    const qint32 total = qint32(-tm.tm_gmtoff / 60);
    TimeZoneState zone;
    if (tm.tm_isdst > 0) {
        // `timezone` is the zone's standard offset in seconds west; the
        // daylight part is what the C library adds on top at this instant,
        // so the two always sum to the offset in force.
        zone.Bias = qint32(timezone / 60);
        zone.DaylightBias = total - zone.Bias;
        zone.ResultCode = TimeZoneState::Daylight;
    } else {
        zone.Bias = total;
        zone.ResultCode = daylight ? TimeZoneState::Standard : 0;
    }
    return zone;
}

QByteArray InetDateStr(const QDateTime &DateTime)
{
    requireValid(DateTime);
    const std::tm tm = localBrokenDown(DateTime);
    const WallClock c{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                      tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    return format(c, inetdate::localZoneStateAt(DateTime).biasInForce());
}

QByteArray InetDateStr(const QDateTime &DateTime, const inetdate::TimeZoneState &zone)
{
    requireValid(DateTime);
    const QDate d = DateTime.date();
    const QTime t = DateTime.time();
    const WallClock c{d.year(), d.month(),  d.day(),   d.dayOfWeek() % 7,
                      t.hour(), t.minute(), t.second()};
    return format(c, zone.biasInForce());
}
