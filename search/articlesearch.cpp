#include "search/articlesearch.h"

#include "text/zbStr.h"

#include "connection/streamreader.h"
#include "platform/automation.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// A group's range is cut into parts of at least this many numbers.
constexpr int64_t kMinPieceNumbers = 2048;

} // namespace

// The threads of a walk on several threads and what they share with the
// caller's thread, which opens the streams (every call to the server is
// made there), hands them out, and takes back the counts, the matches and
// the parts that ended.
//
// Each thread matches with a matcher of its own over the shared compiled
// pattern. Every YieldEvery articles it hands its counts and matches in and
// takes a ticket (numbers the server passed over are handed in with them); before it hands in the
// next, the caller's thread must have answered that ticket (reported, yielded, asked whether to
// stop), and only then does the thread look whether to stop. So a stop ends every thread at its
// next step after the answer that told it, YieldEvery articles on, as surely as on one thread; and
// no thread runs far ahead of the progress shown.
class ArticleSearch::Workers
{
public:
    // A part being read.
    struct Task
    {
        Piece piece;
        std::unique_ptr<connection::StreamWalk> stream;
        // Where the walk ended for a scope its stream does not cover, and
        // that scope; -1 when it did not.
        int64_t restartAt = -1;
        SearchScope carried = SearchScope::HeaderAndBody;
        std::exception_ptr error;
    };

    // What the threads handed in since the last take().
    struct News
    {
        std::vector<SearchMatch> matches;
        std::vector<std::unique_ptr<Task>> ended;
        int64_t processed = 0;
        uint64_t tickets = 0; // the last ticket handed out
        // Articles over the server's size limit passed over, and the
        // server's message of the first.
        int64_t tooLarge = 0;
        QByteArray firstTooLarge;
    };

