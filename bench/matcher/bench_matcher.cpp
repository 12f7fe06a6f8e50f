// Throughput of TPerlre::Match over generated articles, as the article
// search uses it (studied, case-insensitive), next to references measured
// in the same run on the same texts:
//   - the literal against memmem (exact case) and a case-folding std::search;
//   - the alternation against QRegularExpression (PCRE2, JIT) and one
//     case-folding std::search pass per alternative.
// Each figure is the best of several rounds; MB are 10^6 bytes of subject.

#include "regex/perlre.h"
#include "samples/articlegen.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

constexpr int ArticleCount = 20000;
constexpr int Rounds = 5;
constexpr int Caseless = 1;

struct Figure
{
    double mbPerSecond = 0;
    int hits = 0;
};

// Best of Rounds passes of `matches` over every article.
Figure measure(const QList<QByteArray> &articles, qint64 bytes,
               const std::function<bool(const QByteArray &)> &matches)
{
    Figure best;
    for (int round = 0; round < Rounds; ++round) {
        int hits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray &a : articles)
            hits += matches(a);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best.mbPerSecond = std::max(best.mbPerSecond, double(bytes) / 1e6 / took.count());
        best.hits = hits;
    }
    return best;
}

bool containsExact(const QByteArray &text, std::string_view needle)
{
    return memmem(text.constData(), size_t(text.size()), needle.data(), needle.size()) != nullptr;
}

bool containsFolded(const QByteArray &text, std::string_view needle)
{
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c; };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [&](char a, char b) { return fold(a) == fold(b); }) != text.end();
}

void report(const char *what, const Figure &f, const Figure &reference)
{
    std::printf("  %-44s %9.1f MB/s  %6d hits  ratio %.2f\n", what, f.mbPerSecond, f.hits,
                f.mbPerSecond / reference.mbPerSecond);
}

} // namespace

int main()
{
    QList<QByteArray> articles;
    articles.reserve(ArticleCount);
    qint64 bytes = 0;
    const auto generationStart = std::chrono::steady_clock::now();
    for (int i = 0; i < ArticleCount; ++i) {
        articles.append(samples::generateArticle(20240601, i, "comp.misc", {.infoHeader = true}));
        bytes += articles.last().size();
    }
    const std::chrono::duration<double> generation =
        std::chrono::steady_clock::now() - generationStart;
    std::printf("%d articles, %.1f MB, %.0f bytes on average, generated at %.1f MB/s\n\n",
                ArticleCount, double(bytes) / 1e6, double(bytes) / ArticleCount,
                double(bytes) / 1e6 / generation.count());

    // The rare word occurs in about 2 % of the bodies, so nearly every
    // article is scanned to its end.
    const QByteArray literal = samples::rareWord().toLower();
    {
        TPerlre re(true, Caseless);
        re.SetPattern(literal);
        const std::string_view needle(literal.constData(), size_t(literal.size()));
        const std::string_view exact(samples::rareWord().constData(),
                                     size_t(samples::rareWord().size()));
        const Figure memmemRef =
            measure(articles, bytes, [&](const QByteArray &a) { return containsExact(a, exact); });
        const Figure foldRef = measure(
            articles, bytes, [&](const QByteArray &a) { return containsFolded(a, needle); });
        const Figure perlre =
            measure(articles, bytes, [&](const QByteArray &a) { return re.Match(a); });
        std::printf("literal \"%s\" (ratios against memmem)\n", literal.constData());
        report("memmem, exact case", memmemRef, memmemRef);
        report("std::search folding ASCII case", foldRef, memmemRef);
        report("TPerlre::Match", perlre, memmemRef);
        std::printf("  TPerlre::Match / std::search folding case: %.2f\n\n",
                    perlre.mbPerSecond / foldRef.mbPerSecond);
    }

    // Three alternatives, each rare or absent, as a user looking for any of
    // several words would type them.
    const QByteArray alternatives[] = {"zorblaxian", "frobnicate", "quota exceeded"};
    const QByteArray alternation = alternatives[0] + '|' + alternatives[1] + '|' + alternatives[2];
    {
        TPerlre re(true, Caseless);
        re.SetPattern(alternation);
        QRegularExpression qre(QString::fromLatin1(alternation),
                               QRegularExpression::CaseInsensitiveOption);
        qre.optimize();
        const Figure qreRef = measure(articles, bytes, [&](const QByteArray &a) {
            return qre.match(QString::fromLatin1(a)).hasMatch();
        });
        const Figure foldRef = measure(articles, bytes, [&](const QByteArray &a) {
            return std::any_of(std::begin(alternatives), std::end(alternatives),
                               [&](const QByteArray &alt) {
                                   return containsFolded(a, {alt.constData(), size_t(alt.size())});
                               });
        });
        const Figure perlre =
            measure(articles, bytes, [&](const QByteArray &a) { return re.Match(a); });
        std::printf("alternation \"%s\" (ratios against QRegularExpression)\n",
                    alternation.constData());
        report("QRegularExpression incl. Latin-1 to UTF-16", qreRef, qreRef);
        report("std::search folding case, per alternative", foldRef, qreRef);
        report("TPerlre::Match", perlre, qreRef);
    }
    return 0;
}
