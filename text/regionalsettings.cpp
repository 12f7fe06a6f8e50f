/*
 * Reduces a QLocale to the one-byte separators and the date and time formats of RegionalSettings.
 */
#include "text/regionalsettings.h"

namespace text {

namespace {

char toByte(const QString &separator, char fallback)
{
    // An empty separator, or one of several UTF-16 units, has no single character to convert.
    if (separator.size() != 1)
        return fallback;
    const QChar c = separator.front();
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
        return char(c.unicode());
    if (c.isSpace())
        return ' ';
    return fallback;
}

} // namespace

RegionalSettings RegionalSettings::fromLocale(const QLocale &locale)
{
    RegionalSettings s;
    // The fallback passed in is the member's own default, not yet overwritten.
    s.thousandSeparator = toByte(locale.groupSeparator(), s.thousandSeparator);
    s.decimalSeparator = toByte(locale.decimalPoint(), s.decimalSeparator);
    s.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.longTimeFormat = locale.timeFormat(QLocale::LongFormat);
    return s;
}

RegionalSettings RegionalSettings::fromSystem()
{
    return fromLocale(QLocale::system());
}

} // namespace text
