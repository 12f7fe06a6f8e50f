#include "search/articlesearch.h"

#include "text/zbStr.h"

#include "connection/partwalk.h"
#include "connection/streamreader.h"
#include "platform/automation.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace search {

namespace {

// Reports the counts once more when a walk ends, by any path, so the status
// shown is that of the last article searched.
class FinalProgress
{
public:
    explicit FinalProgress(std::function<void()> report) : m_report(std::move(report)) {}
    ~FinalProgress()
    {
        try {
            m_report();
        } catch (const std::exception &) {
        }
    }
    FinalProgress(const FinalProgress &) = delete;
    FinalProgress &operator=(const FinalProgress &) = delete;

private:
    std::function<void()> m_report;
};

} // namespace

// What the threads of a walk on several threads share with the caller's
// thread (connection::PartWalk runs them and keeps the tickets): the scope to
// search, the matches claimed within the limit, and what they found, handed
// in under the walk's lock. Each thread matches with a matcher of its own
// over the shared compiled pattern.
class ArticleSearch::Workers
{
public:
    // What the threads handed in since the last take.
    struct News
    {
        std::vector<SearchMatch> matches;
        // Articles over the server's size limit passed over, and the
        // server's message of the first.
        int64_t tooLarge = 0;
        QByteArray firstTooLarge;
    };

    Workers(ArticleSearch &search, const std::vector<Group> &groups)
        : m_search(search), m_groups(groups)
    {
    }

    std::unique_ptr<connection::PartReader> makeReader() { return std::make_unique<Reader>(*this); }
    void setWalk(connection::PartWalk &walk) { m_walk = &walk; }
    void setScope(SearchScope scope) { m_scope = int(scope); }
    // With the walk's lock held.
    News take() { return std::exchange(m_news, {}); }

private:
    class Reader : public connection::PartReader
    {
    public:
        explicit Reader(Workers &workers)
            : m_workers(workers), m_matcher(workers.m_search.m_matcher.sharingPattern())
        {
        }

        void read(connection::PartTask &task, const std::function<bool(int64_t count)> &walked,
                  const std::function<bool(int64_t count)> &passedOver) override
        {
            const Group &group = m_workers.m_groups[task.part.group];
            const auto streamScope = SearchScope(task.part.mode);
            task.stream->run(
                [&](const connection::ArticleRecord &record) {
                    const auto scope = SearchScope(m_workers.m_scope.load());
                    if (streamScope != SearchScope::HeaderAndBody && scope != streamScope) {
                        task.rest = connection::WalkPart{task.part.group, record.artNo,
                                                         task.part.last, int(scope)};
                        return false;
                    }
                    if (record.held && m_matcher->Match(scopedText(record.text, scope)) &&
                        !claimMatch(group, record, walked))
                        return false;
                    return walked(1);
                },
                passedOver,
                [&](const QString &message) {
                    // It cannot be searched, but the rest of the part can; it
                    // counts as searched. A stop is seen at the next article.
                    if (m_found.tooLarge++ == 0)
                        m_found.firstTooLarge = message.toUtf8();
                    walked(1);
                });
        }

        void handIn() override
        {
            News &news = m_workers.m_news;
            if (m_found.tooLarge > 0 && news.tooLarge == 0)
                news.firstTooLarge = m_found.firstTooLarge;
            news.tooLarge += m_found.tooLarge;
            for (SearchMatch &match : m_found.matches)
                news.matches.push_back(std::move(match));
            m_found = {};
        }

    private:
        // Takes a match within the limit and keeps it for handing in; false
        // (the walk ends) once the limit is reached.
        bool claimMatch(const Group &group, const connection::ArticleRecord &record,
                        const std::function<bool(int64_t count)> &walked)
        {
            const int64_t max = m_workers.m_search.m_maxMatches;
            const int64_t claim = m_workers.m_claimed.fetch_add(1);
            if (max >= 0 && claim >= max) {
                m_workers.m_walk->stop();
                return false;
            }
            const QByteArray header = TCorvane::ExtractHeader(record.text);
            m_found.matches.push_back({group.index, group.name, record.artNo,
                                       TCorvane::ArticleSummary(header),
                                       TCorvane::GetHeaderField(header, "message-id")});
            if (max >= 0 && claim + 1 >= max) {
                // The last match allowed: it counts as searched, then every
                // thread ends.
                m_workers.m_walk->stop();
                walked(1);
                return false;
            }
            return true;
        }

        Workers &m_workers;
        std::unique_ptr<TPerlre> m_matcher;
        News m_found; // not handed in
    };

    ArticleSearch &m_search;
    const std::vector<Group> &m_groups;
    connection::PartWalk *m_walk = nullptr;
    News m_news;
    std::atomic_int m_scope{int(SearchScope::HeaderAndBody)};
    std::atomic<int64_t> m_claimed{0};
};

