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
    int32_t groupIndex = 0;
    QByteArrayView group;
    int32_t artNo = 0;
    QByteArrayView summary;
    QByteArrayView messageId;

    // The match list's line: "group: summary".
    QByteArray line() const;
};

MatchView viewOf(const SearchMatch &match);

class MatchList
{
public:
    // Keeps a copy of `match`'s bytes. Raises std::length_error for a summary
    // or Message-ID of 2 GiB or more, or a match beyond the 2^32 - 1st.
    void add(const SearchMatch &match);
    void clear();

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    MatchView operator[](size_t index) const;

    // The indexes of the matches sorted by their lines without regard to case
    // (as qstricmp compares them, each up to its first zero byte), equal lines
    // in the order added: the order of the page's match list.
    std::vector<uint32_t> listOrder() const;
    // Whether match `a` comes before match `b` in that order.
    bool inListOrder(size_t a, size_t b) const;

private:
    struct GroupName
    {
        int32_t index;
        QByteArray name;
        // "name: ", the start of every line of the group, cut at its first
        // zero byte: where a line's sort key ends when the name holds one.
        QByteArray keyStart;
        bool keyEnds;
    };

    // 24 bytes; the summary and then the Message-ID at Offset of block Block.
    struct Record
    {
        uint32_t group;
        int32_t artNo;
        uint32_t block;
        uint32_t offset;
        uint32_t summaryLength : 31;
        uint32_t summaryHasZero : 1; // the sort key ends inside the summary
        uint32_t messageIdLength;
    };
    static_assert(sizeof(Record) == 24);

    uint32_t groupOf(int32_t index, const QByteArray &name);
    char *place(size_t length, Record &into);
    QByteArrayView summaryOf(const Record &r) const;
    int compareLines(const Record &a, const Record &b) const;

    std::vector<Record> m_records;
    std::vector<GroupName> m_groups;
    std::map<std::pair<int32_t, QByteArray>, uint32_t> m_groupSlots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockSize = 0; // of the last block
    size_t m_blockUsed = 0;
};

} // namespace search
