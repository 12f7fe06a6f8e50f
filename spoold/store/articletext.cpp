/*
 * Cuts an article into header and body and walks the header field by field. Looking up and
 * removing a field share one walk, so a folded field is matched or dropped as a unit. Adding the
 * info field and taking it out for export both build on that split and removal. No state is kept
 * between calls.
 */
#include "spoold/store/articletext.h"

#include <QSet>

namespace spoold::store {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// Calls fn(start, end) for each header line and its continuation lines, as
// byte offsets into `header` (end excludes the CR LF that ends the unit).
template <typename Fn> void forEachField(const QByteArray &header, Fn fn)
{
    qsizetype start = 0;
    const qsizetype size = header.size();
    while (start < size) {
        qsizetype end = start;
        for (;;) {
            const qsizetype eol = header.indexOf(kCrLf, end);
            if (eol < 0) {
                end = size;
                break;
            }
            end = eol;
            const qsizetype next = eol + 2;
            // A blank or tab after the line break means the field goes on, so the search resumes
            // there. In "A: 1\r\n b\r\nC: 2" the units are 0 to 8 and 10 to 14.
            if (next < size && (header.at(next) == ' ' || header.at(next) == '\t')) {
                end = next;
                continue;
            }
            break;
        }
        if (!fn(start, end))
            return;
        start = end + 2;
    }
}

// The length test comes first: it keeps the colon lookup and the slice inside the unit. The colon
// must directly follow the name, so "Subject" does not match "Subject-X:".
bool namesField(const QByteArray &header, qsizetype start, qsizetype end, const QByteArray &name)
{
    return end - start > name.size() && header.at(start + name.size()) == ':' &&
           QByteArrayView(header).sliced(start, name.size()).compare(name, Qt::CaseInsensitive) ==
               0;
}

} // namespace

ArticleParts splitArticle(const QByteArray &text)
{
    ArticleParts parts;
    const qsizetype sep = text.indexOf(QByteArrayLiteral("\r\n\r\n"));
    if (sep < 0) {
        parts.body = text;
        return parts;
    }
    parts.header = text.left(sep);
    parts.body = text.mid(sep + 4);
    parts.hasSeparator = true;
    return parts;
}

QByteArray headerField(const QByteArray &header, const QByteArray &name, bool *found)
{
    QByteArray value;
    bool seen = false;
    forEachField(header, [&](qsizetype start, qsizetype end) {
        if (!namesField(header, start, end, name))
            return true;
        seen = true;
        qsizetype from = start + name.size() + 1;
        while (from < end && (header.at(from) == ' ' || header.at(from) == '\t'))
            ++from;
        // Only the line breaks go; the blank that starts a continuation line stays, so "a\r\n b"
        // gives "a b".
        value = header.mid(from, end - from).replace(kCrLf, QByteArray());
        // False ends the walk, so a later field of the same name is ignored.
        return false;
    });
    if (found)
        *found = seen;
    return value;
}

QByteArray removeHeaderField(const QByteArray &header, const QByteArray &name)
{
    QByteArray kept;
    kept.reserve(header.size());
    forEachField(header, [&](qsizetype start, qsizetype end) {
        if (!namesField(header, start, end, name)) {
            // The break goes in front of a field, so the result never ends in one, whichever
            // fields are dropped.
            if (!kept.isEmpty())
                kept += kCrLf;
            kept += QByteArrayView(header).sliced(start, end - start);
        }
        return true;
    });
    return kept;
}

QByteArrayList newsgroupList(const QByteArray &value)
{
    QByteArrayList groups;
    QSet<QByteArray> seen;
    for (const QByteArray &part : value.split(',')) {
        // Trimming before the duplicate test makes "a.b, c.d,,a.b" give a.b and c.d.
        const QByteArray name = part.simplified();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            groups << name;
        }
    }
    return groups;
}

QByteArray infoHeaderLine(int score, const QDateTime &received)
{
    return QByteArray(kInfoField) + ": score=" + QByteArray::number(score) +
           " received=" + received.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
}

QByteArray withInfoHeader(const QByteArray &text, int score, const QDateTime &received)
{
    const ArticleParts parts = splitArticle(text);
    // A text without a separator has an empty header here, so the info line becomes its whole
    // header and the text stays intact as the body.
    QByteArray header = removeHeaderField(parts.header, kInfoField);
    if (!header.isEmpty())
        header += kCrLf;
    header += infoHeaderLine(score, received);
    return header + "\r\n\r\n" + parts.body;
}

QByteArray exportForm(const QByteArray &text)
{
    const ArticleParts parts = splitArticle(text);
    if (!parts.hasSeparator)
        return text;
    return removeHeaderField(parts.header, kInfoField) + "\r\n\r\n" + parts.body;
}

QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32);
    char previous = 0;
    for (const char c : text) {
        // Looks at the preceding input byte, so "a\n\n" becomes "a\r\n\r\n" while an existing CR
        // LF gains nothing.
        if (c == '\n' && previous != '\r')
            out += '\r';
        out += c;
        previous = c;
    }
    return out;
}

} // namespace spoold::store
