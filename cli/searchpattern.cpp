/*
 * Builds the PCRE pattern for a search from the typed one and splits summary lines into their
 * parts. The typed text is escaped if fixed, converted, test-compiled and only then wrapped, first
 * for whole words, then for inversion.
 */
#include "cli/searchpattern.h"

#include "cli/clicontext.h"
#include "regex/compiledpattern.h"
#include "regex/typedpattern.h"
#include "text/textlines.h"

namespace cli {

namespace {

bool isAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte but letters and digits escaped; grep -F takes each line of its
// pattern as a pattern of its own.
QByteArray quoted(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') {
            out += '|';
            continue;
        }
        // A NUL byte also goes through unescaped; "a.b" becomes "a\.b".
        if (!isAlphanumeric(c) && c >= 0 && c != '\0')
            out += '\\';
        out += c;
    }
    return out;
}

void checkCompiles(const QByteArray &pattern)
{
    regex::CompiledPattern compiled;
    regex::CompiledPattern::Error error;
    if (compiled.compile(
            pattern, {regex::Caseless, false, regex::CompiledPattern::Engine::Interpreter, false},
            &error))
        return;
    QString text = QStringLiteral("invalid pattern \"%1\": %2")
                       .arg(text::decodeText(pattern), error.message.isEmpty()
                                                           ? QStringLiteral("PCRE gave no reason")
                                                           : QString::fromLatin1(error.message));
    if (error.offset >= 0)
        text += QStringLiteral(" at offset %1").arg(error.offset);
    throw CliError(text);
}

} // namespace

QByteArray searchPattern(const QByteArray &typed, const PatternChoice &choice)
{
    // A character beyond ASCII finds its Latin-1 and its UTF-8 bytes, also
    // in a fixed string (quoted leaves such bytes as they are).
    QByteArray pattern =
        regex::typedPattern(QString::fromUtf8(choice.fixed ? quoted(typed) : typed));
    // Must come before the wrapping: "a)(b" is invalid, but "(?:a)(b)" would compile, and an
    // offset would count the added prefix.
    checkCompiles(pattern);
    // The group holds alternatives together; without it "a|b" would have the left check on a and
    // the right one on b only.
    if (choice.word)
        pattern = "(?<!\\w)(?:" + pattern + ")(?!\\w)";
    // \A allows the match at the very start only; elsewhere the lookahead could succeed after the
    // last occurrence. [\s\S] crosses line ends too.
    if (choice.invert)
        pattern = "\\A(?![\\s\\S]*?(?:" + pattern + "))";
    return pattern;
}

SummaryParts summaryParts(QByteArrayView summary)
{
    static constexpr QByteArrayView FromMark(" (FROM: ");
    static constexpr QByteArrayView DateMark(", DATE: ");
    // The last marks count, so a subject may contain " (FROM: " itself. "Hi (FROM: Al, DATE: May
    // 1)" gives from 2 and date 12, hence "Hi", "Al" and "May 1".
    const qsizetype from = summary.lastIndexOf(FromMark);
    const qsizetype date = summary.lastIndexOf(DateMark);
    if (from < 0 || date < from || !summary.endsWith(')'))
        return {summary.toByteArray(), {}, {}};
    const qsizetype fromStart = from + FromMark.size();
    const qsizetype dateStart = date + DateMark.size();
    return {summary.first(from).toByteArray(),
            summary.sliced(fromStart, date - fromStart).toByteArray(),
            summary.sliced(dateStart, summary.size() - 1 - dateStart).toByteArray()};
}

} // namespace cli
