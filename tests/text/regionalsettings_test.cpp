/*
 * Checks that regional settings take their separators and their date and time formats from a given
 * QLocale, and that the system's settings are those of the system locale.
 */
#include "text/regionalsettings.h"

#include <gtest/gtest.h>

namespace {

TEST(RegionalSettings, SeparatorsComeFromTheLocale)
{
    const std::tuple<QLocale::Language, QLocale::Territory, char, char> cases[] = {
        {QLocale::English, QLocale::UnitedStates, ',', '.'},
        {QLocale::German, QLocale::Germany, '.', ','},
        // A non-ASCII space separator becomes a plain blank.
        {QLocale::French, QLocale::France, ' ', ','},
    };
    for (auto [language, territory, thousands, decimal] : cases) {
        const QLocale locale(language, territory);
        const text::RegionalSettings s = text::RegionalSettings::fromLocale(locale);
        EXPECT_EQ(s.thousandSeparator, thousands) << locale.name().toStdString();
        EXPECT_EQ(s.decimalSeparator, decimal) << locale.name().toStdString();
        // The formats are compared with what the locale itself returns, since their wording
        // depends on the locale data in use.
        EXPECT_EQ(s.shortDateFormat, locale.dateFormat(QLocale::ShortFormat));
        EXPECT_EQ(s.longTimeFormat, locale.timeFormat(QLocale::LongFormat));
    }
}

TEST(RegionalSettings, SystemMeansTheSystemLocale)
{
    // Comparing two results keeps the test independent of the machine's locale.
    EXPECT_EQ(text::RegionalSettings::fromSystem(),
              text::RegionalSettings::fromLocale(QLocale::system()));
}

} // namespace
