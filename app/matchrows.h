#pragma once

// The Search page's match list as rows of its text list box: the matches of
// a MatchList in list order, each line "group: summary" made when it is drawn,
// so that the list box holds no second copy of every match.

#include "search/matchlist.h"
#include "widgets/textlistbox.h"

#include <cstdint>
#include <vector>

namespace app {

class MatchRows : public widgets::LineSource
{
public:
    // `matches` must outlive the rows.
    explicit MatchRows(const search::MatchList &matches) : m_matches(matches) {}

    // To be called when the matches are cleared.
    void clear() { m_rows.clear(); }

    qsizetype lineCount() const override { return qsizetype(m_matches.size()); }
    QByteArray lineAt(qsizetype row) const override { return m_matches[matchOf(row)].line(); }
    qint64 tagAt(qsizetype row) const override { return m_matches[matchOf(row)].artNo; }
    std::vector<int> sortRowsFrom(qsizetype first) override;

private:
    // Rows beyond those sorted are the matches in the order found.
    size_t matchOf(qsizetype row) const
    {
        return size_t(row) < m_rows.size() ? m_rows[size_t(row)] : size_t(row);
    }

    const search::MatchList &m_matches;
    std::vector<uint32_t> m_rows; // the match of every sorted row
};

} // namespace app
