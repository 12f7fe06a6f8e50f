#pragma once

// The article search: walks every article number of chosen newsgroups through
// the connection object, matches the header, the body or the whole text of each
// article against a studied, case-insensitive PCRE pattern. It reports the
// matches, and tells the run's observer its progress and the moments at which
// the caller may let its event loop run. It holds no widgets, so the Search
// page and the command-line front end run the same search and write the same
// texts.

#include "connection/zbCorvane.h"
#include "regex/perlre.h"
#include "run/observer.h"
#include "streamformat/articlestream.h"
#include "text/texthit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <cstdint>
#include <functional>
#include <vector>

namespace search {

// What part of an article is searched: the scope the server's search stream
// takes. Its values are the item indexes of the Search page's scope list.
using SearchScope = streamformat::Scope;

// The scope of a scope list's item index; any other index (none chosen)
// searches the whole text.
SearchScope searchScopeOf(int ItemIndex);

// The part of Text that Scope searches, sharing Text's bytes (Text must outlive
// it). The header is the text before the first CR LF CR LF; the body starts
// with that separator. An article without an empty line has an empty header,
// and its body is the whole text.
QByteArray scopedText(const QByteArray &Text, SearchScope Scope);

// The non-empty occurrences of Matcher's pattern in the part of Text that Scope
// searches, as positions in Text, in order; at most MaxHits of them. The walk
// ends at an empty occurrence, which the matcher would find again and again.
QList<text::TextHit> findHits(TPerlre &Matcher, const QByteArray &Text, SearchScope Scope,
                              int MaxHits = 10000);

// A matching article.
struct SearchMatch
{
    int32_t GroupIndex = 0;
    QByteArray Group;
    int32_t ArtNo = 0;
    QByteArray Summary;   // TCorvane::ArticleSummary of its header
    QByteArray MessageId; // its Message-ID field, empty when it has none

    // The match list's line: "group: summary".
    QByteArray Line() const { return Group + ": " + Summary; }
};

struct SearchCallbacks
{
    // Read anew for every article, so a scope chosen during the search applies
    // from the next article on. Unset: the whole text.
    std::function<SearchScope()> Scope;
    // Every match, in the order found.
    std::function<void(const SearchMatch &Match)> OnMatch;
};

class ArticleSearch
{
public:
    // PCRE's case-insensitive option, and nothing else.
    static constexpr int MatcherOptions = 1;
    static constexpr int YieldEvery = 50;

    // Notes the start time and compiles Pattern (studied, case-insensitive).
    // Raises EPerlRe ("Perlre: ...") when the pattern does not compile.
    ArticleSearch(TCorvane &Corvane, const QByteArray &Pattern, SearchCallbacks Callbacks = {});

    // Refreshes the range of every group of GroupIndexes (indexes into
    // Corvane.Groups, ascending) with a quick ReadGroupStats to find the total,
    // then fetches and searches every article number of every group's range.
    // The names and ranges are taken once, after the total: a group table
    // reloaded meanwhile (with its ranges cleared) changes nothing.
    // `observer` gets the counts (Completed, Total) with StatusText once the
    // total is known, at every yield and when the walk ends, on every path;
    // the walk yields every YieldEvery article numbers and asks right after
    // whether to stop, and ends there when told so.
    // A server error ends it at once with the error raised, as an aborted
    // search; the group open then is closed and the matches reported so far
    // stay reported.
    void Run(const std::vector<int32_t> &GroupIndexes, const run::Observer &observer = {});

    // The walk was stopped, or ended by an error.
    bool Stopped() const { return m_stopped; }

    // Ends the walk right at the Max-th match, as grep's --max-count does;
    // 0 searches nothing. Negative (the default): no limit.
    void SetMaxMatches(int64_t Max) { m_maxMatches = Max; }
    // The walk ended because it had found that many matches.
    bool LimitReached() const { return m_maxMatches >= 0 && m_matches >= m_maxMatches; }

    int64_t Total() const { return m_total; }
    // Articles searched, held at the total when the numbering has gaps: the
    // count of the status text.
    int64_t Completed() const { return m_completed; }
    // Article numbers walked, those that hold no article included.
    int64_t Processed() const { return m_processed; }
    int64_t Matches() const { return m_matches; }
    // "Searched N of M articles, K match(es)"; empty before the first article.
    QByteArray StatusText() const;
    // "DONE! " or "ABORTED! ", the status text, and " (S seconds)" with the
    // seconds since the start in the regional format with one decimal.
    QByteArray FinalText() const;
    double ElapsedSeconds() const;

private:
    // A group as the total pass read it.
    struct Group
    {
        int32_t Index;
        QByteArray Name;
        int32_t First;
        int32_t Last;
    };

    std::vector<Group> readTotal(const std::vector<int32_t> &GroupIndexes);
    void searchGroup(const Group &Target);
    bool visit(int32_t GroupIndex, const QByteArray &Group, int32_t ArtNo, const QByteArray &Text,
               bool Held, SearchScope scope);
    // Counts numbers the server passed over; false to end the walk.
    bool passOver(int64_t Count);
    // Where the walk has crossed a multiple of YieldEvery since it had walked
    // `Before` numbers: reports the progress, yields and asks whether to stop.
    // False to end the walk.
    bool yieldIfDue(int64_t Before);
    SearchScope currentScope() const;
    void reportProgress();

    TCorvane &m_corvane;
    SearchCallbacks m_callbacks;
    // The observer of the run in progress: set for the length of Run, which
    // makes every report.
    const run::Observer *m_observer = nullptr;
    QElapsedTimer m_clock;
    TPerlre m_matcher;
    QByteArray m_pattern;
    SearchScope m_lastScope = SearchScope::HeaderAndBody;
    int64_t m_total = 0;
    int64_t m_completed = 0;
    int64_t m_processed = 0;
    int64_t m_matches = 0;
    int64_t m_maxMatches = -1;
    bool m_stopped = false;
};

} // namespace search
