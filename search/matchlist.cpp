/*
 * Holds search matches in little memory and sorts them by their shown line without building it.
 * Adding a match finds its group's slot, takes room in the current block, copies the summary and
 * Message-ID there and appends a record that refers to both. Reading goes the other way, from
 * record to group and block, and hands out views. Sorting yields a list of indexes and leaves the
 * records where they are, so an index keeps naming the same match until the list is cleared.
 */
#include "search/matchlist.h"

#include "text/caselessorder.h"
#include "text/groupnames.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace search {

namespace {

// Large enough that the tail a block leaves unused is small beside it.
constexpr size_t BlockBytes = size_t(1) << 20;
constexpr size_t MaxFieldLength = (size_t(1) << 31) - 1;

} // namespace

QByteArray MatchView::line() const
{
    const QByteArray name = text::groupNameUtf8(group);
    QByteArray line;
    line.reserve(name.size() + 2 + summary.size());
    line.append(name).append(": ").append(summary);
    return line;
}

MatchView viewOf(const SearchMatch &match)
{
    return {match.groupIndex, match.group, match.artNo, match.summary, match.messageId};
}

uint32_t MatchList::groupOf(int32_t index, const QByteArray &name)
{
    // Matches arrive a group at a time: the last group is the likely one.
    if (!m_groups.empty() && m_groups.back().index == index && m_groups.back().name == name)
        return uint32_t(m_groups.size() - 1);
    // The slot offered here is the index the new entry will get in m_groups; for a known pair it
    // is ignored and the older slot stands.
    const auto [slot, added] = m_groupSlots.try_emplace({index, name}, uint32_t(m_groups.size()));
    if (added) {
        // The line's start as shown (the name's text form, a copy).
        QByteArray keyStart = text::groupNameUtf8(name) + ": ";
        // The length up to the first zero byte, or the whole size if there is none. Text "a",
        // zero, "b" gives the key "a" and keyEnds true; "misc.test" keeps all 11 bytes of
        // "misc.test: " and keyEnds false.
        const qsizetype keyLength =
            qsizetype(qstrnlen(keyStart.constData(), size_t(keyStart.size())));
        const bool keyEnds = keyLength < keyStart.size();
        keyStart.truncate(keyLength);
        m_groups.push_back({index, name, keyStart, keyEnds});
    }
    return slot->second;
}

char *MatchList::place(size_t length, Record &into)
{
    // The test for no blocks matters for a match without any bytes: it needs a block too, or the
    // index below would wrap.
    if (m_blocks.empty() || m_blockSize - m_blockUsed < length) {
        // Text longer than 1 MiB gets a block of exactly its size, which is then full, so the next
        // match with any text opens another.
        m_blockSize = std::max(BlockBytes, length);
        m_blocks.push_back(std::unique_ptr<char[]>(new char[m_blockSize]));
        m_blockUsed = 0;
    }
    into.block = uint32_t(m_blocks.size() - 1);
    // Fits 32 bits: a block is at most two fields of 2^31 - 1 bytes, together 2^32 - 2.
    into.offset = uint32_t(m_blockUsed);
    char *at = m_blocks.back().get() + m_blockUsed;
    m_blockUsed += length;
    return at;
}

void MatchList::add(const SearchMatch &match)
{
    const size_t summaryLength = size_t(match.summary.size());
    const size_t idLength = size_t(match.messageId.size());
    if (summaryLength > MaxFieldLength || idLength > MaxFieldLength)
        throw std::length_error("search match: a summary or Message-ID of 2 GiB or more");
    if (m_records.size() >= std::numeric_limits<uint32_t>::max())
        throw std::length_error("search matches: more than 2^32 - 1 of them");
    Record record{};
    record.group = groupOf(match.groupIndex, match.group);
    record.artNo = match.artNo;
    record.summaryLength = summaryLength & MaxFieldLength; // checked above: fits its 31 bits
    record.summaryHasZero = match.summary.contains('\0');
    record.messageIdLength = uint32_t(idLength);
    // One stretch for both: with a summary of 40 bytes and an ID of 30, 70 bytes are taken and the
    // ID starts at byte 40.
    char *at = place(summaryLength + idLength, record);
    if (summaryLength > 0)
        std::memcpy(at, match.summary.constData(), summaryLength);
    if (idLength > 0)
        std::memcpy(at + summaryLength, match.messageId.constData(), idLength);
    // Last, so that an exception from the steps above leaves no half-filled record in the list.
    m_records.push_back(record);
}

void MatchList::clear()
{
    *this = MatchList();
}

QByteArrayView MatchList::summaryOf(const Record &r) const
{
    return {m_blocks[r.block].get() + r.offset, qsizetype(r.summaryLength)};
}

MatchView MatchList::operator[](size_t index) const
{
    const Record &record = m_records[index];
    const GroupName &group = m_groups[record.group];
    const QByteArrayView summary = summaryOf(record);
    // The Message-ID has no offset of its own; it starts where the summary ends.
    return {group.index, group.name, record.artNo, summary,
            QByteArrayView(summary.data() + summary.size(), qsizetype(record.messageIdLength))};
}

int MatchList::compareLines(const Record &a, const Record &b) const
{
    const GroupName &groupA = m_groups[a.group];
    const GroupName &groupB = m_groups[b.group];
    // The part of the summary in the key: none when the key ended in the name.
    const auto keyPart = [this](const Record &r, const GroupName &g) {
        if (g.keyEnds)
            return QByteArrayView();
        QByteArrayView summary = summaryOf(r);
        if (r.summaryHasZero)
            summary.truncate(qsizetype(qstrnlen(summary.data(), size_t(summary.size()))));
        return summary;
    };
    // Within a group the starts are equal, so only the summaries count. If the key ended in the
    // name, both parts are empty and the order added decides.
    if (a.group == b.group)
        return text::caselessCompare(keyPart(a, groupA), keyPart(b, groupB));
    return text::caselessCompare(groupA.keyStart, keyPart(a, groupA), groupB.keyStart,
                                 keyPart(b, groupB));
}

bool MatchList::inListOrder(size_t a, size_t b) const
{
    // Equal lines in the order added: the index decides.
    const int c = compareLines(m_records[a], m_records[b]);
    return c < 0 || (c == 0 && a < b);
}

std::vector<uint32_t> MatchList::listOrder() const
{
    // 32 bits are enough for an index because add() refuses matches beyond that range.
    std::vector<uint32_t> order(m_records.size());
    std::iota(order.begin(), order.end(), uint32_t(0));
    // std::sort does not keep equal elements in order, but inListOrder() calls no two different
    // indexes equal, so the result is fixed.
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return inListOrder(a, b); });
    return order;
}

} // namespace search
