#pragma once

// Number and CSV text helpers for fixed-pitch report lines and the CSV
// export. All texts are 8-bit; numbers follow the regional settings set
// with ScopedRegionalSettings.

#include "text/regionalsettings.h"

#include <QByteArray>
#include <QtGlobal>

// The helpers of our own that the design's unit needs; the design's functions
// follow them, in the global namespace.
namespace text {

// Settings of the CSV export and the report's number pattern.
inline constexpr char CsvSeparator[] = ";";
inline constexpr char CsvQuote[] = "\"";
inline constexpr char CsvFloatFormat[] = "0.00";
inline constexpr char NumberPattern[] = "###,###,###,###,##0";

// The separators used by every function below: the system's, read on first
// use, unless a ScopedRegionalSettings is alive.
const RegionalSettings &regionalSettings();

// Replaces the regional settings for as long as it lives and restores the
// previous ones when it goes, so a test cannot leave other settings behind.
class ScopedRegionalSettings
{
public:
    explicit ScopedRegionalSettings(const RegionalSettings &settings);
    ~ScopedRegionalSettings();
    ScopedRegionalSettings(const ScopedRegionalSettings &) = delete;
    ScopedRegionalSettings &operator=(const ScopedRegionalSettings &) = delete;

private:
    RegionalSettings m_saved;
};

// `value` formatted by a pattern of '#' and '0' digit places, an optional ','
// asking for grouping by threes and an optional '.' followed by one '0' per
// decimal. The '0's before the '.' give the least number of integer digits.
// Rounds half away from zero; a result that rounds to zero has no minus.
QByteArray formatFloat(const QByteArray &pattern, long double value);

// `text` as a CSV field in quotes, inner quotes doubled, so that a separator or
// a quote in the text cannot split or end the field.
QByteArray csvText(const QByteArray &text);

} // namespace text

// S with blanks in front until it is at least Width long; never cut.
QByteArray PadLeft(const QByteArray &S, qint32 Width);

// Count copies of Ch; empty for a Count of zero or less.
QByteArray RepeatChar(char Ch, qint32 Count);

// Value with thousands separators and exactly Decimals decimals (none when
// Decimals <= 0), rounded half away from zero, right-aligned to the width
// of a number of Width integer digits with its separators.
QByteArray FormatNumber(qint32 Width, qint32 Decimals, long double Value);

// Append Field to a CSV line, after a separator unless Line is empty.
void AddField(QByteArray &Line, const QByteArray &Field);
// Append Text between quotes; nothing inside it is escaped.
void AddQuotedField(QByteArray &Line, const QByteArray &Text);
// Append Value in decimal, without grouping. 64-bit: byte totals of a large
// spool pass 2 GiB.
void AddIntField(QByteArray &Line, qint64 Value);
// Append Value with text::CsvFloatFormat.
void AddFloatField(QByteArray &Line, long double Value);
