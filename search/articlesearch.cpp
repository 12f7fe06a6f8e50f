#include "search/articlesearch.h"

#include "text/zbStr.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace search {

namespace {

// Reports the counts once more when a walk ends, by any path, so the status
// shown is that of the last article searched.
class FinalProgress
{
public:
    explicit FinalProgress(std::function<void()> Report) : m_report(std::move(Report)) {}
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

SearchScope searchScopeOf(int ItemIndex)
{
    switch (ItemIndex) {
    case int(SearchScope::HeaderOnly):
        return SearchScope::HeaderOnly;
    case int(SearchScope::BodyOnly):
        return SearchScope::BodyOnly;
    default:
        return SearchScope::HeaderAndBody;
    }
}

QByteArray scopedText(const QByteArray &Text, SearchScope Scope)
{
    if (Scope == SearchScope::HeaderAndBody)
        return QByteArray::fromRawData(Text.constData(), Text.size());
    const qsizetype headerLength = std::max<qsizetype>(connection::headerEnd(Text), 0);
    if (Scope == SearchScope::HeaderOnly)
        return QByteArray::fromRawData(Text.constData(), headerLength);
    return QByteArray::fromRawData(Text.constData() + headerLength, Text.size() - headerLength);
}

QList<text::TextHit> findHits(TPerlre &Matcher, const QByteArray &Text, SearchScope Scope,
                              int MaxHits)
{
    const QByteArray part = scopedText(Text, Scope);
    const qsizetype offset = part.constData() - Text.constData();
    QList<text::TextHit> hits;
    Matcher.SetSubject(part);
    while (hits.size() < MaxHits && Matcher.FindNext()) {
        const qsizetype start = Matcher.matchStart();
        const qsizetype length = Matcher.matchEnd() - start;
        if (length <= 0)
            break;
        hits.append({offset + start, length});
    }
    Matcher.SetSubject({}); // the matcher keeps no view of Text
    return hits;
}

ArticleSearch::ArticleSearch(TCorvane &Corvane, const QByteArray &Pattern,
                             SearchCallbacks Callbacks)
    : m_corvane(Corvane), m_callbacks(std::move(Callbacks)), m_matcher(true, MatcherOptions)
{
    m_clock.start();
    m_matcher.SetPattern(Pattern);
    m_pattern = Pattern;
}

void ArticleSearch::Run(const std::vector<int32_t> &GroupIndexes, const run::Observer &observer)
{
    if (LimitReached())
        return;
    m_observer = &observer;
    const auto unobserved = qScopeGuard([this] { m_observer = nullptr; });
    const std::vector<Group> groups = readTotal(GroupIndexes);
    FinalProgress final([this] { reportProgress(); });
    try {
        for (const Group &group : groups) {
            searchGroup(group);
            if (m_stopped || LimitReached())
                break;
        }
    } catch (...) {
        // A walk that an error ended is an aborted search, not one still
        // running: the final text says so.
        m_stopped = true;
        throw;
    }
}

std::vector<ArticleSearch::Group> ArticleSearch::readTotal(const std::vector<int32_t> &GroupIndexes)
{
    std::vector<Group> groups;
    m_total = 0;
    for (const int32_t index : GroupIndexes) {
        // A group that cannot be read keeps the values it had.
        m_corvane.ReadGroupStats(index, false);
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
    return m_callbacks.Scope ? m_callbacks.Scope() : SearchScope::HeaderAndBody;
}

void ArticleSearch::searchGroup(const Group &Target)
{
    TCorvane::GroupHandle group(m_corvane, Target.Name);
    if (!group.isOpen())
        return;
    // The server is told the scope, so that it may pass over what cannot
    // match there and send no more of each article than the scope reads:
    // the scope of the last article searched, or the whole text, which
    // covers every scope. The scope is still read anew for every article;
    // one the stream does not cover starts the rest of the group anew with it.
    SearchScope streamScope = m_lastScope;
    std::optional<SearchScope> carried; // read for the article the walk starts at
    int64_t from = Target.First;
    while (from <= Target.Last) {
        int64_t restartAt = -1;
        const bool complete = m_corvane.WalkSearch(
            group.handle(), int32_t(from), Target.Last, m_pattern, streamScope,
            [&](int32_t artNo, const QByteArray &text, bool held) {
                const SearchScope scope =
                    carried ? *std::exchange(carried, std::nullopt) : currentScope();
                if (streamScope != SearchScope::HeaderAndBody && scope != streamScope) {
                    restartAt = artNo;
                    carried = scope;
                    return false;
                }
                return visit(Target.Index, Target.Name, artNo, text, held, scope);
            },
            [this](int64_t count) { return passOver(count); });
        if (complete || restartAt < 0)
            break;
        from = restartAt;
        streamScope = *carried;
    }
    group.close();
}

bool ArticleSearch::passOver(int64_t Count)
{
    // Numbers passed over count as searched, as the numbers of a full walk do.
    const int64_t before = m_processed;
    m_processed += Count;
    m_completed = std::min(m_total, m_completed + Count);
    return yieldIfDue(before);
}

bool ArticleSearch::yieldIfDue(int64_t Before)
{
    if (m_processed / YieldEvery == Before / YieldEvery)
        return true;
    reportProgress();
    m_observer->yield();
    if (m_observer->stopRequested())
        m_stopped = true;
    return !m_stopped;
}

bool ArticleSearch::visit(int32_t GroupIndex, const QByteArray &Group, int32_t ArtNo,
                          const QByteArray &Text, bool Held, SearchScope scope)
{
    m_lastScope = scope;
    // A number that holds no article is no match, even for a pattern that
    // matches the empty text.
    if (Held && m_matcher.Match(scopedText(Text, scope))) {
        ++m_matches;
        if (m_callbacks.OnMatch) {
            const QByteArray header = TCorvane::ExtractHeader(Text);
            m_callbacks.OnMatch({GroupIndex, Group, ArtNo, TCorvane::ArticleSummary(header),
                                 TCorvane::GetHeaderField(header, "message-id")});
        }
    }
    // The shown count stops at the total when the numbering has gaps; the
    // yields count the articles themselves, so a stop keeps working.
    if (m_completed < m_total)
        ++m_completed;
    const int64_t before = m_processed++;
    if (LimitReached())
        return false;
    return yieldIfDue(before);
}

void ArticleSearch::reportProgress()
{
    m_observer->progress(StatusText(), m_completed, m_total);
}

QByteArray ArticleSearch::StatusText() const
{
    if (m_processed == 0)
        return {};
    return "Searched " + QByteArray::number(m_completed) + " of " + QByteArray::number(m_total) +
           " articles, " + QByteArray::number(m_matches) + " match(es)";
}

QByteArray ArticleSearch::FinalText() const
{
    return (m_stopped ? "ABORTED! " : "DONE! ") + StatusText() + " (" +
           FormatNumber(0, 1, ElapsedSeconds()) + " seconds)";
}

double ArticleSearch::ElapsedSeconds() const
{
    return m_clock.nsecsElapsed() / 1e9;
}

} // namespace search
