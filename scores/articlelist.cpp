#include "scores/articlelist.h"

#include "run/connectionprogress.h"
#include "text/textlines.h"

#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>

namespace scores {

void sortArticles(std::vector<connection::ArticleItem> &articles, const QCollator &collator)
{
    QCollator caseless(collator);
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    caseless.setIgnorePunctuation(false);

    // Comparing lines directly would rebuild both keys at every comparison,
    // some 1.7 million times for 100,000 lines.
    // The keys of the C locale compare code points, letter case included,
    // whatever the collator's case setting: there the text is folded first.
    const bool foldCase = caseless.locale().language() == QLocale::C;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(articles.size());
    for (const connection::ArticleItem &item : articles) {
        const QString text = text::displayTextOf(item.Line);
        keys.push_back(caseless.sortKey(foldCase ? text.toCaseFolded() : text));
    }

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

bool listArticles(TCorvane &corvane, int32_t groupIndex, const QCollator &collator,
                  const run::Observer &observer)
{
    const bool listed = corvane.ListArticles(groupIndex, run::progressEventOf(observer));
    sortArticles(corvane.Articles, collator);
    return listed;
}

} // namespace scores
