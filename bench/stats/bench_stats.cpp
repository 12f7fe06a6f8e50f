// A detailed statistics run through the real server: corvane-spoold serves a
// generated base directory on a private session bus and TCorvane::ReadAllStats
// measures every article, through the server's stream of sizes and, for
// comparison, through its stream of whole texts (as with a server that
// streams no sizes) and by pipelined NewsArtText calls (as with a server that
// offers no stream). The references, measured in the same run over the same
// files: `find -printf '%s'` and `du -sb`, which ask the file system for the
// sizes, and `grep -rliP x`, which reads the files (the goals: the run of
// sizes takes at most 0.3 times grep's time, 1.2 times find's and 0.5 times
// du's). The run of sizes, find, du and grep take turns, one warm-up round
// and then --rounds rounds, and each is given its best round.
//
//   bench_stats [--articles N] [--rounds N] [--blocking N] [--report-groups N]
//
// (--articles 200000 for a large spool.) Prints seconds and articles per
// second of each, the ratios, the machine's load before and after, and a
// blocking walk of up to --blocking article numbers (one round trip per
// article).
// First it times building the detailed report and the CSV lines of
// --report-groups groups against the 0.1 s they may take, and against writing
// the same figures as plain decimals (no grouping, no columns).

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/streamreader.h"
#include "connection/zbCorvane.h"
#include "stats/statsreport.h"
#include "tests/support/scripteddispatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

struct DiskPass
{
    qint64 articles = 0;
    qint64 bytes = 0;
    double seconds = 0;
};

// Reads every article file of the base directory's newsgroups.
DiskPass readAllFromDisk(const QString &base)
{
    DiskPass pass;
    QElapsedTimer clock;
    clock.start();
    const QDir groups(base + QStringLiteral("/groups"));
    for (const QString &name : groups.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("news.out"))
            continue;
        const QDir dir(groups.filePath(name));
        for (const QString &file : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            pass.bytes += f.readAll().size();
            ++pass.articles;
        }
    }
    pass.seconds = bench::secondsSince(clock);
    return pass;
}

// A connection object holding the figures of a detailed run over `groups`
// groups of varied size, as a large server leaves them.
std::unique_ptr<TCorvane> syntheticRun(int groups)
{
    auto corvane = TCorvane::Create([] {
        auto server = std::make_unique<platform::ScriptedDispatch>();
        for (const char *method : {"ControlGetPath", "ControlGetVersion", "ControlGetInfo"})
            server->answer(QString::fromLatin1(method), "Corvane benchmark server");
        return server;
    });
    for (int i = 0; i < groups; ++i) {
        TGroupInfo group;
        group.Index = i;
        group.Name = "bench.group." + QByteArray::number(i) + ".discussion";
        group.ArticleCount = 1 + (i * 7919) % 20000;
        group.BytesMin = 300 + i % 200;
        group.BytesMax = 50000 + i * 13;
        group.BytesAvg = 2000 + i % 1000;
        group.Bytes = int64_t(group.ArticleCount) * group.BytesAvg;
        corvane->ArticlesTotal += group.ArticleCount;
        corvane->BytesTotal += group.Bytes;
        corvane->Groups.push_back(group);
    }
    corvane->GroupCount = groups;
    for (TGroupInfo &group : corvane->Groups) {
        group.ArticlesPercent = 100.0L * group.ArticleCount / corvane->ArticlesTotal;
        group.BytesPercent = 100.0L * group.Bytes / corvane->BytesTotal;
    }
    corvane->ArticlesAvg = corvane->ArticlesTotal / groups;
    corvane->BytesAvg = corvane->BytesTotal / groups;
    return corvane;
}

// Times the report and CSV lines of a detailed run; the best of some rounds.
void benchReport(int groups)
{
    const auto corvane = syntheticRun(groups);
    const text::RegionalSettings settings = text::RegionalSettings::fromSystem();
    const QDateTime now = QDateTime::currentDateTime();
    constexpr int Rounds = 20;
    double best = 1e9;
    double reference = 1e9;
    qsizetype lines = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QList<QByteArray> report = stats::reportLines(*corvane, true, 1.5, settings, now);
        const QList<QByteArray> csv = stats::reportCsv(*corvane, settings, now);
        best = std::min(best, bench::secondsSince(clock));
        lines = report.size() + csv.size();

        // The same figures as bare decimals, one line per figure.
        clock.restart();
        QList<QByteArray> plain;
        plain.reserve(lines);
        for (const TGroupInfo &group : corvane->Groups) {
            for (int64_t value : {int64_t(group.ArticleCount), group.Bytes, int64_t(group.BytesMin),
                                  int64_t(group.BytesMax), int64_t(group.BytesAvg)})
                plain << QByteArray::number(value) << QByteArray::number(value);
            plain << QByteArray::number(double(group.ArticlesPercent), 'f', 1)
                  << QByteArray::number(double(group.BytesPercent), 'f', 2);
        }
        reference = std::min(reference, bench::secondsSince(clock));
    }
    std::printf("report + CSV of %d groups (%lld lines): %.4f s, best of %d; budget 0.1 s, "
                "ratio budget / time %.1f\n",
                groups, static_cast<long long>(lines), best, Rounds, 0.1 / best);
    std::printf("the same figures as plain decimals: %.4f s; ratio report / plain %.1f\n",
                reference, reference > 0 ? best / reference : 0);
    std::fflush(stdout);
}

