/*
 * Stores matches in shared memory blocks and sorts them by index. add() finds the group's slot,
 * has place() reserve room in the last block, copies the summary and Message-ID there and appends
 * the record last. Records name their block and group by index, so the vectors may grow, while
 * bytes once placed in a block stay where they are. operator[] and compareLines() build views from
 * a record again without copying the text.
 */
#include "search/matchlist.h"

#include "text/caselessorder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace search {

namespace {

// Large enough that the tail a block leaves unused is small beside it.
constexpr size_t BlockBytes = size_t(1) << 20;
// The largest length the 31-bit SummaryLength can hold; the same bound on the Message-ID keeps the
// sum of both below 2^32.
constexpr size_t MaxFieldLength = (size_t(1) << 31) - 1;

} // namespace

QByteArray MatchView::Line() const
{
    QByteArray line;
    line.reserve(Group.size() + 2 + Summary.size());
    line.append(Group).append(": ").append(Summary);
    return line;
}

MatchView viewOf(const SearchMatch &Match)
{
    return {Match.GroupIndex, Match.Group, Match.ArtNo, Match.Summary, Match.MessageId};
}

uint32_t MatchList::groupOf(int32_t Index, const QByteArray &Name)
{
    // Matches arrive a group at a time: the last group is the likely one.
    if (!m_groups.empty() && m_groups.back().Index == Index && m_groups.back().Name == Name)
        return uint32_t(m_groups.size() - 1);
    // An existing entry is left alone and gives its old slot; a new one gets the index that
    // push_back below will fill.
    const auto [slot, added] = m_groupSlots.try_emplace({Index, Name}, uint32_t(m_groups.size()));
    if (added) {
        QByteArray keyStart = Name + ": ";
        // "alt.x" gives the 7 bytes "alt.x: " with no zero, so KeyEnds is false. A name of a,
        // zero, b gives a key of 1 out of 5 bytes, and KeyEnds is true.
        const qsizetype keyLength =
            qsizetype(qstrnlen(keyStart.constData(), size_t(keyStart.size())));
        const bool keyEnds = keyLength < keyStart.size();
        keyStart.truncate(keyLength);
        m_groups.push_back({Index, Name, keyStart, keyEnds});
    }
    return slot->second;
}

char *MatchList::place(size_t Length, Record &Into)
{
    // A block is never enlarged, because views point into it: when the rest is too short, it is
    // given up and a new block begins. A match of 3 MiB gets a block of exactly that size.
    if (m_blocks.empty() || m_blockSize - m_blockUsed < Length) {
        m_blockSize = std::max(BlockBytes, Length);
        m_blocks.push_back(std::unique_ptr<char[]>(new char[m_blockSize]));
        m_blockUsed = 0;
    }
    Into.Block = uint32_t(m_blocks.size() - 1);
    Into.Offset = uint32_t(m_blockUsed);
    char *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += Length;
    return at;
}

void MatchList::add(const SearchMatch &Match)
{
    const size_t summaryLength = size_t(Match.Summary.size());
    const size_t idLength = size_t(Match.MessageId.size());
    if (summaryLength > MaxFieldLength || idLength > MaxFieldLength)
        throw std::length_error("search match: a summary or Message-ID of 2 GiB or more");
    if (m_records.size() >= std::numeric_limits<uint32_t>::max())
        throw std::length_error("search matches: more than 2^32 - 1 of them");
    Record record{};
    record.Group = groupOf(Match.GroupIndex, Match.Group);
    record.ArtNo = Match.ArtNo;
    record.SummaryLength = uint32_t(summaryLength);
    record.SummaryHasZero = Match.Summary.contains('\0');
    record.MessageIdLength = uint32_t(idLength);
    char *at = place(summaryLength + idLength, record);
    if (summaryLength > 0)
        std::memcpy(at, Match.Summary.constData(), summaryLength);
    if (idLength > 0)
        std::memcpy(at + summaryLength, Match.MessageId.constData(), idLength);
    // Appended only after the bytes are in place, so an allocation that throws earlier leaves no
    // half-filled match in the list.
    m_records.push_back(record);
}

void MatchList::clear()
{
    *this = MatchList();
}

QByteArrayView MatchList::summaryOf(const Record &R) const
{
    return {m_blocks[R.Block].get() + R.Offset, qsizetype(R.SummaryLength)};
}

MatchView MatchList::operator[](size_t Index) const
{
    const Record &record = m_records[Index];
    const GroupName &group = m_groups[record.Group];
    const QByteArrayView summary = summaryOf(record);
    // The Message-ID has no offset of its own: it starts where the summary ends, the order in
    // which add() copied them.
    return {group.Index, group.Name, record.ArtNo, summary,
            QByteArrayView(summary.data() + summary.size(), qsizetype(record.MessageIdLength))};
}

int MatchList::compareLines(const Record &A, const Record &B) const
{
    const GroupName &a = m_groups[A.Group];
    const GroupName &b = m_groups[B.Group];
    // The part of the summary in the key: none when the key ended in the name.
    const auto keyPart = [this](const Record &r, const GroupName &g) {
        if (g.KeyEnds)
            return QByteArrayView();
        QByteArrayView summary = summaryOf(r);
        if (r.SummaryHasZero)
            summary.truncate(qsizetype(qstrnlen(summary.data(), size_t(summary.size()))));
        return summary;
    };
    // Lines of one group share their start, so only the summaries are compared; if the key ended
    // in the name, both are empty and the lines tie.
    if (A.Group == B.Group)
        return text::caselessCompare(keyPart(A, a), keyPart(B, b));
    return text::caselessCompare(a.KeyStart, keyPart(A, a), b.KeyStart, keyPart(B, b));
}

bool MatchList::inListOrder(size_t A, size_t B) const
{
    // Equal lines in the order added: the index decides.
    const int c = compareLines(m_records[A], m_records[B]);
    return c < 0 || (c == 0 && A < B);
}

std::vector<uint32_t> MatchList::listOrder() const
{
    std::vector<uint32_t> order(m_records.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    // std::sort may swap equal elements, but the index tie-break leaves no two equal, so the
    // result is always the same.
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return inListOrder(a, b); });
    return order;
}

} // namespace search