void ArticleSearch::setThreads(int threads)
{
    m_threads = std::clamp(threads, 1, MaxThreads);
}

std::vector<connection::WalkPart> ArticleSearch::searchOnThreads(const std::vector<Group> &groups)
{
    std::vector<connection::WalkGroup> ranges;
    ranges.reserve(groups.size());
    for (const Group &group : groups)
        ranges.push_back({group.name, group.first, group.last});
    Workers workers(*this, groups);
    workers.setScope(currentScope());
    Workers::News news;
    connection::PartWalk walk(m_corvane, ranges, m_threads, YieldEvery,
                              {.makeReader = [&workers] { return workers.makeReader(); },
                               .open =
                                   [this](const connection::WalkPart &part, int32_t handle) {
                                       return m_corvane.OpenSearchWalk(
                                           handle, int32_t(part.first), int32_t(part.last),
                                           m_pattern, SearchScope(part.mode));
                                   },
                               .takeNews = [&] { news = workers.take(); },
                               .received =
                                   [&](int64_t walked) {
                                       for (const SearchMatch &match : news.matches) {
                                           ++m_matches;
                                           if (m_callbacks.onMatch)
                                               m_callbacks.onMatch(match);
                                       }
                                       m_processed += walked;
                                       m_completed = std::min(m_total, m_processed);
                                       if (news.tooLarge > 0 && m_tooLarge == 0)
                                           m_firstTooLarge = news.firstTooLarge;
                                       m_tooLarge += news.tooLarge;
                                       news = {};
                                   },
                               .answer =
                                   [&] {
                                       reportProgress();
                                       m_observer->yield();
                                       if (m_observer->stopRequested())
                                           m_stopped = true;
                                       m_lastScope = currentScope();
                                       workers.setScope(m_lastScope);
                                       return !m_stopped;
                                   }});
    workers.setWalk(walk);
    return walk.run(connection::cutParts(ranges, m_threads, int(currentScope())));
}

SearchScope searchScopeOf(int itemIndex)
{
    switch (itemIndex) {
    case int(SearchScope::HeaderOnly):
        return SearchScope::HeaderOnly;
    case int(SearchScope::BodyOnly):
        return SearchScope::BodyOnly;
    default:
        return SearchScope::HeaderAndBody;
    }
}

QByteArray scopedText(const QByteArray &text, SearchScope scope)
{
    if (scope == SearchScope::HeaderAndBody)
        return QByteArray::fromRawData(text.constData(), text.size());
    const qsizetype headerLength = std::max<qsizetype>(connection::headerEnd(text), 0);
    if (scope == SearchScope::HeaderOnly)
        return QByteArray::fromRawData(text.constData(), headerLength);
    return QByteArray::fromRawData(text.constData() + headerLength, text.size() - headerLength);
}

QList<text::TextHit> findHits(TPerlre &matcher, const QByteArray &text, SearchScope scope,
                              int maxHits)
{
    const QByteArray part = scopedText(text, scope);
    const qsizetype offset = part.constData() - text.constData();
    QList<text::TextHit> hits;
    matcher.SetSubject(part);
    while (hits.size() < maxHits && matcher.FindNext()) {
        const qsizetype start = matcher.matchStart();
        const qsizetype length = matcher.matchEnd() - start;
        if (length <= 0)
            break;
        hits.append({offset + start, length});
    }
    matcher.SetSubject({}); // the matcher keeps no view of Text
    return hits;
}

ArticleSearch::ArticleSearch(TCorvane &corvane, const QByteArray &pattern,
                             SearchCallbacks callbacks)
    : m_corvane(corvane), m_callbacks(std::move(callbacks)), m_matcher(true, MatcherOptions)
{
    m_clock.start();
    m_matcher.SetPattern(pattern);
    m_pattern = pattern;
}

void ArticleSearch::run(const std::vector<int32_t> &groupIndexes, const run::Observer &observer)
{
    if (limitReached())
        return;
    m_observer = &observer;
    const auto unobserved = qScopeGuard([this] { m_observer = nullptr; });
    const std::vector<Group> groups = readTotal(groupIndexes);
    FinalProgress final([this] { reportProgress(); });
    try {
        std::vector<connection::WalkPart> rest;
        if (m_threads > 1)
            rest = searchOnThreads(groups);
        else
            for (size_t i = 0; i < groups.size(); ++i)
                rest.push_back({i, groups[i].first, groups[i].last});
        for (const connection::WalkPart &piece : rest) {
            if (m_stopped || limitReached())
                break;
            searchRange(groups[piece.group], piece.first, piece.last);
        }
    } catch (...) {
        // A walk that an error ended is an aborted search, not one still
        // running: the final text says so.
        m_stopped = true;
        throw;
    }
}

