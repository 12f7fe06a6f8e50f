#pragma once

// Byte-level helpers for article texts as the spool stores them: a header
// block, CR LF CR LF, a body. Everything works on raw bytes; nothing assumes a
// charset.

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>

namespace spoold::store {

// Stored articles carry this header; its value is "score=N received=YYYYMMDDhhmmss".
inline constexpr char kInfoField[] = "X-Corvane-Info";

struct ArticleParts
{
    QByteArray header; // without the CR LF that ends its last line
    QByteArray body;
    bool hasSeparator = false;
};

// Splits at the first CR LF CR LF. Without one the text has no header and the
// whole text counts as body.
ArticleParts splitArticle(const QByteArray &text);

// The value of the first header line named `name` (ASCII case ignored), with
// folded continuation lines joined; empty when absent. `found` tells an
// absent field from an empty one.
QByteArray headerField(const QByteArray &header, const QByteArray &name, bool *found = nullptr);

// The header without any line (and its continuation lines) named `name`.
QByteArray removeHeaderField(const QByteArray &header, const QByteArray &name);

// The newsgroup names of a Newsgroups value: split at commas, blanks dropped,
// duplicates removed, order kept.
QByteArrayList newsgroupList(const QByteArray &value);

// "X-Corvane-Info: score=N received=YYYYMMDDhhmmss" (no line break).
QByteArray infoHeaderLine(int score, const QDateTime &received);

// The article as the spool stores it: any info header that came with the text
// is replaced by the server's own, added as the last header line.
QByteArray withInfoHeader(const QByteArray &text, int score, const QDateTime &received);

// The export form: the article without the server's info header.
QByteArray exportForm(const QByteArray &text);

// Turns bare LF line ends into CR LF; CR LF stays as it is. For articles read
// from Unix text files (news batches, mbox files).
QByteArray toCrLf(const QByteArray &text);

} // namespace spoold::store
