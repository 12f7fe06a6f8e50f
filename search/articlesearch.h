#pragma once

// The article search: walks every article number of chosen newsgroups through
// the connection object, matches the header, the body or the whole text of each
// article against a studied, case-insensitive PCRE pattern. It reports the
// matches, and tells the run's observer its progress and the moments at which
// the caller may let its event loop run. It holds no widgets, so the Search
// page and the command-line front end run the same search and write the same
// texts.

#include "connection/partwalk.h"
#include "connection/zbCorvane.h"
#include "regex/perlre.h"
#include "run/observer.h"
#include "run/walkthreads.h"
#include "streamformat/articlestream.h"
#include "text/groupnames.h"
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
SearchScope searchScopeOf(int itemIndex);

// The part of `text` that `scope` searches, sharing `text`'s bytes (`text` must outlive
// it). The header is the text before the first CR LF CR LF; the body starts
// with that separator. An article without an empty line has an empty header,
// and its body is the whole text.
QByteArray scopedText(const QByteArray &text, SearchScope scope);

// The non-empty occurrences of `matcher`'s pattern in the part of `text` that `scope`
// searches, as positions in `text`, in order; at most `maxHits` of them. The walk
// ends at an empty occurrence, which the matcher would find again and again.
QList<text::TextHit> findHits(TPerlre &matcher, const QByteArray &text, SearchScope scope,
                              int maxHits = 10000);

// A matching article.
struct SearchMatch
{
    int32_t groupIndex = 0;
    QByteArray group;
    int32_t artNo = 0;
    QByteArray summary;   // TCorvane::ArticleSummary of its header
    QByteArray messageId; // its Message-ID field, empty when it has none

    // The match list's line: "group: summary".
    QByteArray line() const { return text::groupNameUtf8(group) + ": " + summary; }
};

struct SearchCallbacks
{
    // Read anew for every article, so a scope chosen during the search applies
    // from the next article on. Unset: the whole text.
    std::function<SearchScope()> scope;
    // Every match, in the order found.
    std::function<void(const SearchMatch &match)> onMatch;
};

class ArticleSearch
{
public:
    // PCRE's case-insensitive option, and nothing else.
    static constexpr int MatcherOptions = 1;
    static constexpr int YieldEvery = 50;
    // A walk takes at most this many streams at once (see setThreads).
    static constexpr int MaxThreads = run::kMaxWalkThreads;

    // Notes the start time and compiles `pattern` (studied, case-insensitive).
    // Raises EPerlRe ("Perlre: ...") when the pattern does not compile.
    ArticleSearch(TCorvane &corvane, const QByteArray &pattern, SearchCallbacks callbacks = {});

    // Refreshes the range of every group of `groupIndexes` (indexes into
    // Corvane.Groups, ascending) with TCorvane::ReadGroupRanges to find the total,
    // then fetches and searches every article number of every group's range.
    // The names and ranges are taken once, after the total: a group table
    // reloaded meanwhile (with its ranges cleared) changes nothing.
    // `observer` gets the counts (completed(), total()) with statusText() once the
    // total is known, at every yield and when the walk ends, on every path;
    // the walk yields every YieldEvery article numbers and asks right after
    // whether to stop, and ends there when told so.
    // A server error ends it at once with the error raised, as an aborted
    // search; the group open then is closed and the matches reported so far
    // stay reported.
    void run(const std::vector<int32_t> &groupIndexes, const run::Observer &observer = {});

    // The walk was stopped, or ended by an error.
    bool stopped() const { return m_stopped; }

    // Matches on `threads` threads (1, the default: on the caller's thread
    // alone), bounded by MaxThreads. With more than one, each group's range
    // is cut into parts, each read through a stream of its own by a thread
    // of its own, while the caller's thread reports, yields, asks whether to
    // stop and hands out the matches (onMatch is called on it alone, in the
    // order found: ascending within a part, interleaved between parts). The
    // counts are those of the walk on one thread; each thread asks again
    // whether to stop every YieldEvery articles. A server that offers no
    // stream is walked on the caller's thread.
    void setThreads(int threads);
    int threads() const { return m_threads; }

    // Ends the walk right at the `max`-th match, as grep's --max-count does;
    // 0 searches nothing. Negative (the default): no limit.
    void setMaxMatches(int64_t max) { m_maxMatches = max; }
    // The walk ended because it had found that many matches.
    bool limitReached() const { return m_maxMatches >= 0 && m_matches >= m_maxMatches; }

    int64_t total() const { return m_total; }
    // Articles searched, held at the total when the numbering has gaps: the
    // count of the status text.
    int64_t completed() const { return m_completed; }
    // Article numbers walked, those that hold no article included.
    int64_t processed() const { return m_processed; }
    int64_t matches() const { return m_matches; }
    // "Searched N of M articles, K match(es)"; empty before the first article.
    QByteArray statusText() const;
    // "DONE! " or "ABORTED! ", the status text, and " (S seconds)" with the
    // seconds since the start in the regional format with one decimal; then,
    // when articles over the server's size limit were passed over, how many
    // and the server's message of the first.
    QByteArray finalText() const;
    double elapsedSeconds() const;

private:
    // A group as the total pass read it.
    struct Group
    {
        int32_t index;
        QByteArray name;
        int32_t first;
        int32_t last;
    };

    class Workers;

    std::vector<Group> readTotal(const std::vector<int32_t> &groupIndexes);
    // Walks first..last of `target` on the caller's thread.
    void searchRange(const Group &target, int64_t first, int64_t last);
    // The walk on several threads; answers the parts left to walk on the
    // caller's thread (the server offered no stream for the first of them).
    std::vector<connection::WalkPart> searchOnThreads(const std::vector<Group> &groups);
    bool visit(int32_t groupIndex, const QByteArray &group, int32_t artNo, const QByteArray &text,
               bool held, SearchScope scope);
    // Counts numbers the server passed over; false to end the walk.
    bool passOver(int64_t count);
    // An article over the server's size limit, passed over.
    void passOverTooLarge(const QString &message);
    // Where the walk has crossed a multiple of YieldEvery since it had walked
    // `before` numbers: reports the progress, yields and asks whether to stop.
    // False to end the walk.
    bool yieldIfDue(int64_t before);
    SearchScope currentScope() const;
    void reportProgress();

    TCorvane &m_corvane;
    SearchCallbacks m_callbacks;
    // The observer of the run in progress: set for the length of run(), which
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
    int64_t m_tooLarge = 0;
    QByteArray m_firstTooLarge; // the server's message of the first
    int m_threads = 1;
    bool m_stopped = false;
};

} // namespace search