    // Starts no thread yet: start() does, for a part that no idle thread
    // can take, up to `threads` of them.
    Workers(ArticleSearch &search, const std::vector<Group> &groups, int threads)
        : m_search(search), m_groups(groups), m_maxThreads(size_t(threads))
    {
    }
    // Stops the threads and waits for them.
    ~Workers()
    {
        {
            const std::lock_guard lock(m_lock);
            m_closing = true;
            m_stop = true;
        }
        m_toWorkers.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    void start(std::unique_ptr<Task> task)
    {
        {
            const std::lock_guard lock(m_lock);
            m_ready.push_back(std::move(task));
            // Parts that end at once (most of a pattern that matches little)
            // are taken by the threads already there.
            if (m_ready.size() > m_idle && m_threads.size() < m_maxThreads)
                m_threads.emplace_back([this] { work(); });
        }
        m_toWorkers.notify_all();
    }

    // Waits until a thread takes a ticket or ends its part, and takes what
    // they handed in.
    News take()
    {
        std::unique_lock lock(m_lock);
        m_toCaller.wait(lock, [this] { return m_posted > m_answered || !m_news.ended.empty(); });
        m_news.tickets = m_posted;
        return std::exchange(m_news, {});
    }

    // The tickets up to `tickets` are answered: their threads may go on.
    void answer(uint64_t tickets)
    {
        {
            const std::lock_guard lock(m_lock);
            m_answered = std::max(m_answered, tickets);
        }
        m_toWorkers.notify_all();
    }

    void stop()
    {
        {
            // Under the lock, so that no thread misses it between looking
            // and waiting.
            const std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_toWorkers.notify_all();
    }
    bool stopping() const { return m_stop; }
    void setScope(SearchScope scope) { m_scope = int(scope); }
    // The matches claimed so far, each by the thread that found it.
    int64_t claimed() const { return m_claimed; }

private:
    // What one thread walks: its matcher and what it has not handed in.
    struct Walker
    {
        std::unique_ptr<TPerlre> matcher;
        std::vector<SearchMatch> matches;
        int64_t processed = 0; // not handed in
        int64_t walked = 0;    // articles walked by this thread, in all
        uint64_t ticket = 0;   // its last, 0 before the first
        int64_t tooLarge = 0;  // not handed in
        QByteArray firstTooLarge;
    };

    void work()
    {
        Walker walker;
        walker.matcher = m_search.m_matcher.sharingPattern();
        for (;;) {
            std::unique_ptr<Task> task;
            {
                std::unique_lock lock(m_lock);
                ++m_idle;
                m_toWorkers.wait(lock, [this] { return !m_ready.empty() || m_closing; });
                --m_idle;
                if (m_ready.empty())
                    return;
                task = std::move(m_ready.front());
                m_ready.pop_front();
            }
            try {
                walk(walker, *task);
            } catch (...) {
                task->error = std::current_exception();
            }
            task->stream.reset(); // closed here: the server's writer ends now
            {
                const std::lock_guard lock(m_lock);
                handIn(walker);
                m_news.ended.push_back(std::move(task));
            }
            m_toCaller.notify_one();
        }
    }

    void walk(Walker &walker, Task &task)
    {
        const Group &group = m_groups[task.piece.group];
        const SearchScope streamScope = task.piece.scope;
        task.stream->run(
            [&](const connection::ArticleRecord &record) {
                const auto scope = SearchScope(m_scope.load());
                if (streamScope != SearchScope::HeaderAndBody && scope != streamScope) {
                    task.restartAt = record.artNo;
                    task.carried = scope;
                    return false;
                }
                if (record.held && walker.matcher->Match(scopedText(record.text, scope)) &&
                    !claimMatch(walker, group, record))
                    return false;
                return walked(walker, 1);
            },
            [&](int64_t count) { return walked(walker, count, false); },
            [&](const QString &message) {
                // It cannot be searched, but the rest of the part can; it
                // counts as searched. A stop is seen at the next article.
                if (walker.tooLarge++ == 0)
                    walker.firstTooLarge = message.toUtf8();
                walked(walker, 1);
            });
    }

    // Takes a match within the limit and keeps it for handing in; false
    // (the walk ends) once the limit is reached.
    bool claimMatch(Walker &walker, const Group &group, const connection::ArticleRecord &record)
    {
        const int64_t max = m_search.m_maxMatches;
        const int64_t claim = m_claimed.fetch_add(1);
        if (max >= 0 && claim >= max) {
            m_stop = true;
            return false;
        }
        const QByteArray header = TCorvane::ExtractHeader(record.text);
        walker.matches.push_back({group.index, group.name, record.artNo,
                                  TCorvane::ArticleSummary(header),
                                  TCorvane::GetHeaderField(header, "message-id")});
        if (max >= 0 && claim + 1 >= max) {
            // The last match allowed: it counts as searched, then every
            // thread ends.
            ++walker.processed;
            m_stop = true;
            return false;
        }
        return true;
    }

    // Counts `count` numbers walked; where the articles among them cross a
    // multiple of YieldEvery, hands in and takes a ticket. Numbers the
    // server passed over (`articles` false) cost nothing to walk: they are
    // handed in with the next ticket, and take none, so that a part of a
    // few candidates far apart does not wait on the caller's thread at each
    // of them. False to end the walk.
    bool walked(Walker &walker, int64_t count, bool articles = true)
    {
        walker.processed += count;
        if (!articles)
            return !m_stop;
        const int64_t before = walker.walked;
        walker.walked += count;
        if (walker.walked / YieldEvery == before / YieldEvery)
            return true;
        bool goOn = true;
        {
            std::unique_lock lock(m_lock);
            m_toWorkers.wait(lock, [&] { return m_answered >= walker.ticket || m_stop; });
            // Looked at here, with the answer: a stop told later ends the
            // walk at the next step.
            goOn = !m_stop;
            handIn(walker);
            walker.ticket = ++m_posted;
        }
        m_toCaller.notify_one();
        return goOn;
    }

    // With m_lock held.
    void handIn(Walker &walker)
    {
        m_news.processed += std::exchange(walker.processed, 0);
        if (walker.tooLarge > 0 && m_news.tooLarge == 0)
            m_news.firstTooLarge = walker.firstTooLarge;
        m_news.tooLarge += std::exchange(walker.tooLarge, 0);
        for (SearchMatch &match : walker.matches)
            m_news.matches.push_back(std::move(match));
        walker.matches.clear();
    }

    ArticleSearch &m_search;
    const std::vector<Group> &m_groups;
    std::mutex m_lock;
    // The caller's thread waits on the one for what the threads hand in,
    // the threads on the other for parts and answers: a ticket wakes the
    // caller's thread alone.
    std::condition_variable m_toCaller;
    std::condition_variable m_toWorkers;
    std::deque<std::unique_ptr<Task>> m_ready;
    News m_news;
    uint64_t m_posted = 0;
    uint64_t m_answered = 0;
    const size_t m_maxThreads;
    size_t m_idle = 0; // threads waiting for a part
    bool m_closing = false;
    std::atomic_bool m_stop{false};
    std::atomic_int m_scope{int(SearchScope::HeaderAndBody)};
    std::atomic<int64_t> m_claimed{0};
    std::vector<std::thread> m_threads;
};

void ArticleSearch::setThreads(int threads)
{
    m_threads = std::clamp(threads, 1, MaxThreads);
}

std::vector<ArticleSearch::Piece> ArticleSearch::piecesOf(const std::vector<Group> &groups) const
{
    // Each part costs a stream, and the server a look-up in its index that
    // costs about as much for a part as for the whole group: the parts are
    // as few as the threads need, about the same size each (a share of all
    // the numbers), and never small; a small group is one part.
    int64_t numbers = 0;
    for (const Group &group : groups)
        numbers += std::max<int64_t>(0, int64_t(group.last) - group.first + 1);
    const int64_t share = std::max(kMinPieceNumbers, (numbers + m_threads - 1) / m_threads);
    const SearchScope scope = currentScope();
    std::vector<Piece> pieces;
    for (size_t i = 0; i < groups.size(); ++i) {
        const int64_t first = groups[i].first;
        const int64_t count = int64_t(groups[i].last) - first + 1;
        if (count <= 0)
            continue;
        const int64_t parts = (count + share - 1) / share;
        const int64_t size = (count + parts - 1) / parts;
        for (int64_t from = first; from <= groups[i].last; from += size)
            pieces.push_back({i, from, std::min<int64_t>(groups[i].last, from + size - 1), scope});
    }
    return pieces;
}

std::vector<ArticleSearch::Piece> ArticleSearch::searchOnThreads(const std::vector<Group> &groups)
{
    std::deque<Piece> pieces;
    for (const Piece &piece : piecesOf(groups))
        pieces.push_back(piece);
    // The groups open, each with its parts not yet ended; a group's handle is
    // closed after its last part.
    struct OpenGroup
    {
        std::unique_ptr<TCorvane::GroupHandle> handle;
        int running = 0;
    };
    std::map<size_t, OpenGroup> open;
    const auto partsLeft = [&pieces](size_t group) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [group](const Piece &piece) { return piece.group == group; });
    };
    std::exception_ptr error;
    std::vector<Piece> rest;
    const auto wanted = [&] { return !error && !m_stopped && rest.empty(); };
    Workers workers(*this, groups, m_threads);
    workers.setScope(currentScope());
    int running = 0;
    uint64_t answered = 0;
    while (true) {
        while (wanted() && !workers.stopping() && running < m_threads && !pieces.empty()) {
            const Piece piece = pieces.front();
            pieces.pop_front();
            OpenGroup &group = open[piece.group];
            if (!group.handle)
                group.handle =
                    std::make_unique<TCorvane::GroupHandle>(m_corvane, groups[piece.group].name);
            if (!group.handle->isOpen()) {
                // A group the server cannot open is passed by, as on one thread.
                if (group.running == 0 && !partsLeft(piece.group))
                    open.erase(piece.group);
                continue;
            }
            auto task = std::make_unique<Workers::Task>();
            task->piece = piece;
            try {
                task->stream =
                    m_corvane.OpenSearchWalk(group.handle->handle(), int32_t(piece.first),
                                             int32_t(piece.last), m_pattern, piece.scope);
            } catch (const platform::AutomationError &) {
                // The server may not have seen yet that a part which ended
                // here closed its stream, and refuse one over the client's
                // share: this part waits until another ends. With none
                // running the refusal stands.
                if (running == 0)
                    throw;
                pieces.push_front(piece);
                break;
            }
            if (!task->stream) {
                // No stream: this part and those after it are walked on this
                // thread once the others have ended.
                rest.push_back(piece);
                break;
            }
            ++group.running;
            ++running;
            workers.start(std::move(task));
        }
        if (running == 0 && (pieces.empty() || !wanted() || workers.stopping()))
            break;

        Workers::News news = workers.take();
        for (const SearchMatch &match : news.matches) {
            ++m_matches;
            if (m_callbacks.onMatch)
                m_callbacks.onMatch(match);
        }
        m_processed += news.processed;
        m_completed = std::min(m_total, m_processed);
        if (news.tooLarge > 0 && m_tooLarge == 0)
            m_firstTooLarge = news.firstTooLarge;
        m_tooLarge += news.tooLarge;
        for (const std::unique_ptr<Workers::Task> &task : news.ended) {
            --running;
            const Piece &piece = task->piece;
            if (task->error && !error)
                error = task->error;
            if (task->error)
                workers.stop();
            if (task->restartAt >= 0)
                pieces.push_front({piece.group, task->restartAt, piece.last, task->carried});
            OpenGroup &group = open[piece.group];
            if (--group.running == 0 && !partsLeft(piece.group)) {
                try {
                    group.handle->close();
                } catch (...) {
                    if (!error)
                        error = std::current_exception();
                    workers.stop();
                }
                open.erase(piece.group);
            }
        }
        // The threads' tickets are answered with one report for all.
        if (news.tickets > answered) {
            reportProgress();
            m_observer->yield();
            if (m_observer->stopRequested()) {
                m_stopped = true;
                workers.stop();
            }
            m_lastScope = currentScope();
            workers.setScope(m_lastScope);
            answered = news.tickets;
            workers.answer(answered);
        }
    }
    if (error)
        std::rethrow_exception(error);
    if (!rest.empty())
        rest.insert(rest.end(), pieces.begin(), pieces.end());
    return rest;
}

namespace {
} // namespace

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
        std::vector<Piece> rest;
        if (m_threads > 1)
            rest = searchOnThreads(groups);
        else
            for (size_t i = 0; i < groups.size(); ++i)
                rest.push_back({i, groups[i].first, groups[i].last, m_lastScope});
        for (const Piece &piece : rest) {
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
