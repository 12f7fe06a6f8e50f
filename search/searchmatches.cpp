#include "search/searchmatches.h"

#include <algorithm>
#include <numeric>

namespace search {

namespace {

// A CSV field in quotes, inner quotes doubled, so that a ";" or a quote in a
// subject cannot split or end the field.
QByteArray csvText(const QByteArray &text)
{
    QByteArray field = text;
    field.replace('"', "\"\"");
    return '"' + field + '"';
}

} // namespace

std::vector<SearchMatch> matchesInListOrder(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> lines;
    lines.reserve(qsizetype(Matches.size()));
    for (const SearchMatch &match : Matches)
        lines << match.Line();
    std::vector<size_t> order(Matches.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&lines](size_t a, size_t b) {
        return qstricmp(lines[qsizetype(a)].constData(), lines[qsizetype(b)].constData()) < 0;
    });
    std::vector<SearchMatch> sorted;
    sorted.reserve(Matches.size());
    for (const size_t i : order)
        sorted.push_back(Matches[i]);
    return sorted;
}

QList<QByteArray> matchesCsv(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> lines{"Group;Number;Summary;Message-ID"};
    for (const SearchMatch &match : matchesInListOrder(Matches)) {
        lines << csvText(match.Group) + ';' + QByteArray::number(match.ArtNo) + ';' +
                     csvText(match.Summary) + ';' + csvText(match.MessageId);
    }
    return lines;
}

QList<QByteArray> messageIds(const std::vector<SearchMatch> &Matches)
{
    QList<QByteArray> ids;
    for (const SearchMatch &match : matchesInListOrder(Matches)) {
        if (!match.MessageId.isEmpty())
            ids << match.MessageId;
    }
    return ids;
}

} // namespace search
