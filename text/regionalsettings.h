#pragma once

#include <QLocale>
#include <QString>

namespace text {

// The user's regional settings that numbers and dates shown to the user
// follow. Separators are single bytes so that a number keeps one byte per
// character in the fixed-pitch report lines.
struct RegionalSettings
{
    char thousandSeparator = ',';
    char decimalSeparator = '.';
    QString shortDateFormat = QStringLiteral("M/d/yy");
    QString longTimeFormat = QStringLiteral("h:mm:ss AP");

    // The settings of `locale`. A separator that is not plain ASCII becomes
    // a blank when it is a kind of space (e.g. the narrow no-break space of
    // French grouping) and otherwise keeps the default above.
    static RegionalSettings fromLocale(const QLocale &locale);
    static RegionalSettings fromSystem();

    friend bool operator==(const RegionalSettings &, const RegionalSettings &) = default;
};

} // namespace text
