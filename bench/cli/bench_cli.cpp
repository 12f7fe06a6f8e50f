// zedora-cli search through the real server beside grep on the same files:
// corvane-spoold serves a generated base directory on a private session bus;
// in the same run the command searches every group, the search unit does the
// same walk in this process (the Search page's engine), and `grep -rliP`
// reads the article files straight from disk.
//
//   bench_cli [--articles N] [--pattern REGEX] [--rounds N]
//
// Prints the seconds of each (the best of the rounds), articles per second,
// the number of matching articles each found and the ratios.

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/zbCorvane.h"
#include "search/articlesearch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

struct Timing
{
    double seconds = 0;
    qint64 found = 0; // matching articles
    bool ok = false;
};

// A program's run: its seconds and the lines it printed.
Timing timeProgram(const QString &program, const QStringList &arguments, int okExitCode)
{
    const bench::ProgramRun run = bench::runProgram(program, arguments, okExitCode);
    return {run.seconds, run.lines, run.ok};
}

Timing best(int rounds, const std::function<Timing()> &measure)
{
    Timing fastest;
    for (int i = 0; i < rounds; ++i) {
        const Timing timing = measure();
        if (!timing.ok)
            return timing;
        if (i == 0 || timing.seconds < fastest.seconds)
            fastest = timing;
    }
    return fastest;
}

void print(const char *what, const Timing &timing, qint64 articles)
{
    std::printf("%-40s %8.3f s %10.0f articles/s %7lld matching\n", what, timing.seconds,
                bench::perSecond(articles, timing.seconds), static_cast<long long>(timing.found));
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption patternOption(QStringLiteral("pattern"),
                                           QStringLiteral("The regular expression."),
                                           QStringLiteral("REGEX"), QStringLiteral("zorblaxian"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const int articles = bench::parseDemoCommandLine(parser, app, {patternOption, roundsOption},
                                                     QStringLiteral("100000"));
    const QString pattern = parser.value(patternOption);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    bench::DemoServer server("bench_cli", articles);
    if (!server.isUp())
        return 1;
    TCorvane &corvane = server.corvane();
    const QString base = server.base();

    // grep: the article files by name, case-insensitive Perl pattern. The
    // first run also warms the page cache for everybody.
    const QStringList grepArguments{QStringLiteral("-rliP"), pattern,
                                    base + QStringLiteral("/groups")};
    timeProgram(QStringLiteral("grep"), grepArguments, 0);
    const Timing grep =
        best(rounds, [&] { return timeProgram(QStringLiteral("grep"), grepArguments, 0); });

    const Timing command = best(rounds, [&] {
        return timeProgram(QStringLiteral(ZEDORA_CLI),
                           {QStringLiteral("search"), QStringLiteral("--all-groups"),
                            QStringLiteral("--format"), QStringLiteral("ids"),
                            QStringLiteral("--quiet"), pattern},
                           0);
    });

    // The Search page's engine in this process, over the same groups.
    const Timing engine = best(rounds, [&] {
        Timing timing;
        QElapsedTimer clock;
        clock.start();
        corvane.LoadGroups();
        std::vector<int32_t> all;
        for (const TGroupInfo &group : corvane.Groups)
            all.push_back(group.Index);
        search::SearchCallbacks callbacks;
        callbacks.onMatch = [&timing](const search::SearchMatch &) { ++timing.found; };
        search::ArticleSearch search(corvane, pattern.toLocal8Bit(), callbacks);
        search.run(all);
        timing.seconds = bench::secondsSince(clock);
        timing.ok = true;
        return timing;
    });

    corvane.LoadGroups();
    corvane.ReadAllStats(false);
    const qint64 total = corvane.ArticlesTotal;
    std::printf("%lld articles in %d groups, pattern \"%s\", best of %d\n",
                static_cast<long long>(total), corvane.GroupCount, qPrintable(pattern), rounds);
    print("grep -rliP (files on disk)", grep, total);
    print("search unit in process (page's engine)", engine, total);
    print("zedora-cli search (whole command)", command, total);
    if (command.seconds > 0 && engine.seconds > 0) {
        std::printf("ratio zedora-cli / grep:   %.2f (time)\n", command.seconds / grep.seconds);
        std::printf("ratio zedora-cli / engine: %.2f (time)\n", command.seconds / engine.seconds);
    }

    const bool same = grep.found == command.found && command.found == engine.found;
    if (!same)
        std::printf("the three found different numbers of matching articles\n");
    return grep.ok && command.ok && engine.ok ? 0 : 1;
}
