#include "zbStr.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace {

RegionalSettings &settings()
{
    static RegionalSettings s = RegionalSettings::fromSystem();
    return s;
}

struct PatternShape
{
    bool grouping = false;
    int minIntegerDigits = 0;
    int decimals = 0;
};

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
// least decimals + 1 of them. The value is first written out exactly: a
// binary fraction of k bits has exactly k decimal places, so asking for that
// many leaves nothing for the library to round and the decision on the
// first dropped digit is ours.
std::string roundedDigits(long double magnitude, int decimals)
{
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    // Below 2^-(4d+8) the value is under half a unit of the last decimal.
    if (magnitude == 0 || exponent <= -(4 * decimals + 8))
        return std::string(size_t(decimals) + 1, '0');

    const int fractionBits = std::max(0, LDBL_MANT_DIG - exponent);
    const int precision = std::max(decimals + 1, fractionBits);
    std::string text(size_t(std::max(exponent, 1)) / 3 + size_t(precision) + 8, '\0');
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                         std::chars_format::fixed, precision);
    Q_ASSERT(ec == std::errc());
    text.resize(size_t(end - text.data()));

    const size_t dot = text.find('.');
    std::string digits = text.substr(0, dot) + text.substr(dot + 1, size_t(decimals));
    const bool roundUp = text[dot + 1 + size_t(decimals)] >= '5';
    if (roundUp) {
        auto it = digits.rbegin();
        for (; it != digits.rend() && *it == '9'; ++it)
            *it = '0';
        if (it == digits.rend())
            digits.insert(digits.begin(), '1');
        else
            ++*it;
    }
    return digits;
}

} // namespace

void SetRegionalSettings(const RegionalSettings &Settings)
{
    settings() = Settings;
}

const RegionalSettings &GetRegionalSettings()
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

QByteArray FormatFloat(const QByteArray &Pattern, long double Value)
{
    if (std::isnan(Value))
        return QByteArrayLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QByteArrayLiteral("-INF") : QByteArrayLiteral("INF");

    const PatternShape shape = parsePattern(Pattern);
    const RegionalSettings &regional = settings();
    const std::string digits = roundedDigits(std::fabs(Value), shape.decimals);
    const size_t integerEnd = digits.size() - size_t(shape.decimals);

    std::string integer = digits.substr(0, integerEnd);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.size() < size_t(shape.minIntegerDigits))
        integer.insert(0, size_t(shape.minIntegerDigits) - integer.size(), '0');

    QByteArray out;
    out.reserve(qsizetype(digits.size() + digits.size() / 3 + 2));
    if (Value < 0 && digits.find_first_not_of('0') != std::string::npos)
        out.append('-');
    for (size_t i = 0; i < integer.size(); ++i) {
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
    QByteArray pattern = QByteArrayLiteral(NumberPattern);
    // Room for the separators of a Width-digit number: 10 -> 13, 4 -> 5, 1 -> 1, 0 -> 0.
    Width += (Width - 1) / 3;
    if (Decimals > 0) {
        pattern += '.' + QByteArray(Decimals, '0');
        Width += Decimals + 1;
    }
    return PadLeft(FormatFloat(pattern, Value), Width);
}

void AddField(QByteArray &Line, const QByteArray &Field)
{
    if (!Line.isEmpty())
        Line += CsvSeparator;
    Line += Field;
}

void AddQuotedField(QByteArray &Line, const QByteArray &Text)
{
    AddField(Line, CsvQuote + Text + CsvQuote);
}

void AddIntField(QByteArray &Line, qint32 Value)
{
    AddField(Line, QByteArray::number(Value));
}

void AddFloatField(QByteArray &Line, long double Value)
{
    AddField(Line, FormatFloat(QByteArrayLiteral(CsvFloatFormat), Value));
}
