#include "text/textlines.h"

#include "text/hugepages.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace text {

namespace {

QString expandTabs(const QString &text)
{
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString result;
    result.reserve(text.size() + TextTabColumns);
    for (QChar c : text) {
        if (c == QLatin1Char('\t'))
            result += QString(TextTabColumns - result.size() % TextTabColumns, QLatin1Char(' '));
        else
            result += c;
    }
    return result;
}

// Where the lines of `text` end: at its first zero byte, else at its end.
const char *textEnd(const QByteArray &text)
{
    const char *const begin = text.constData();
    const void *const zero = std::memchr(begin, 0, size_t(text.size()));
    return zero ? static_cast<const char *>(zero) : begin + text.size();
}

// How many lines `text` has when every line ends with LF or CR LF: the room
// to reserve for its lines.
qsizetype lineFeedLines(const char *begin, const char *end)
{
    qsizetype lines = 1;
    for (const char *at = begin;; ++lines) {
        at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!at)
            return lines;
        ++at;
    }
}

// Calls add(start, end) for each line of the text from `begin` to its
// textEnd(), as splitTextLines splits it, with offsets from `begin`. The
// breaks are found with memchr, which looks at many bytes at a time: a log of
// a hundred megabytes is split in a few hundredths of a second.
template <typename Add> void forEachTextLine(const char *begin, const char *end, Add add)
{
    const auto find = [end](const char *from, const char *to, char c) {
        const void *found = std::memchr(from, c, size_t(to - from));
        return found ? static_cast<const char *>(found) : end;
    };
    const char *start = begin;
    const char *lf = find(begin, end, '\n'); // the first LF at or after `start`
    while (start < end) {
        if (lf < start)
            lf = find(start, end, '\n');
        // A CR before that LF ends the line first, alone or as CR LF.
        const char *const cr = find(start, lf, '\r');
        const bool byCr = cr != end;
        const char *const lineEnd = byCr ? cr : lf;
        add(start - begin, lineEnd - begin);
        start = lineEnd + 1;
        if (byCr && start < end && *start == '\n')
            ++start;
    }
}

} // namespace

bool isAsciiText(const QByteArray &line)
{
    return std::all_of(line.cbegin(), line.cend(), [](char c) { return uchar(c) < 0x80; });
}

QList<std::pair<qsizetype, qsizetype>> textLineSpans(const QByteArray &text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    forEachTextLine(text.constData(), textEnd(text), [&](qsizetype start, qsizetype end) {
        spans.append({start, end});
    });
    return spans;
}

QList<QByteArray> splitTextLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    const char *const bytes = text.constData();
    forEachTextLine(bytes, textEnd(text), [&](qsizetype start, qsizetype end) {
        lines.emplace_back(bytes + start, end - start);
    });
    return lines;
}

QList<QByteArray> textLineViews(const QByteArray &text)
{
    // The list is as large as a fifth of the text (24 bytes a line): reserved
    // at once rather than grown, and in huge pages.
    const char *const bytes = text.constData();
    const char *const end = textEnd(text);
    QList<QByteArray> lines;
    lines.reserve(lineFeedLines(bytes, end));
    adviseHugePages(lines.data(), lines.capacity() * qsizetype(sizeof(QByteArray)));
    forEachTextLine(bytes, end, [&](qsizetype lineStart, qsizetype lineEnd) {
        lines.append(QByteArray::fromRawData(bytes + lineStart, lineEnd - lineStart));
    });
    return lines;
}

QString decodeText(const QByteArray &text)
{
    if (isAsciiText(text))
        return QString::fromLatin1(text);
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

} // namespace text
