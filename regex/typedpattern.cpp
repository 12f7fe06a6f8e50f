#include "regex/typedpattern.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <bitset>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace regex {

namespace {

using ByteSet = std::bitset<256>;

bool isAscii(char32_t c)
{
    return c < 0x80;
}

void appendHex(QByteArray &out, std::uint8_t byte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0xf];
}

QByteArray hexOf(const QByteArray &bytes)
{
    QByteArray out;
    for (const char b : bytes)
        appendHex(out, std::uint8_t(b));
    return out;
}

QByteArray utf8Of(char32_t c)
{
    return QString::fromUcs4(&c, 1).toUtf8();
}

// The characters beyond ASCII that a case-insensitive reader takes for `c`:
// itself and its case partners. (ASCII partners, such as the Kelvin sign's
// "k", are left out: the matcher's own folding covers ASCII.)
std::vector<char32_t> caseVariants(char32_t c)
{
    std::vector<char32_t> variants;
    for (const char32_t v : {c, char32_t(QChar::toLower(c)), char32_t(QChar::toUpper(c)),
                             char32_t(QChar::toTitleCase(c)), char32_t(QChar::toCaseFolded(c))}) {
        if (!isAscii(v) && std::find(variants.begin(), variants.end(), v) == variants.end())
            variants.push_back(v);
    }
    return variants;
}

// Every byte sequence that shows as `c` or one of its case partners: the
// Latin-1 bytes first, then the UTF-8 sequences.
std::vector<QByteArray> sequencesOf(char32_t c)
{
    const std::vector<char32_t> variants = caseVariants(c);
    std::vector<QByteArray> sequences;
    for (const char32_t v : variants) {
        if (v <= 0xff)
            sequences.push_back(QByteArray(1, char(v)));
    }
    for (const char32_t v : variants)
        sequences.push_back(utf8Of(v));
    return sequences;
}

QByteArray alternationOf(char32_t c)
{
    QByteArray out = "(?:";
    bool first = true;
    for (const QByteArray &sequence : sequencesOf(c)) {
        if (!first)
            out += '|';
        first = false;
        out += hexOf(sequence);
    }
    return out + ')';
}

// The bytes of `set` as the inside of a class, runs written as ranges.
QByteArray classBytes(const ByteSet &set)
{
    QByteArray out;
    for (size_t b = 0; b < set.size(); ++b) {
        if (!set[b])
            continue;
        size_t last = b;
        while (last + 1 < set.size() && set[last + 1])
            ++last;
        appendHex(out, std::uint8_t(b));
        if (last > b) {
            if (last > b + 1)
                out += '-';
            appendHex(out, std::uint8_t(last));
        }
        b = last;
    }
    return out;
}

int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

class Rewriter
{
public:
    explicit Rewriter(QStringView typed)
    {
        for (const uint c : typed.toUcs4())
            m_p += char32_t(c);
    }

    QByteArray rewrite()
    {
        while (!atEnd()) {
            if (m_quoted)
                quotedChar();
            else
                plainChar();
        }
        return m_out;
    }

private:
    // One member of a class: a character (typed or escaped), a POSIX name,
    // or an escape for a set of characters (no value).
    struct ClassItem
    {
        QByteArray text;               // as written into a class of bytes
        std::optional<char32_t> value; // the character, where it is one
        bool typed = false;            // a typed character beyond ASCII
    };