// A run of a reference command: seconds (-1 when it failed) and CPU seconds.
struct CommandRun
{
    double seconds = -1;
    double cpu = 0;
    // Keeps the faster of the two runs.
    void keepBest(const CommandRun &run)
    {
        if (run.seconds > 0 && (seconds < 0 || run.seconds < seconds))
            *this = run;
    }
};

CommandRun runCommand(const QString &program, const QStringList &arguments)
{
    QProcess command;
    command.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = bench::childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    command.start(program, arguments);
    if (!command.waitForFinished(600000) || command.exitStatus() != QProcess::NormalExit)
        return {};
    return {bench::secondsSince(clock), bench::childrenCpuSeconds() - cpuBefore};
}

CommandRun grepRun(const QString &base)
{
    return runCommand(QStringLiteral("grep"), {QStringLiteral("-rliP"), QStringLiteral("x"),
                                               base + QStringLiteral("/groups")});
}

CommandRun duRun(const QString &base)
{
    return runCommand(QStringLiteral("du"),
                      {QStringLiteral("-sb"), base + QStringLiteral("/groups")});
}

CommandRun findRun(const QString &base)
{
    return runCommand(QStringLiteral("find"),
                      {base + QStringLiteral("/groups"), QStringLiteral("-type"),
                       QStringLiteral("f"), QStringLiteral("-printf"), QStringLiteral("%s\n")});
}

struct StatsRun
{
    bool complete = false;
    qint64 articles = 0;
    qint64 bytes = 0;
    double seconds = 0;
    double clientCpu = 0;
    double serverCpu = 0;
};

