/*
 * Formats numbers and builds CSV lines as 8-bit text. formatFloat() reads its pattern into a
 * PatternShape, gets a plain digit string from roundedDigits() and then places sign, grouping and
 * decimal separator; FormatNumber() and AddFloatField() build on it. The separators come from one
 * settings object shared by the whole process, which ScopedRegionalSettings replaces and puts
 * back, so nested scopes must end in reverse order.
 */
#include "text/zbStr.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

text::RegionalSettings &settings()
{
    // Built on the first call, so a later change of the system's locale is not picked up.
    static text::RegionalSettings s = text::RegionalSettings::fromSystem();
    return s;
}

struct PatternShape
{
    bool grouping = false;
    int minIntegerDigits = 0;
    int decimals = 0;
};

// "###,##0.00" gives grouping, at least one integer digit and two decimals. Only the presence of a
// comma counts, not its place.
PatternShape parsePattern(const QByteArray &pattern)
{
    PatternShape shape;
    const qsizetype dot = pattern.indexOf('.');
    const QByteArray integer = dot < 0 ? pattern : pattern.left(dot);
    shape.grouping = integer.contains(',');
    shape.minIntegerDigits = int(integer.count('0'));
    if (dot >= 0)
        shape.decimals = int(pattern.mid(dot + 1).count('0'));
    return shape;
}

// The digits of `magnitude` * 10^decimals rounded half away from zero, at
// least decimals + 1 of them. The value is first written with the 18
// significant digits that an extended float carries, and the rounding is
// decided on those: a share computed as 21 / 80 * 100 lies a hair below
// 26.25 in binary, yet is the half 26.25 and shows as 26.3. Exact binary
// halves (0.25, 0.125) are unaffected.
std::string roundedDigits(long double magnitude, int decimals)
{
    std::string zeros(size_t(decimals) + 1, '0');
    if (magnitude == 0)
        return zeros;

    // d.ddddddddddddddddde[+-]x: 18 digits, the first one standing for 10^x.
    constexpr int significant = LDBL_DIG;
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, magnitude,
                                         std::chars_format::scientific, significant - 1);
    Q_ASSERT(ec == std::errc());
    const std::string_view written(text, size_t(end - text));
    const size_t e = written.find('e');
    std::string mantissa;
    for (char c : written.substr(0, e)) {
        if (c != '.')
            mantissa += c;
    }
    int exponent = 0;
    // from_chars() accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(written.data() + e + 1 + (written[e + 1] == '+' ? 1 : 0),
                    written.data() + written.size(), exponent);

    // The digits from the first significant one down to 10^-decimals.
    const long long keep = static_cast<long long>(exponent) + 1 + decimals;
    // Below a tenth of the last place nothing can round up: 0.004 with one decimal has keep = -1.
    // With keep = 0 the first digit still decides, so 0.06 becomes 0.1.
    if (keep < 0)
        return zeros;
    std::string digits;
    bool roundUp = false;
    if (keep >= static_cast<long long>(mantissa.size())) {
        digits = mantissa + std::string(size_t(keep) - mantissa.size(), '0');
    } else {
        digits = mantissa.substr(0, size_t(keep));
        roundUp = mantissa[size_t(keep)] >= '5';
    }
    if (roundUp) {
        auto it = digits.rbegin();
        for (; it != digits.rend() && *it == '9'; ++it)
            *it = '0';
        // The carry ran past the front, as when 9.96 with one decimal goes from "99" to "100", or
        // no digit was kept at all.
        if (it == digits.rend())
            digits.insert(digits.begin(), '1');
        else
            ++*it;
    }
    // formatFloat() cuts the decimals off the end, so small values need leading zeros: 0.05 with
    // two decimals is "5" and becomes "005".
    if (digits.size() < zeros.size())
        digits.insert(0, zeros.size() - digits.size(), '0');
    return digits;
}

} // namespace

