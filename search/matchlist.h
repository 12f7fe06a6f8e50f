#pragma once

// The matches of a search, held compactly. A search over a large spool finds
// close to a million matches, and the Search page and the command line keep
// them all until they are listed or saved. A match is a small record; its
// summary and Message-ID lie back to back in large shared blocks, each group's
// name is held once, and the list's line "group: summary" is made only when
// it is shown or written.

#include "search/articlesearch.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace search {

// A match's fields, viewing bytes that are held elsewhere: those of a
// MatchList (valid until it is cleared or destroyed) or of a SearchMatch.
struct MatchView
{
    int32_t GroupIndex = 0;
    QByteArrayView Group;
    int32_t ArtNo = 0;
    QByteArrayView Summary;
    QByteArrayView MessageId;

    // The match list's line: "group: summary".
    QByteArray Line() const;
};

MatchView viewOf(const SearchMatch &Match);

class MatchList
{
public:
    // Keeps a copy of Match's bytes. Raises std::length_error for a summary
    // or Message-ID of 2 GiB or more, or a match beyond the 2^32 - 1st.
    void add(const SearchMatch &Match);
    void clear();

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    MatchView operator[](size_t Index) const;

    // The indexes of the matches sorted by their lines without regard to case
    // (as qstricmp compares them, each up to its first zero byte), equal lines
    // in the order added: the order of the page's match list.
    std::vector<uint32_t> listOrder() const;
    // Whether match A comes before match B in that order.
    bool inListOrder(size_t A, size_t B) const;

private:
    struct GroupName
    {
        int32_t Index;
        QByteArray Name;
        // "name: ", the start of every line of the group, cut at its first
        // zero byte: where a line's sort key ends when the name holds one.
        QByteArray KeyStart;
        bool KeyEnds;
    };

    // 24 bytes; the summary and then the Message-ID at Offset of block Block.
    struct Record
    {
        uint32_t Group;
        int32_t ArtNo;
        uint32_t Block;
        uint32_t Offset;
        uint32_t SummaryLength : 31;
        uint32_t SummaryHasZero : 1; // the sort key ends inside the summary
        uint32_t MessageIdLength;
    };
    static_assert(sizeof(Record) == 24);

    uint32_t groupOf(int32_t Index, const QByteArray &Name);
    char *place(size_t Length, Record &Into);
    QByteArrayView summaryOf(const Record &R) const;
    int compareLines(const Record &A, const Record &B) const;

    std::vector<Record> m_records;
    std::vector<GroupName> m_groups;
    std::map<std::pair<int32_t, QByteArray>, uint32_t> m_groupSlots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = 0; // of the last block
    size_t m_blockUsed = 0;
};

} // namespace search
