#pragma once

// Internet (RFC 822) dates for the Date line of posted articles: English
// day and month names whatever the user's language, and the local zone as
// a numeric offset.

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

namespace inetdate {

// The local zone as a bias record: UTC = local time + bias, in minutes.
// The bias in force is Bias plus StandardBias when ResultCode is 1
// (standard time), plus DaylightBias when it is 2 (daylight saving time),
// and Bias alone for any other code (no daylight saving time, or the zone
// could not be read).
struct TimeZoneState
{
    static constexpr qint32 Standard = 1;
    static constexpr qint32 Daylight = 2;

    qint32 Bias = 0;
    qint32 StandardBias = 0;
    qint32 DaylightBias = 0;
    qint32 ResultCode = 0;

    qint32 biasInForce() const;
};

// The C library's local zone as it stands at the instant `dateTime`.
// Standard time fills Bias (code 1, or 0 for a zone that never keeps
// daylight saving time); daylight time splits the offset into the zone's
// standard Bias and the DaylightBias on top of it (code 2).
TimeZoneState localZoneStateAt(const QDateTime &dateTime);

} // namespace inetdate

// `DateTime` in the local zone with the offset in force at that instant,
// e.g. "Mon, 5 Jun 2000 14:03:09 +0200". Reading the zone per call keeps
// posts right when a running program crosses a daylight saving change.
// Throws std::invalid_argument for an invalid DateTime.
QByteArray InetDateStr(const QDateTime &DateTime);

// The wall-clock date and time of `DateTime` (taken as they are) with the
// offset of `zone`.
QByteArray InetDateStr(const QDateTime &DateTime, const inetdate::TimeZoneState &zone);