StatsRun detailedStats(TCorvane &corvane, qint64 serverPid)
{
    StatsRun run;
    const double clientBefore = bench::ownCpuSeconds();
    const double serverBefore = bench::cpuSecondsOf(serverPid);
    QElapsedTimer clock;
    clock.start();
    run.complete = corvane.ReadAllStats(true);
    run.seconds = bench::secondsSince(clock);
    run.clientCpu = bench::ownCpuSeconds() - clientBefore;
    run.serverCpu = bench::cpuSecondsOf(serverPid) - serverBefore;
    run.articles = corvane.ArticlesTotal;
    run.bytes = corvane.BytesTotal;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption blockingOption(QStringLiteral("blocking"),
                                            QStringLiteral("Article numbers of the blocking walk."),
                                            QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption reportOption(QStringLiteral("report-groups"),
                                          QStringLiteral("Groups of the timed report."),
                                          QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const int articles = bench::parseDemoCommandLine(
        parser, app, {blockingOption, reportOption, roundsOption}, QStringLiteral("100000"));
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int blocking = parser.value(blockingOption).toInt();
    benchReport(std::max(1, parser.value(reportOption).toInt()));

    // Without the search index: a server builds it for a fresh spool, which
    // would share the machine with the measurement, and statistics do not
    // use it.
    bench::DemoServer server("bench_stats", articles, {QStringLiteral("--no-index")});
    if (!server.isUp())
        return 1;
    const QString base = server.base();
    TCorvane &corvane = server.corvane();
    auto callByCall =
        server.connectHiding({connection::kTextStreamMethod, connection::kPartStreamMethod,
                              connection::kSearchStreamMethod});
    auto textStream =
        server.connectHiding({connection::kPartStreamMethod, connection::kSearchStreamMethod});
    if (!callByCall || !textStream)
        return 1;

    const QByteArray loadBefore = bench::loadAverage();
    readAllFromDisk(base); // everybody reads from a warm cache
    // The sizes, find and grep take turns, a warm-up round and then
    // `rounds`, and each is given its best round: the load of a shared
    // machine comes and goes.
    StatsRun streamed;
    CommandRun grepBest;
    CommandRun findBest;
    CommandRun duBest;
    for (int round = 0; round <= rounds; ++round) {
        const bool counted = round > 0;
        const CommandRun find = findRun(base);
        const CommandRun du = duRun(base);
        const CommandRun grep = grepRun(base);
        const StatsRun run = detailedStats(corvane, server.processId());
        if (!counted && run.complete)
            continue;
        findBest.keepBest(find);
        duBest.keepBest(du);
        grepBest.keepBest(grep);
        if (round <= 1 || !run.complete || run.seconds < streamed.seconds)
            streamed = run;
        if (!run.complete)
            break;
    }
    const DiskPass disk = readAllFromDisk(base);
    const StatsRun texts = detailedStats(*textStream, server.processId());
    const StatsRun pipelined = detailedStats(*callByCall, server.processId());
    const QByteArray loadAfter = bench::loadAverage();

    // One round trip per article, as a walk without pipelining pays it.
    qint64 walked = 0;
    QElapsedTimer clock;
    clock.start();
    for (const TGroupInfo &group : corvane.Groups) {
        if (walked >= blocking || group.ArticleCount <= 0)
            continue;
        const int32_t handle = corvane.OpenGroup(group.Name);
        for (int32_t n = group.ArtNoMin; n <= group.ArtNoMax && walked < blocking; ++n, ++walked)
            corvane.ArtText(handle, n);
        corvane.CloseGroup(handle);
    }
    const double blockingSeconds = bench::secondsSince(clock);

    const bool agree = streamed.complete && pipelined.complete && texts.complete &&
                       streamed.articles == disk.articles && streamed.bytes == disk.bytes &&
                       texts.articles == disk.articles && texts.bytes == disk.bytes &&
                       pipelined.articles == disk.articles && pipelined.bytes == disk.bytes;
    std::printf("groups %d, articles %lld, bytes %lld (on disk: %lld articles, %lld bytes)%s\n",
                corvane.GroupCount, streamed.articles, streamed.bytes, disk.articles, disk.bytes,
                agree ? "" : ", RUNS DISAGREE OR INCOMPLETE");
    std::printf("load average before: %s, after: %s (%d cores)\n", loadBefore.constData(),
                loadAfter.constData(), QThread::idealThreadCount());
    const auto line = [](const char *name, double seconds, qint64 count) {
        std::printf("%-46s %9.3f s %12.0f articles/s\n", name, seconds,
                    bench::perSecond(count, seconds));
    };
    std::printf("best of %d rounds after a warm-up:\n", rounds);
    line("detailed ReadAllStats, stream of sizes", streamed.seconds, streamed.articles);
    if (findBest.seconds > 0)
        line("find -type f -printf '%s\\n'", findBest.seconds, disk.articles);
    if (duBest.seconds > 0)
        line("du -sb", duBest.seconds, disk.articles);
    if (grepBest.seconds > 0)
        line("grep -rliP x", grepBest.seconds, disk.articles);
    std::printf("once:\n");
    line("detailed ReadAllStats, stream of texts", texts.seconds, texts.articles);
    line("detailed ReadAllStats, pipelined calls", pipelined.seconds, pipelined.articles);
    line("reading the files", disk.seconds, disk.articles);
    if (walked > 0)
        line("blocking walk, one call each", blockingSeconds, walked);
    const auto cpu = [](const char *name, const StatsRun &run) {
        std::printf("CPU per article, %s: client %.2f us, server %.2f us\n", name,
                    run.clientCpu / double(run.articles) * 1e6,
                    run.serverCpu / double(run.articles) * 1e6);
    };
    cpu("stream of sizes", streamed);
    cpu("stream of texts", texts);
    cpu("pipelined calls", pipelined);
    std::printf("CPU per article, find: %.2f us, grep: %.2f us\n",
                findBest.cpu / double(disk.articles) * 1e6,
                grepBest.cpu / double(disk.articles) * 1e6);
    const auto goal = [&streamed](const char *reference, const CommandRun &run, double limit) {
        if (run.seconds <= 0)
            return;
        const double ratio = streamed.seconds / run.seconds;
        std::printf("ratio sizes / %s: %.2f (goal at most %.1f: %s)\n", reference, ratio, limit,
                    ratio <= limit ? "met" : "NOT MET");
    };
    goal("grep", grepBest, 0.3);
    goal("find", findBest, 1.2);
    goal("du -sb", duBest, 0.5);
    if (grepBest.seconds > 0)
        std::printf("ratio texts / grep: %.2f, pipelined calls / grep: %.2f\n",
                    texts.seconds / grepBest.seconds, pipelined.seconds / grepBest.seconds);
    std::printf("ratio texts / sizes: %.2f, pipelined calls / sizes: %.2f\n",
                texts.seconds / streamed.seconds, pipelined.seconds / streamed.seconds);

    return agree ? 0 : 1;
}
