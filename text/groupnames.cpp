/*
 * Converts between the raw bytes of a name and a text form that can be read back. Going out, each
 * position is either the start of a valid printable UTF-8 sequence, copied whole, or a single byte
 * written as an escape. Coming back, escapes become bytes and the stretches between them UTF-8.
 * The backslash is itself escaped, which keeps a name that looks like an escape distinct from the
 * byte it would stand for.
 */
#include "text/groupnames.h"

namespace text {

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of a character that is not a
// control character at `at`, or 0.
qsizetype printableSequence(const QByteArray &bytes, qsizetype at)
{
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the name counts as invalid.
    const auto byte = [&](qsizetype i) -> unsigned char {
        return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0x20 && lead < 0x7F && lead != '\\')
        return 1;
    // The second byte's range, which rules out overlong forms, surrogates
    // and what lies beyond U+10FFFF, and the number of bytes.
    unsigned char low = 0x80, high = 0xBF;
    qsizetype length = 0;
    if (lead == 0xC2) {
        low = 0xA0; // U+0080..U+009F are control characters
        length = 2;
    } else if (lead >= 0xC3 && lead <= 0xDF) {
        length = 2;
    } else if (lead == 0xE0) {
        low = 0xA0;
        length = 3;
    } else if (lead == 0xED) {
        high = 0x9F;
        length = 3;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        length = 3;
    } else if (lead == 0xF0) {
        low = 0x90;
        length = 4;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        length = 4;
    } else if (lead == 0xF4) {
        high = 0x8F;
        length = 4;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return 0;
    }
    return length;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

QString groupNameText(const QByteArray &name)
{
    QString text;
    text.reserve(name.size());
    for (qsizetype at = 0; at < name.size();) {
        if (const qsizetype length = printableSequence(name, at); length > 0) {
            text += QString::fromUtf8(name.constData() + at, length);
            at += length;
        } else {
            // Only one byte is consumed, so a valid character right after a bad byte is still
            // found.
            text += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(name[at]), 2, 16,
                                                QLatin1Char('0'));
            ++at;
        }
    }
    return text;
}

QByteArray groupNameUtf8(QByteArrayView name)
{
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and meet the first condition;
        // where it is unsigned, they meet the second.
        if (c < 0x20 || c >= 0x7F || c == '\\')
            return groupNameText(name.toByteArray()).toUtf8();
    }
    return QByteArray::fromRawData(name.data(), name.size());
}

QByteArray groupNameBytes(const QString &text)
{
    QByteArray bytes;
    qsizetype plainFrom = 0;
    for (qsizetype at = 0; at < text.size();) {
        // The bound for the last digit covers the "x" before it as well, so text[at + 1] below is
        // within range.
        const int high = at + 3 < text.size() ? hexValue(text[at + 2]) : -1;
        const int low = at + 3 < text.size() ? hexValue(text[at + 3]) : -1;
        if (high >= 0 && low >= 0 && text[at] == QLatin1Char('\\') &&
            text[at + 1] == QLatin1Char('x')) {
            // Encoding the whole stretch at once keeps surrogate pairs together, which encoding
            // one QChar at a time would break.
            bytes += QStringView(text).sliced(plainFrom, at - plainFrom).toUtf8();
            bytes += char(high * 16 + low);
            at += 4;
            plainFrom = at;
        } else {
            ++at;
        }
    }
    bytes += QStringView(text).sliced(plainFrom).toUtf8();
    return bytes;
}

} // namespace text
