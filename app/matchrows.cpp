/*
 * Sorts newly added rows, merges them into the rows already in list order, and returns where each
 * row went.
 */
#include "app/matchrows.h"

#include <algorithm>
#include <numeric>

namespace app {

std::vector<int> MatchRows::sortRowsFrom(qsizetype first)
{
    const size_t count = m_matches.size();
    // Rows before this must already be in order, as the merge never compares them with each other.
    const auto sortedEnd = size_t(first);
    for (size_t row = m_rows.size(); row < count; ++row)
        m_rows.push_back(uint32_t(row));
    const auto before = [this](size_t a, size_t b) {
        return m_matches.inListOrder(m_rows[a], m_rows[b]);
    };
    // The rows from `first` in their order, then merged behind every earlier
    // row that does not come after them.
    std::vector<size_t> added(count - sortedEnd);
    std::iota(added.begin(), added.end(), sortedEnd);
    std::sort(added.begin(), added.end(), before);
    std::vector<int> newRow(count);
    std::vector<uint32_t> merged;
    merged.reserve(count);
    // If row 2 sorts ahead of rows 0 and 1, the takes run 2, 0, 1 and newRow becomes {1, 2, 0}.
    const auto take = [&](size_t row) {
        newRow[row] = int(merged.size());
        merged.push_back(m_rows[row]);
    };
    size_t old = 0;
    for (const size_t row : added) {
        while (old < sortedEnd && !before(row, old))
            take(old++);
        take(row);
    }
    while (old < sortedEnd)
        take(old++);
    // Replaced only now, because before() and take() read the old order throughout the merge.
    m_rows = std::move(merged);
    return newRow;
}

} // namespace app