// m_saved is copied before the body overwrites the shared settings.
text::ScopedRegionalSettings::ScopedRegionalSettings(const RegionalSettings &replacement)
    : m_saved(settings())
{
    settings() = replacement;
}

text::ScopedRegionalSettings::~ScopedRegionalSettings()
{
    settings() = m_saved;
}

const text::RegionalSettings &text::regionalSettings()
{
    return settings();
}

QByteArray PadLeft(const QByteArray &S, qint32 Width)
{
    if (S.size() >= Width)
        return S;
    return QByteArray(Width - S.size(), ' ') + S;
}

QByteArray RepeatChar(char Ch, qint32 Count)
{
    return Count > 0 ? QByteArray(Count, Ch) : QByteArray();
}

QByteArray text::formatFloat(const QByteArray &pattern, long double value)
{
    // roundedDigits() needs a finite value, since it looks for an exponent in the written number.
    if (std::isnan(value))
        return QByteArrayLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QByteArrayLiteral("-INF") : QByteArrayLiteral("INF");

    const PatternShape shape = parsePattern(pattern);
    const text::RegionalSettings &regional = settings();
    const std::string digits = roundedDigits(std::fabs(value), shape.decimals);
    const size_t integerEnd = digits.size() - size_t(shape.decimals);

    std::string integer = digits.substr(0, integerEnd);
    // An integer part of zeros only is erased whole; the pattern's '0's then put back the digits
    // it asks for, so "#.0" shows 0.5 as ".5".
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.size() < size_t(shape.minIntegerDigits))
        integer.insert(0, size_t(shape.minIntegerDigits) - integer.size(), '0');

    QByteArray out;
    const auto digitCount = qsizetype(digits.size());
    out.reserve(digitCount + digitCount / 3 + 2);
    // The sign depends on the rounded digits: -0.04 with one decimal shows as 0.0.
    if (value < 0 && digits.find_first_not_of('0') != std::string::npos)
        out.append('-');
    for (size_t i = 0; i < integer.size(); ++i) {
        // A separator goes where the digits still to come are a multiple of three: in 1234567
        // before the 2 and the 5.
        if (shape.grouping && i > 0 && (integer.size() - i) % 3 == 0)
            out.append(regional.thousandSeparator);
        out.append(integer[i]);
    }
    if (shape.decimals > 0) {
        out.append(regional.decimalSeparator);
        out.append(digits.data() + integerEnd, shape.decimals);
    }
    return out;
}

QByteArray FormatNumber(qint32 Width, qint32 Decimals, long double Value)
{
    QByteArray pattern = QByteArrayLiteral(text::NumberPattern);
    // Room for the separators of a Width-digit number: 10 -> 13, 4 -> 5, 1 -> 1, 0 -> 0.
    Width += (Width - 1) / 3;
    // Width 10 with two decimals becomes 13 + 3 = 16, counting the decimal separator.
    if (Decimals > 0) {
        pattern += '.' + QByteArray(Decimals, '0');
        Width += Decimals + 1;
    }
    return PadLeft(text::formatFloat(pattern, Value), Width);
}

void AddField(QByteArray &Line, const QByteArray &Field)
{
    if (!Line.isEmpty())
        Line += text::CsvSeparator;
    Line += Field;
}

void AddQuotedField(QByteArray &Line, const QByteArray &Text)
{
    AddField(Line, text::CsvQuote + Text + text::CsvQuote);
}

QByteArray text::csvText(const QByteArray &text)
{
    QByteArray field = text;
    // Inner quotes are doubled before the outer ones are added, which must stay single: a"b
    // becomes "a""b".
    field.replace('"', "\"\"");
    return '"' + field + '"';
}

void AddIntField(QByteArray &Line, qint64 Value)
{
    AddField(Line, QByteArray::number(Value));
}

void AddFloatField(QByteArray &Line, long double Value)
{
    // The pattern has no comma, so there is no grouping, but the decimal separator is the regional
    // one.
    AddField(Line, text::formatFloat(QByteArrayLiteral(text::CsvFloatFormat), Value));
}
