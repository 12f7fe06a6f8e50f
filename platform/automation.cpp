/*
 * Converts variants between Boolean, integer and string, and gives Dispatch its fallbacks for
 * implementations that offer only invoke(). String conversions go through parseNumber(), whose
 * three outcomes let toBool() and toInt() treat an oversized number differently. Failed
 * conversions raise AutomationError. The series fallbacks make one blocking invoke() at a time, in
 * index order.
 */
#include "platform/automation.h"

#include <limits>

namespace platform {

AutomationError::AutomationError(const QString &message, bool serverUnreachable)
    : AutomationError(message, serverUnreachable ? Reach::NoAnswer : Reach::Answered, QString())
{
}

// The text is kept as UTF-8 in the base class, which message() decodes again, so non-ASCII server
// messages survive.
AutomationError::AutomationError(const QString &message, Reach reach, const QString &busErrorName)
    : std::runtime_error(message.toUtf8().toStdString()), m_reach(reach),
      m_busErrorName(busErrorName)
{
}

Variant Dispatch::invokeWithin(const QString &method, Arguments &args, int)
{
    return invoke(method, args);
}

namespace {

[[noreturn]] void typeMismatch()
{
    throw AutomationError(QStringLiteral("Type mismatch"));
}

enum class Parsed
{
    Number,
    NotANumber,
    TooLarge
};

// Parses a decimal integer the way an automation string-to-number conversion
// does: blanks around it allowed, an optional sign, nothing else. Digits beyond
// the range of 64 bits are still a number, just too large for any integer.
Parsed parseNumber(const QByteArray &text, long long &out)
{
    const QByteArray t = text.trimmed();
    const qsizetype digitsFrom = (t.startsWith('+') || t.startsWith('-')) ? 1 : 0;
    if (t.size() <= digitsFrom)
        return Parsed::NotANumber;
    // Every character is checked first, so a failure of toLongLong() below can only mean a value
    // out of range. "+-5" stops here at the second sign, and a lone "-" was refused above.
    for (qsizetype i = digitsFrom; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return Parsed::NotANumber;
    }
    bool ok = false;
    out = t.toLongLong(&ok, 10);
    return ok ? Parsed::Number : Parsed::TooLarge;
}

} // namespace

bool Variant::toBool() const
{
    switch (m_type) {
    case Type::Empty:
        return false;
    case Type::Bool:
    case Type::Int:
        return m_int != 0;
    case Type::String: {
        const QByteArray t = m_string.trimmed().toLower();
        if (t == "true")
            return true;
        if (t == "false")
            return false;
        long long n = 0;
        switch (parseNumber(m_string, n)) {
        case Parsed::Number:
            return n != 0;
        case Parsed::TooLarge:
            // Too large for 64 bits is still not zero, hence true; toInt() raises Overflow for the
            // same text.
            return true;
        case Parsed::NotANumber:
            break;
        }
        typeMismatch();
    }
    }
    typeMismatch();
}

int32_t Variant::toInt() const
{
    switch (m_type) {
    case Type::Empty:
        return 0;
    case Type::Bool:
        // True is stored as 1 but converts to -1, so m_int must not be returned as it is.
        return m_int ? -1 : 0;
    case Type::Int:
        return m_int;
    case Type::String: {
        long long n = 0;
        const Parsed parsed = parseNumber(m_string, n);
        if (parsed == Parsed::NotANumber)
            typeMismatch();
        // The range is checked in 64 bits before narrowing: "2147483647" passes, "2147483648"
        // overflows.
        if (parsed == Parsed::TooLarge || n < std::numeric_limits<int32_t>::min() ||
            n > std::numeric_limits<int32_t>::max())
            throw AutomationError(QStringLiteral("Overflow"));
        return static_cast<int32_t>(n);
    }
    }
    typeMismatch();
}

QByteArray Variant::toString() const
{
    switch (m_type) {
    case Type::Empty:
        return {};
    case Type::Bool:
        return m_int ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
    case Type::Int:
        return QByteArray::number(m_int);
    case Type::String:
        return m_string;
    }
    typeMismatch();
}

// Compares type and stored value without converting: true, 1 and "1" all differ from each other.
bool Variant::operator==(const Variant &other) const
{
    return m_type == other.m_type && m_int == other.m_int && m_string == other.m_string;
}

// The window is ignored. Arguments for call i are built only after onResult accepted result i - 1,
// and an error from invoke() passes straight to the caller.
void Dispatch::invokeSeries(const QString &method, int count,
                            const std::function<Arguments(int)> &makeArgs,
                            const std::function<bool(int, const Variant &)> &onResult, int)
{
    for (int i = 0; i < count; ++i) {
        Arguments args = makeArgs(i);
        if (!onResult(i, invoke(method, args)))
            return;
    }
}

// Each call gets fresh arguments, so values written back by one call reach onResult but do not
// leak into the next.
void Dispatch::invokeSeriesWritingBack(const QString &method, int count,
                                       const std::function<Arguments(int)> &makeArgs,
                                       const WrittenBackResult &onResult, int)
{
    for (int i = 0; i < count; ++i) {
        Arguments args = makeArgs(i);
        const Variant result = invoke(method, args);
        if (!onResult(i, result, args))
            return;
    }
}

std::unique_ptr<ByteStream> Dispatch::openStream(const QString &, const Arguments &)
{
    return nullptr;
}

} // namespace platform