std::vector<ArticleSearch::Group> ArticleSearch::readTotal(const std::vector<int32_t> &groupIndexes)
{
    std::vector<Group> groups;
    m_total = 0;
    // A group that cannot be read keeps the values it had.
    m_corvane.ReadGroupRanges(groupIndexes);
    for (const int32_t index : groupIndexes) {
        if (index < 0 || size_t(index) >= m_corvane.Groups.size())
            continue;
        const TGroupInfo &info = m_corvane.Groups[size_t(index)];
        m_total += info.ArticleCount;
        groups.push_back({index, info.Name, info.ArtNoMin, info.ArtNoMax});
    }
    m_completed = 0;
    reportProgress();
    return groups;
}

SearchScope ArticleSearch::currentScope() const
{
    return m_callbacks.scope ? m_callbacks.scope() : SearchScope::HeaderAndBody;
}

void ArticleSearch::searchRange(const Group &target, int64_t first, int64_t last)
{
    TCorvane::GroupHandle group(m_corvane, target.name);
    if (!group.isOpen())
        return;
    // The server is told the scope, so that it may pass over what cannot
    // match there and send no more of each article than the scope reads:
    // the scope of the last article searched, or the whole text, which
    // covers every scope. The scope is still read anew for every article;
    // one the stream does not cover starts the rest of the group anew with it.
    SearchScope streamScope = m_lastScope;
    std::optional<SearchScope> carried; // read for the article the walk starts at
    int64_t from = first;
    while (from <= last) {
        int64_t restartAt = -1;
        const bool complete = m_corvane.WalkSearch(
            group.handle(), int32_t(from), int32_t(last), m_pattern, streamScope,
            [&](int32_t artNo, const QByteArray &text, bool held) {
                const SearchScope scope =
                    carried ? *std::exchange(carried, std::nullopt) : currentScope();
                if (streamScope != SearchScope::HeaderAndBody && scope != streamScope) {
                    restartAt = artNo;
                    carried = scope;
                    return false;
                }
                return visit(target.index, target.name, artNo, text, held, scope);
            },
            [this](int64_t count) { return passOver(count); },
            [this](const QString &message) { passOverTooLarge(message); });
        if (complete || restartAt < 0)
            break;
        from = restartAt;
        streamScope = *carried;
    }
    group.close();
}

bool ArticleSearch::passOver(int64_t count)
{
    // Numbers passed over count as searched, as the numbers of a full walk do.
    const int64_t before = m_processed;
    m_processed += count;
    m_completed = std::min(m_total, m_completed + count);
    return yieldIfDue(before);
}

void ArticleSearch::passOverTooLarge(const QString &message)
{
    // It cannot be searched, but the rest of its group can: it is told once
    // at the end, and counts as searched.
    if (m_tooLarge++ == 0)
        m_firstTooLarge = message.toUtf8();
    passOver(1);
}

bool ArticleSearch::yieldIfDue(int64_t before)
{
    if (m_processed / YieldEvery == before / YieldEvery)
        return true;
    reportProgress();
    m_observer->yield();
    if (m_observer->stopRequested())
        m_stopped = true;
    return !m_stopped;
}

bool ArticleSearch::visit(int32_t groupIndex, const QByteArray &group, int32_t artNo,
                          const QByteArray &text, bool held, SearchScope scope)
{
    m_lastScope = scope;
    // A number that holds no article is no match, even for a pattern that
    // matches the empty text.
    if (held && m_matcher.Match(scopedText(text, scope))) {
        ++m_matches;
        if (m_callbacks.onMatch) {
            const QByteArray header = TCorvane::ExtractHeader(text);
            m_callbacks.onMatch({groupIndex, group, artNo, TCorvane::ArticleSummary(header),
                                 TCorvane::GetHeaderField(header, "message-id")});
        }
    }
    // The shown count stops at the total when the numbering has gaps; the
    // yields count the articles themselves, so a stop keeps working.
    if (m_completed < m_total)
        ++m_completed;
    const int64_t before = m_processed++;
    if (limitReached())
        return false;
    return yieldIfDue(before);
}

void ArticleSearch::reportProgress()
{
    m_observer->progress(statusText(), m_completed, m_total);
}

QByteArray ArticleSearch::statusText() const
{
    if (m_processed == 0)
        return {};
    return "Searched " + QByteArray::number(m_completed) + " of " + QByteArray::number(m_total) +
           " articles, " + QByteArray::number(m_matches) + " match(es)";
}

QByteArray ArticleSearch::finalText() const
{
    QByteArray text = (m_stopped ? "ABORTED! " : "DONE! ") + statusText() + " (" +
                      FormatNumber(0, 1, elapsedSeconds()) + " seconds)";
    if (m_tooLarge > 0)
        text += "; " + QByteArray::number(m_tooLarge) +
                " article(s) over the server's size limit not searched (" + m_firstTooLarge + ")";
    return text;
}

double ArticleSearch::elapsedSeconds() const
{
    return static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
}

} // namespace search
