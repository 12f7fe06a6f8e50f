#pragma once

// News batches in the form rnews reads: each article is preceded by a line
// "#! rnews <bytes>\n" and carried as Unix text (LF line ends), the byte
// count being that of the LF text.

#include <QByteArray>
#include <QList>

namespace samples {

// CR LF pairs become LF; a CR that does not precede LF is kept, since it is
// part of the article's bytes rather than a line end.
QByteArray unixLineEnds(const QByteArray &text);

// One batch record for an article given with CR LF line ends.
QByteArray rnewsRecord(const QByteArray &article);

// Where the n-th article of a batch spread round-robin over `groups` goes:
// the group and the article's index within that group, so that every group's
// articles are generated as indexes 0, 1, 2, ... and References stay within
// the group.
struct BatchSlot
{
    QByteArray group;
    int index = 0;
};
BatchSlot batchSlot(const QList<QByteArray> &groups, int n);

} // namespace samples
