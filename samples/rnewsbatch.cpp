/*
 * Turns CR LF articles into batch records prefixed by their byte count, and deals record numbers
 * over groups.
 */
#include "samples/rnewsbatch.h"

namespace samples {

QByteArray unixLineEnds(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')
            continue;
        out.append(text[i]);
    }
    return out;
}

QByteArray rnewsRecord(const QByteArray &article)
{
    const QByteArray text = unixLineEnds(article);
    return "#! rnews " + QByteArray::number(text.size()) + '\n' + text;
}

BatchSlot batchSlot(const QList<QByteArray> &groups, int n)
{
    // `groups` must not be empty: both operators divide by its size. With 3 groups, n = 7 gives
    // group 1, index 2.
    const int g = int(groups.size());
    return {groups[n % g], n / g};
}

} // namespace samples
