/*
 * Checks the text helpers that write grouped numbers, CSV fields, padding and repeated characters.
 * The number and CSV suites run once with English and once with German separators. Their fixture
 * puts the settings of the current parameter in force and turns the expected English texts into
 * that locale's form. Padding and repeating do not depend on the settings and are tested without
 * the fixture.
 */
#include "text/zbStr.h"

#include <gtest/gtest.h>

#include <limits>

namespace text {

// Names the parameter in test output (found by argument-dependent lookup).
static void PrintTo(const RegionalSettings &s, std::ostream *os)
{
    *os << "thousands '" << s.thousandSeparator << "' decimal '" << s.decimalSeparator << "'";
}

} // namespace text

namespace {

// Expected texts are written with a comma for thousands and a full stop for
// decimals; for the German settings the two are swapped.
const text::RegionalSettings English{',', '.', QStringLiteral("M/d/yy"),
                                     QStringLiteral("h:mm:ss AP")};
// With the two separators swapped, a hard-coded comma or full stop in the output fails under one
// of the locales.
const text::RegionalSettings German{'.', ',', QStringLiteral("dd.MM.yy"),
                                    QStringLiteral("HH:mm:ss")};

// Each character is looked at once. Two replacements over the whole text would mix the separators
// up: for German, "1,234.6" would first become "1.234.6" and then "1,234,6" instead of "1.234,6".
QByteArray localised(QByteArray text, const text::RegionalSettings &s)
{
    for (char &c : text) {
        if (c == ',')
            c = s.thousandSeparator;
        else if (c == '.')
            c = s.decimalSeparator;
    }
    return text;
}

class InLocale : public testing::TestWithParam<text::RegionalSettings>
{
protected:
    QByteArray expect(const char *english) const { return localised(english, GetParam()); }

    // The formatting functions take no settings argument, so this member keeps the right ones in
    // force for as long as the fixture lives.
    text::ScopedRegionalSettings regional{GetParam()};
};

struct NumberCase
{
    qint32 width;
    qint32 decimals;
    long double value;
    const char *expected;
};

// The width counts digits before the decimal point, and room for separators is added: width 10
// gives 13 characters, width 4 gives 5. Longer numbers are not cut. Halves round away from zero,
// so 2.5 gives 3 and -2.5 gives -3, and a value rounded to zero loses its minus sign. Negative
// decimals count as none.
const NumberCase numberCases[] = {
    {10, 0, 1234567, "    1,234,567"},
    {10, 0, 0, "            0"},
    {10, 0, 7, "            7"},
    {10, 0, 2147483647, "2,147,483,647"},
    {10, 0, 2147483647.5L, "2,147,483,648"},
    {10, 0, 2147483646.5L, "2,147,483,647"},
    {10, 0, -2147483648.0L, "-2,147,483,648"},
    {10, 0, 999.5L, "        1,000"},
    {4, 0, 1234, "1,234"},
    {4, 0, 12, "   12"},
    {1, 0, 5, "5"},
    {-3, 0, 5, "5"},
    {0, 1, 12.34L, "12.3"},
    {0, 1, 0, "0.0"},
    {0, 1, 0.25L, "0.3"},
    {0, 1, -0.25L, "-0.3"},
    {0, 1, 1.25L, "1.3"},
    {0, 2, 0.125L, "0.13"},
    {0, 2, 0.375L, "0.38"},
    {0, 0, 0.5L, "1"},
    {0, 0, 1.5L, "2"},
    {0, 0, 2.5L, "3"},
    {0, 0, -2.5L, "-3"},
    {0, 0, 2.4999999L, "2"},
    {0, 1, -0.04L, "0.0"},
    {0, 1, -0.0L, "0.0"},
    {0, 3, 1e-30L, "0.000"},
    {0, 1, 1234.56L, "1,234.6"},
    {0, 1, 999.96L, "1,000.0"},
    {0, 1, 100, "100.0"},
    {0, 1, 33.333L, "33.3"},
    // Shares as the report computes them: a hair below the half in binary,
    // yet halves within the digits an extended float carries.
    {0, 1, 21.0L / 80 * 100, "26.3"},
    {0, 1, 47.0L / 80 * 100, "58.8"},
    {0, 1, 0.2499999999999999L, "0.2"},
    {3, 1, 7.25L, "  7.3"},
    {0, -1, 12.7L, "13"},
    {0, 2, 1e15L, "1,000,000,000,000,000.00"},
    {0, 0, 1e20L, "100,000,000,000,000,000,000"},
    {0, 0, std::numeric_limits<long double>::infinity(), "INF"},
    {0, 0, std::numeric_limits<long double>::quiet_NaN(), "NAN"},
};

class FormatNumberTest : public InLocale
{
};

TEST_P(FormatNumberTest, FormatsTheTable)
{
    for (const NumberCase &c : numberCases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " decimals " << c.decimals
                                        << " expected " << c.expected);
        EXPECT_EQ(FormatNumber(c.width, c.decimals, c.value), expect(c.expected));
    }
}

