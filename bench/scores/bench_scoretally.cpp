// The rule tally of one group through the real server: corvane-spoold serves a
// demo base directory on a private session bus, and every article of the
// group gets its score test. The reference, measured in the same run, is
// TCorvane::TestScore called article by article (a handle of its own and one
// round trip for each read), over the first --reference articles.
//
//   bench_scoretally [--articles N] [--group NAME] [--reference N]
//
// The demo gives comp.lang.c a fifth of the articles: 50,000 make it 10,000.

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/zbCorvane.h"
#include "scores/tallywalk.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption groupOption(QStringLiteral("group"),
                                         QStringLiteral("The group to tally."),
                                         QStringLiteral("NAME"), QStringLiteral("comp.lang.c"));
    const QCommandLineOption referenceOption(
        QStringLiteral("reference"), QStringLiteral("Articles of the one-by-one reference."),
        QStringLiteral("N"), QStringLiteral("1000"));
    const int articles = bench::parseDemoCommandLine(parser, app, {groupOption, referenceOption},
                                                     QStringLiteral("50000"));

    bench::DemoServer server("bench_scoretally", articles);
    if (!server.isUp())
        return 1;
    TCorvane &corvane = server.corvane();
    const QByteArray name = parser.value(groupOption).toUtf8();
    int32_t group = -1;
    for (const TGroupInfo &entry : corvane.Groups) {
        if (entry.Name == name)
            group = entry.Index;
    }
    if (group < 0 || !corvane.ListArticles(group)) {
        std::fprintf(stderr, "bench_scoretally: no group %s\n", name.constData());
        return 1;
    }
    std::vector<int32_t> numbers;
    for (const connection::ArticleItem &article : corvane.Articles)
        numbers.push_back(article.ArtNo);
    const int32_t listed = int32_t(numbers.size());

    scores::ScoreTally tally(corvane.GetScoreList(group));
    QElapsedTimer clock;
    clock.start();
    const bool complete = scores::runScoreTally(corvane, group, numbers, tally, {});
    const double tallySeconds = bench::secondsSince(clock);

    const int32_t reference = std::min(listed, int32_t(parser.value(referenceOption).toInt()));
    clock.restart();
    for (int32_t i = 0; i < reference; ++i) {
        QByteArray explanation;
        corvane.TestScore(group, numbers[size_t(i)], explanation);
    }
    const double referenceSeconds = bench::secondsSince(clock);

    const double tallyRate = bench::perSecond(tally.articles(), tallySeconds);
    const double referenceRate = bench::perSecond(reference, referenceSeconds);
    std::printf("group %s: %d articles, %d distinct explanation lines, %d rules fired for none%s\n",
                name.constData(), listed, int(tally.explanationLines().size()),
                int(tally.unfiredRules().size()), complete ? "" : ", RUN INCOMPLETE");
    std::printf("%-38s %8.3f s %10.0f articles/s\n", "rule tally (one handle, reads ahead)",
                tallySeconds, tallyRate);
    std::printf("%-38s %8.3f s %10.0f articles/s (%d articles)\n", "TestScore one by one (ref.)",
                referenceSeconds, referenceRate, reference);
    std::printf("ratio tally / reference: %.1f\n",
                referenceRate > 0 ? tallyRate / referenceRate : 0);
    std::printf("target 10000 articles in 5 s: %s\n",
                bench::perSecond(10000, 5.0) <= tallyRate ? "met" : "NOT MET");

    return complete && tally.articles() == listed ? 0 : 1;
}
