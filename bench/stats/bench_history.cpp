// Keeping a statistics run in a full history: 360 daily runs (what the
// thinning keeps of a year, and more than any steady job leaves) of GROUPS newsgroups
// (default 2,000). Measured: appendRun (lock, read, parse, write the new file,
// rename), readHistory alone, and the growth since the run before; beside
// them, in the same rounds, the references `cp` of the history file (a plain
// read and write of the same bytes) and `wc -l` (a plain read). Interleaved
// rounds after a warm-up; each figure is the best of 3.
//   bench_history [GROUPS]

#include "bench/support/benchbus.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

void runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
}

stats::RunRecord runOf(qint64 time, int groups)
{
    stats::RunRecord run;
    run.time = time;
    run.detailed = time % 7 == 0;
    for (int g = 0; g < groups; ++g) {
        const qint64 articles = 1000 + g * 13 + time / 86400;
        run.groups << stats::GroupRecord{"comp.example.group" + QByteArray::number(g), articles,
                                         time / 86400, articles + time / 86400,
                                         run.detailed ? articles * 2800 : -1};
    }
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int groups = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir dir;
    const QByteArray server = "/srv/corvane/";
    const QString path = stats::historyFileFor(dir.path(), server);
    const qint64 day = 86400;
    qint64 time = 1700000000;
    constexpr int Runs = 360;
    for (int i = 0; i < Runs; ++i, time += day)
        stats::appendRun(path, server, runOf(time, groups));
    const qint64 bytes = QFileInfo(path).size();
    const QString copy = dir.filePath(QStringLiteral("copy"));
    const stats::RunRecord next = runOf(time, groups);

    enum Figure
    {
        Append,
        Read,
        Growth,
        Copy,
        Count,
        Figures
    };
    const char *names[Figures] = {"appendRun (keep a run)", "readHistory", "growth since last",
                                  "cp of the file (reference)", "wc -l (reference)"};
    double best[Figures];
    std::fill(std::begin(best), std::end(best), 1e9);
    for (int round = 0; round <= 3; ++round) { // round 0 warms up
        double took[Figures];
        took[Append] = bench::secondsOf([&] { stats::appendRun(path, server, next); });
        QList<stats::RunRecord> runs;
        took[Read] = bench::secondsOf([&] { runs = stats::readHistory(path, server).runs; });
        took[Growth] = bench::secondsOf([&] {
            const stats::Growth growth = stats::growthBetween(runs[runs.size() - 2], runs.last());
            if (stats::rankGrowth(growth, false).size() != groups)
                std::fprintf(stderr, "growth lost a group\n");
        });
        took[Copy] = bench::secondsOf([&] { runTool(QStringLiteral("cp"), {path, copy}); });
        took[Count] = bench::secondsOf([&] {
            runTool(QStringLiteral("wc"), {QStringLiteral("-l"), path});
        });
        if (round > 0) {
            for (int f = 0; f < Figures; ++f)
                best[f] = std::min(best[f], took[f]);
        }
    }
    std::printf("history of %d runs x %d groups: %.1f MB (load %s)\n", Runs, groups,
                double(bytes) / 1e6, bench::loadAverage().constData());
    for (int f = 0; f < Figures; ++f)
        std::printf("%-28s %8.3f s  %5.2fx cp\n", names[f], best[f], best[f] / best[Copy]);
    return 0;
}