TEST_P(FormatNumberTest, CountColumnsAreThirteenWideForEveryNonNegativeInt)
{
    // Multiplying by 7 reaches numbers of one to nine digits in few steps. The counter is a qint64
    // because the last step, to 2965990114, goes past the qint32 limit that ends the loop.
    for (qint64 v = 1; v <= std::numeric_limits<qint32>::max(); v = v * 7 + 3)
        EXPECT_EQ(FormatNumber(10, 0, v).size(), 13) << v;
}

INSTANTIATE_TEST_SUITE_P(Locales, FormatNumberTest, testing::Values(English, German));

class CsvTest : public InLocale
{
};

TEST_P(CsvTest, FieldsFollowEachOtherWithSeparators)
{
    QByteArray line;
    AddField(line, "a");
    AddIntField(line, 5);
    AddQuotedField(line, "b");
    // The semicolon is put before a field, and only when the line already holds something.
    EXPECT_EQ(line, "a;5;\"b\"");
    EXPECT_EQ(line.size(), 7);
}

// An empty first field cannot be told from no field, so the next one gets no separator and the
// line is "x", not ";x".
TEST_P(CsvTest, AnEmptyFirstFieldLeavesTheLineEmpty)
{
    QByteArray line;
    AddField(line, "");
    AddField(line, "x");
    EXPECT_EQ(line, "x");
}

TEST_P(CsvTest, QuotedTextIsNotEscaped)
{
    QByteArray line = "n";
    AddQuotedField(line, "say \"hi\"; now");
    EXPECT_EQ(line, "n;\"say \"hi\"; now\"");
}

TEST_P(CsvTest, IntegersAreUngroupedDecimals)
{
    // The smallest qint32 is included because its magnitude does not fit the type, so it cannot be
    // printed by negating it first.
    for (auto [value, text] : {std::pair{0, "0"},
                               {-12, "-12"},
                               {1234567, "1234567"},
                               {std::numeric_limits<qint32>::min(), "-2147483648"}}) {
        QByteArray line;
        AddIntField(line, value);
        EXPECT_EQ(line, text);
    }
}

TEST_P(CsvTest, FloatsHaveTwoDecimalsAndNoGrouping)
{
    // 1 of 20000 is 0.005 percent, a half that rounds up to 0.01, while a value just below it
    // gives 0.00. Rounding can also carry into the whole part, as 99.996 does.
    const std::pair<long double, const char *> cases[] = {
        {12.5L, "12.50"},
        {33.333L, "33.33"},
        {0, "0.00"},
        {0.125L, "0.13"},
        {-2.5L, "-2.50"},
        {1234567.891L, "1234567.89"},
        {99.996L, "100.00"},
        {1.0L / 20000 * 100, "0.01"},
        {0.004999999999999L, "0.00"},
    };
    for (auto [value, text] : cases) {
        // Starting with a field makes the separator part of what is checked.
        QByteArray line = "g";
        AddFloatField(line, value);
        EXPECT_EQ(line, "g;" + expect(text)) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, CsvTest, testing::Values(English, German));

TEST(PadLeft, PutsBlanksInFrontNeverCuts)
{
    // A negative width adds nothing, just like one the text already fills.
    const std::tuple<const char *, qint32, const char *> cases[] = {
        {"abc", 2, "abc"}, {"abc", 3, "abc"}, {"", 3, "   "}, {"ab", 5, "   ab"}, {"x", -1, "x"},
    };
    for (auto [s, width, expected] : cases)
        EXPECT_EQ(PadLeft(s, width), expected) << s << " " << width;
}

TEST(RepeatChar, RepeatsOrGivesNothing)
{
    // A negative count gives an empty text, and an 8-bit character is repeated as its single byte.
    const std::tuple<char, qint32, QByteArray> cases[] = {
        {'-', 0, ""},
        {'-', -1, ""},
        {'=', 3, "==="},
        {'\xE9', 2, "\xE9\xE9"},
    };
    for (auto [ch, count, expected] : cases)
        EXPECT_EQ(RepeatChar(ch, count), expected) << count;
}

} // namespace