    bool atEnd() const { return m_at >= qsizetype(m_p.size()); }
    char32_t peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < qsizetype(m_p.size()) ? m_p[size_t(m_at + ahead)] : U'\0';
    }

    void appendChar(char32_t c)
    {
        if (isAscii(c))
            m_out += char(c);
        else
            m_out += utf8Of(c);
    }

    // Inside \Q...\E the quote is closed around each alternation and opened
    // again only before the next ASCII character, so that no empty quote is
    // left behind.
    void quotedChar()
    {
        const char32_t c = peek();
        if (c == '\\' && peek(1) == 'E') {
            m_at += 2;
            if (m_quoteOpen)
                m_out += "\\E";
            m_quoted = m_quoteOpen = false;
            return;
        }
        ++m_at;
        if (!isAscii(c)) {
            if (m_quoteOpen)
                m_out += "\\E";
            m_quoteOpen = false;
            m_out += alternationOf(c);
            return;
        }
        if (!m_quoteOpen)
            m_out += "\\Q";
        m_quoteOpen = true;
        m_out += char(c);
    }

    void plainChar()
    {
        const char32_t c = peek();
        if (c == '\\') {
            escape();
        } else if (c == '[') {
            characterClass();
        } else if (c == '(' && peek(1) == '?' && peek(2) == '#') {
            // A comment: its text stays, up to the ")" that ends it.
            while (!atEnd() && peek() != ')')
                appendChar(m_p[size_t(m_at++)]);
        } else {
            ++m_at;
            if (isAscii(c))
                m_out += char(c);
            else
                m_out += alternationOf(c);
        }
    }

    void escape()
    {
        ++m_at;
        if (atEnd()) {
            m_out += '\\';
            return;
        }
        const char32_t d = m_p[size_t(m_at++)];
        if (d == 'Q') {
            m_quoted = true;
            m_quoteOpen = false;
        } else if (!isAscii(d)) {
            m_out += alternationOf(d); // "\ü" is the character itself
        } else {
            m_out += '\\';
            m_out += char(d);
            // \c takes the next character whatever it is: "\c[" opens no class.
            if (d == 'c' && !atEnd())
                appendChar(m_p[size_t(m_at++)]);
        }
    }

    // A class [...] with a typed character beyond ASCII (or a range ending
    // in one) becomes a class of single bytes (ASCII, escapes, the Latin-1
    // bytes) beside an alternation of the UTF-8 sequences; a negated class
    // becomes a look-ahead that refuses the sequences before a negated class
    // of the single bytes. Any other class stays as it was written.
    void characterClass()
    {
        const qsizetype start = m_at;
        ++m_at; // "["
        const bool negated = peek() == '^';
        if (negated)
            ++m_at;
        QByteArray narrow;
        ByteSet bytes;
        std::map<QByteArray, ByteSet> sequences; // by all bytes but the last
        bool wide = false;
        const auto addCharacter = [&](char32_t c) {
            for (const QByteArray &sequence : sequencesOf(c)) {
                if (sequence.size() == 1)
                    bytes.set(std::uint8_t(sequence[0]));
                else
                    sequences[sequence.chopped(1)].set(std::uint8_t(sequence.back()));
            }
        };
        bool first = true;
        bool inQuote = false;
        bool closed = false;
        while (!atEnd()) {
            if (peek() == ']' && !first && !inQuote) {
                ++m_at;
                closed = true;
                break;
            }
            first = false;
            std::optional<ClassItem> item = classItem(&inQuote);
            if (!item)
                continue;
            std::optional<ClassItem> high;
            if (item->value && peek() == '-' && peek(1) != ']' &&
                m_at + 1 < qsizetype(m_p.size())) {
                const qsizetype dash = m_at;
                ++m_at;
                high = classItem(&inQuote);
                if (!high || !high->value) {
                    m_at = dash;
                    high.reset();
                }
            }
            if (!high) {
                if (item->typed) {
                    wide = true;
                    addCharacter(*item->value);
                } else {
                    narrow += item->text;
                }
                continue;
            }
            if (!item->typed && !high->typed) {
                narrow += item->text + '-' + high->text;
                continue;
            }
            char32_t low = *item->value;
            const char32_t last = *high->value;
            if (low > last) {
                // Out of order: PCRE's own error tells the user.
                narrow += item->text + '-' + high->text;
                continue;
            }
            wide = true;
            if (isAscii(low)) {
                narrow += item->text + "-\\x7f";
                low = 0x80;
            }
            for (char32_t c = low; c <= last; ++c)
                addCharacter(c);
        }
        if (!closed || !wide) {
            // As written: PCRE compiles it, or says what is wrong with it.
            for (qsizetype i = start; i < m_at; ++i)
                appendChar(m_p[size_t(i)]);
            return;
        }
        QList<QByteArray> multiByte;
        for (const auto &[prefix, lastBytes] : sequences) {
            const bool one = lastBytes.count() == 1;
            multiByte << hexOf(prefix) +
                             (one ? classBytes(lastBytes) : '[' + classBytes(lastBytes) + ']');
        }
        const QByteArray single = narrow + classBytes(bytes);
        if (negated) {
            // Neither at the start of a sequence nor inside one.
            QList<QByteArray> inside;
            for (const auto &[prefix, lastBytes] : sequences) {
                for (qsizetype k = 1; k <= prefix.size(); ++k) {
                    const QByteArray rest = prefix.mid(k);
                    inside << hexOf(prefix.left(k)) + "(?=" + hexOf(rest) + '[' +
                                  classBytes(lastBytes) + "])";
                }
            }
            m_out += "(?!" + multiByte.join('|') + ")(?<!" + inside.join('|') + ')';
            m_out += single.isEmpty() ? QByteArray("[\\x00-\\xff]") : "[^" + single + ']';
            return;
        }
        m_out += "(?:";
        if (!single.isEmpty())
            m_out += '[' + single + "]|";
        m_out += multiByte.join('|') + ')';
    }

    // The next member of a class; none for the \Q and \E that quote inside it.
    std::optional<ClassItem> classItem(bool *inQuote)
    {
        const char32_t c = m_p[size_t(m_at)];
        if (*inQuote) {
            if (c == '\\' && peek(1) == 'E') {
                m_at += 2;
                *inQuote = false;
                return std::nullopt;
            }
            ++m_at;
            return literal(c);
        }
        if (c == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) {
            const char32_t kind = peek(1);
            const qsizetype begin = m_at;
            m_at += 2;
            while (!atEnd() && !(peek() == kind && peek(1) == ']'))
                ++m_at;
            m_at = std::min(m_at + 2, qsizetype(m_p.size()));
            return ClassItem{written(begin), std::nullopt, false};
        }
        if (c != '\\' || m_at + 1 >= qsizetype(m_p.size())) {
            ++m_at;
            return literal(c);
        }
        const qsizetype begin = m_at;
        const char32_t d = m_p[size_t(m_at + 1)];
        m_at += 2;
        if (!isAscii(d))
            return literal(d);
        std::optional<char32_t> value;
        switch (d) {
        case 'Q':
            *inQuote = true;
            return std::nullopt;
        case 'E':
            return std::nullopt;
        case 'x':
            value = hexValue();
            break;
        case 't':
            value = U'\t';
            break;
        case 'n':
            value = U'\n';
            break;
        case 'r':
            value = U'\r';
            break;
        case 'f':
            value = U'\f';
            break;
        case 'e':
            value = U'\x1b';
            break;
        case 'a':
            value = U'\a';
            break;
        case 'b':
            value = U'\b';
            break;
        case 'c':
            if (!atEnd() && isAscii(peek()))
                value = char32_t(QChar::toUpper(m_p[size_t(m_at++)]) ^ 0x40U);
            break;
        case 'p':
        case 'P':
            if (peek() == '{') {
                while (!atEnd() && peek() != '}')
                    ++m_at;
                m_at = std::min(m_at + 1, qsizetype(m_p.size()));
            } else if (!atEnd()) {
                ++m_at;
            }
            break;
        default:
            if (d >= '0' && d <= '7') {
                char32_t octal = d - U'0';
                for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                    octal = octal * 8 + (m_p[size_t(m_at++)] - U'0');
                value = octal;
            } else if (!(d >= 'a' && d <= 'z') && !(d >= 'A' && d <= 'Z') &&
                       !(d >= '0' && d <= '9')) {
                value = d;
            }
        }
        return ClassItem{written(begin), value, false};
    }

    // After "\x": its value from up to two hex digits or a braced number.
    char32_t hexValue()
    {
        char32_t value = 0;
        if (peek() == '{') {
            ++m_at;
            while (!atEnd() && hexDigit(peek()) >= 0)
                value = value * 16 + char32_t(hexDigit(m_p[size_t(m_at++)]));
            if (peek() == '}')
                ++m_at;
            return value;
        }
        for (int i = 0; i < 2 && hexDigit(peek()) >= 0; ++i)
            value = value * 16 + char32_t(hexDigit(m_p[size_t(m_at++)]));
        return value;
    }

    // An ASCII character as a member of a class, escaped unless it is a
    // letter or digit so that it means itself wherever it lands ("^", "]",
    // "-"); a typed character beyond ASCII as such.
    static ClassItem literal(char32_t c)
    {
        if (!isAscii(c))
            return {QByteArray(), c, true};
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        QByteArray text;
        if (!alphanumeric)
            text += '\\';
        text += char(c);
        return {text, c, false};
    }

    QByteArray written(qsizetype begin) const
    {
        QByteArray text;
        for (qsizetype i = begin; i < m_at; ++i)
            text += isAscii(m_p[size_t(i)]) ? QByteArray(1, char(m_p[size_t(i)]))
                                            : utf8Of(m_p[size_t(i)]);
        return text;
    }

    std::u32string m_p;
    qsizetype m_at = 0;
    QByteArray m_out;
    bool m_quoted = false;    // inside \Q...\E as typed
    bool m_quoteOpen = false; // and the output's quote is open
};

} // namespace

QByteArray typedPattern(QStringView typed)
{
    return Rewriter(typed).rewrite();
}

} // namespace regex
