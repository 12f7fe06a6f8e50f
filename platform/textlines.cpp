/*
 * Turns raw bytes into lines and lines into displayable characters. textLineSpans() finds the line
 * limits without copying, and splitTextLines() cuts the text by them; displayTextOf() decodes a
 * line first and expands its tabs afterwards, so that columns are counted in characters rather
 * than bytes.
 */
#include "platform/textlines.h"

#include <QStringDecoder>

#include <algorithm>

namespace platform {

namespace {

QString expandTabs(const QString &text)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString result;
    result.reserve(text.size() + TextTabColumns);
    for (QChar c : text) {
        // The column comes from the text already expanded, so earlier tabs count at full width.
        // With tab stops every 8 columns, a tab after 3 characters adds 5 spaces and one at column
        // 8 adds 8.
        if (c == QLatin1Char('\t'))
            result += QString(TextTabColumns - result.size() % TextTabColumns, QLatin1Char(' '));
        else
            result += c;
    }
    return result;
}

} // namespace

bool isAsciiText(const QByteArray &line)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast.
    return std::all_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) < 0x80; });
}

QList<std::pair<qsizetype, qsizetype>> textLineSpans(const QByteArray &text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    const qsizetype zero = text.indexOf('\0');
    const qsizetype end = zero < 0 ? text.size() : zero;
    qsizetype start = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        // Spans exclude their end: "a\r\nb\n" gives {0, 1} and {3, 4}.
        spans.append({start, i});
        if (c == '\r' && i + 1 < end && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < end)
        spans.append({start, end});
    return spans;
}

QList<QByteArray> splitTextLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    const auto spans = textLineSpans(text);
    lines.reserve(spans.size());
    for (const auto &[start, end] : spans)
        lines << text.mid(start, end - start);
    return lines;
}

QString decodeText(const QByteArray &text)
{
    if (isAsciiText(text))
        return QString::fromLatin1(text);
    // Stateless makes a sequence cut off at the end an error instead of leaving it for a next
    // call, so a text ending in a lone 0xE9 falls back to Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(text);
    if (decoder.hasError())
        decoded = QString::fromLatin1(text);
    return decoded;
}

QString displayTextOf(const QByteArray &line)
{
    return expandTabs(decodeText(line));
}

} // namespace platform
