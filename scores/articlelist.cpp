#include "scores/articlelist.h"

#include "connection/partwalk.h"
#include "run/connectionprogress.h"
#include "run/walkthreads.h"
#include "text/textlines.h"

#include <QCollatorSortKey>

#include <algorithm>
#include <iterator>
#include <map>
#include <numeric>
#include <utility>

namespace scores {

namespace {

// A part of a list is at least this many numbers: each costs a stream's
// set-up, a call to the server.
constexpr int64_t kMinPartNumbers = 1000;

// A list's sort keys: case-insensitive in the collator's locale (its own case
// setting is ignored), built once per line, as comparing lines directly would
// rebuild both keys at every comparison, some 1.7 million times for 100,000
// lines. A collator is used by one thread: each thread makes its own.
class SortKeys
{
public:
    explicit SortKeys(const QCollator &collator) : m_collator(collator.locale())
    {
        m_collator.setNumericMode(collator.numericMode());
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        m_collator.setIgnorePunctuation(false);
        // The keys of the C locale compare code points, letter case included,
        // whatever the collator's case setting: there the text is folded first.
        m_foldCase = m_collator.locale().language() == QLocale::C;
    }

    QCollatorSortKey keyOf(const QByteArray &line) const
    {
        const QString text = text::displayTextOf(line);
        return m_collator.sortKey(m_foldCase ? text.toCaseFolded() : text);
    }

private:
    QCollator m_collator;
    bool m_foldCase = false;
};

// Sorts `articles` by `keys`, one key per line in the same order.
void sortByKeys(std::vector<connection::ArticleItem> &articles,
                const std::vector<QCollatorSortKey> &keys)
{
    std::vector<size_t> order(articles.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });

    std::vector<connection::ArticleItem> sorted;
    sorted.reserve(articles.size());
    for (size_t i : order)
        sorted.push_back(std::move(articles[i]));
    articles = std::move(sorted);
}

// Lines of a list with their sort keys, in the order read.
struct KeyedLines
{
    std::vector<connection::ArticleItem> items;
    std::vector<QCollatorSortKey> keys;

    void add(const SortKeys &sortKeys, int32_t artNo, const QByteArray &header)
    {
        items.push_back({TCorvane::ArticleSummary(TCorvane::ExtractHeader(header)), artNo});
        keys.push_back(sortKeys.keyOf(items.back().Line));
    }
    void append(KeyedLines &&more)
    {
        std::move(more.items.begin(), more.items.end(), std::back_inserter(items));
        std::move(more.keys.begin(), more.keys.end(), std::back_inserter(keys));
    }
};

// What the threads of a list handed in, each part's lines under its first
// number, so that the parts join in walk order.
using PartLines = std::map<int64_t, KeyedLines>;

class ListReader : public connection::PartReader
{
public:
    ListReader(const QCollator &collator, PartLines &handedIn)
        : m_keys(collator), m_handedIn(handedIn)
    {
    }

    void read(connection::PartTask &task, const std::function<bool(int64_t count)> &walked,
              const std::function<bool(int64_t count)> &passedOver) override
    {
        m_part = task.part.first;
        task.stream->run(
            [&](const connection::ArticleRecord &record) {
                // An empty text is no line, as on one thread.
                if (!record.text.isEmpty())
                    m_read.add(m_keys, record.artNo, record.text);
                return walked(1);
            },
            passedOver);
    }

    void handIn() override { m_handedIn[m_part].append(std::exchange(m_read, {})); }

private:
    SortKeys m_keys;
    PartLines &m_handedIn;
    int64_t m_part = 0;
    KeyedLines m_read; // not handed in
};

bool listOnThreads(TCorvane &corvane, int32_t groupIndex, const QCollator &collator,
                   const run::Observer &observer, int threads)
{
    corvane.Articles.clear();
    if (groupIndex < 0 || size_t(groupIndex) >= corvane.Groups.size())
        return false;
    // The range and the progress total are taken once: articles that arrive
    // during the walk are not listed.
    if (!corvane.ReadGroupStats(groupIndex, false))
        return false;
    const TGroupInfo &group = corvane.Groups[size_t(groupIndex)];
    const int32_t total = group.ArticleCount;
    const std::vector<connection::WalkGroup> ranges{{group.Name, group.ArtNoMin, group.ArtNoMax}};

    PartLines handedIn; // under the walk's lock
    PartLines parts;    // taken, on this thread
    int64_t listed = 0;
    QByteArray lastLine;
    const auto take = [&] {
        for (auto &[first, lines] : handedIn) {
            if (!lines.items.empty())
                lastLine = lines.items.back().Line;
            listed += int64_t(lines.items.size());
            parts[first].append(std::move(lines));
        }
        handedIn.clear();
    };
    connection::PartWalk walk(corvane, ranges, threads, ListYieldEvery,
                              {.makeReader = [&]() -> std::unique_ptr<connection::PartReader> {
                                   return std::make_unique<ListReader>(collator, handedIn);
                               },
                               .open =
                                   [&corvane](const connection::WalkPart &part, int32_t handle) {
                                       return corvane.OpenPartWalk(handle, int32_t(part.first),
                                                                   int32_t(part.last),
                                                                   streamformat::HeaderPart);
                                   },
                               .takeNews = take,
                               .received = {},
                               .answer =
                                   [&] {
                                       observer.progress(lastLine, listed, total);
                                       observer.yield();
                                       return !observer.stopRequested();
                                   }});
    // Parts of a few streams' worth of set-up at least.
    const std::vector<connection::WalkPart> rest =
        walk.run(connection::cutParts(ranges, threads, 0, kMinPartNumbers));
    if (!rest.empty()) {
        // No stream: the rest is read on this thread, by calls.
        const SortKeys keys(collator);
        const TCorvane::GroupHandle open(corvane, group.Name);
        if (open.isOpen()) {
            for (const connection::WalkPart &part : rest)
                corvane.WalkArticleHeaders(open.handle(), int32_t(part.first), int32_t(part.last),
                                           [&](int32_t artNo, const QByteArray &text, bool) {
                                               if (!text.isEmpty())
                                                   parts[part.first].add(keys, artNo, text);
                                               return true;
                                           });
        }
    }
    KeyedLines all;
    for (auto &[first, lines] : parts)
        all.append(std::move(lines));
    if (!all.items.empty())
        observer.progress(all.items.back().Line, int64_t(all.items.size()), total);
    sortByKeys(all.items, all.keys);
    corvane.Articles = std::move(all.items);
    return true;
}

} // namespace

void sortArticles(std::vector<connection::ArticleItem> &articles, const QCollator &collator)
{
    const SortKeys sortKeys(collator);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(articles.size());
    for (const connection::ArticleItem &item : articles)
        keys.push_back(sortKeys.keyOf(item.Line));
    sortByKeys(articles, keys);
}

bool listArticles(TCorvane &corvane, int32_t groupIndex, const QCollator &collator,
                  const run::Observer &observer, int threads)
{
    threads = std::clamp(threads, 1, run::kMaxWalkThreads);
    if (threads > 1)
        return listOnThreads(corvane, groupIndex, collator, observer, threads);
    const bool listed = corvane.ListArticles(groupIndex, run::progressEventOf(observer));
    sortArticles(corvane.Articles, collator);
    return listed;
}

} // namespace scores
