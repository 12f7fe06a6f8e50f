// Sorting a common word's matches into the order of the match list: 92,000
// lines "group: subject (FROM: ..., DATE: ...)" of generated articles in a
// few groups, as a search over 100,000 articles lists them. Beside the ways
// the list was sorted before, measured in the same run: qstricmp in every
// comparison of a stable sort, and a key per line; and the matches in list
// order as they were (lines, keys, copies) beside MatchList's order, which
// compares the held bytes. After a warm-up they run in turn; the best of the
// rounds counts.
//
//   bench_matchorder [--lines N] [--rounds N]

#include "bench/support/benchbus.h"
#include "samples/articlegen.h"
#include "search/searchmatches.h"
#include "text/caselessorder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>

namespace {

std::vector<search::SearchMatch> generatedMatches(int count)
{
    const QByteArray groups[] = {"comp.misc", "alt.test", "de.comp.os.unix.linux", "rec.arts.books",
                                 "news.software.readers"};
    std::vector<search::SearchMatch> matches;
    matches.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray &group = groups[size_t(i) % std::size(groups)];
        const samples::ArticleFacts facts = samples::articleFacts(20240601, i, group);
        matches.push_back({int32_t(size_t(i) % std::size(groups)), group, i,
                           facts.subject + " (FROM: " + facts.from + ", DATE: " + facts.date + ")",
                           facts.messageId});
    }
    return matches;
}

// The order as the list had it before: qstricmp in every comparison.
std::vector<qsizetype> qstricmpOrder(const QList<QByteArray> &lines)
{
    std::vector<qsizetype> order(size_t(lines.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&lines](qsizetype a, qsizetype b) {
        return qstricmp(lines[a].constData(), lines[b].constData()) < 0;
    });
    return order;
}

// The matches in list order as they were: lines, a key per line, copies.
std::vector<search::SearchMatch> keyedCopies(const std::vector<search::SearchMatch> &matches)
{
    QList<QByteArray> lines;
    for (const search::SearchMatch &match : matches)
        lines << match.line();
    std::vector<search::SearchMatch> sorted;
    sorted.reserve(matches.size());
    for (const qsizetype i : text::caselessOrder(lines))
        sorted.push_back(matches[size_t(i)]);
    return sorted;
}

struct Best
{
    double seconds = 0;
    void add(int round, double s) { seconds = round == 0 ? s : std::min(seconds, s); }
};

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption linesOption(QStringLiteral("lines"),
                                         QStringLiteral("Match lines sorted."), QStringLiteral("N"),
                                         QStringLiteral("92000"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    parser.addOptions({linesOption, roundsOption});
    parser.addHelpOption();
    parser.process(app);
    const int count = std::max(1, parser.value(linesOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    const std::vector<search::SearchMatch> matches = generatedMatches(count);
    QList<QByteArray> lines;
    search::MatchList held;
    for (const search::SearchMatch &match : matches) {
        lines << match.line();
        held.add(match);
    }
    // The warm-up, and the check that the orders agree.
    bool same = qstricmpOrder(lines) == text::caselessOrder(lines);
    const QByteArray loadBefore = bench::loadAverage();
    Best matchesBefore, matchesHeld, sortBefore, sortKeyed;
    for (int round = 0; round < rounds; ++round) {
        std::vector<search::SearchMatch> before;
        std::vector<uint32_t> after;
        matchesBefore.add(round, secondsOf([&] { before = keyedCopies(matches); }));
        matchesHeld.add(round, secondsOf([&] { after = held.listOrder(); }));
        sortBefore.add(round, secondsOf([&] { qstricmpOrder(lines); }));
        sortKeyed.add(round, secondsOf([&] { text::caselessOrder(lines); }));
        same &= std::equal(
            before.begin(), before.end(), after.begin(), after.end(),
            [](const search::SearchMatch &a, uint32_t b) { return a.artNo == int32_t(b); });
    }
    const QByteArray loadAfter = bench::loadAverage();

    std::printf("%d match lines in list order, best of %d\n", count, rounds);
    std::printf("%-52s %8.3f s\n", "sort, qstricmp in every comparison (before)",
                sortBefore.seconds);
    std::printf("%-52s %8.3f s  ratio %.2f\n", "sort, text::caselessOrder (a key per line)",
                sortKeyed.seconds, sortKeyed.seconds / sortBefore.seconds);
    std::printf("%-52s %8.3f s\n", "matches in list order before (lines, keys, copies)",
                matchesBefore.seconds);
    std::printf("%-52s %8.3f s  ratio %.2f\n", "MatchList::listOrder now (no keys)",
                matchesHeld.seconds, matchesHeld.seconds / matchesBefore.seconds);
    std::printf("the same order: %s\n", same ? "yes" : "NO");
    std::printf("load average before: %s, after: %s\n", loadBefore.constData(),
                loadAfter.constData());
    return same ? 0 : 1;
}
