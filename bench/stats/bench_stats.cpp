// A detailed statistics run through the real server: corvane-spoold serves a
// generated base directory on a private session bus and TCorvane::ReadAllStats
// measures every article. The floor is reading the same article files straight
// from disk in the same run.
//
//   bench_stats [--articles N] [--blocking N] [--report-groups N]
//
// Prints articles per second for both, their ratio, and a blocking walk of up
// to --blocking article numbers (one round trip per article) for comparison.
// First it times building the detailed report and the CSV lines of
// --report-groups groups against the 0.1 s they may take, and against writing
// the same figures as plain decimals (no grouping, no columns).

#include "benchbus.h"
#include "dbusdispatch.h"
#include "scripteddispatch.h"
#include "statsreport.h"
#include "zbCorvane.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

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
    pass.seconds = clock.nsecsElapsed() / 1e9;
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
    const RegionalSettings settings = RegionalSettings::fromSystem();
    const QDateTime now = QDateTime::currentDateTime();
    constexpr int Rounds = 20;
    double best = 1e9;
    double reference = 1e9;
    qsizetype lines = 0;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QList<QByteArray> report = BuildStatsReport(*corvane, true, 1.5, settings, now);
        const QList<QByteArray> csv = BuildStatsCsv(*corvane, settings, now);
        best = std::min(best, clock.nsecsElapsed() / 1e9);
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
        reference = std::min(reference, clock.nsecsElapsed() / 1e9);
    }
    std::printf("report + CSV of %d groups (%lld lines): %.4f s, best of %d; budget 0.1 s, "
                "ratio budget / time %.1f\n",
                groups, static_cast<long long>(lines), best, Rounds, 0.1 / best);
    std::printf("the same figures as plain decimals: %.4f s; ratio report / plain %.1f\n",
                reference, reference > 0 ? best / reference : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption articlesOption = bench::demoArticlesOption(QStringLiteral("100000"));
    const QCommandLineOption blockingOption(QStringLiteral("blocking"),
                                            QStringLiteral("Article numbers of the blocking walk."),
                                            QStringLiteral("N"), QStringLiteral("5000"));
    const QCommandLineOption reportOption(QStringLiteral("report-groups"),
                                          QStringLiteral("Groups of the timed report."),
                                          QStringLiteral("N"), QStringLiteral("1000"));
    parser.addOptions({articlesOption, blockingOption, reportOption, bench::privateBusOption()});
    parser.addHelpOption();
    parser.process(app);
    const int articles = parser.value(articlesOption).toInt();
    const int blocking = parser.value(blockingOption).toInt();
    benchReport(std::max(1, parser.value(reportOption).toInt()));

    QTemporaryDir temp;
    const QString base = temp.path() + QStringLiteral("/spool");
    QProcess server;
    if (!bench::startDemoServer(server, QStringLiteral(CORVANE_SPOOLD), base, articles)) {
        std::fprintf(stderr, "bench_stats: corvane-spoold did not start\n");
        return 1;
    }

    auto corvane = TCorvane::Create(platform::defaultAutomationFactory());
    if (!corvane || !corvane->LoadGroups()) {
        std::fprintf(stderr, "bench_stats: cannot reach the server\n");
        return 1;
    }

    readAllFromDisk(base); // the server reads from a warm cache too
    QElapsedTimer clock;
    clock.start();
    const bool complete = corvane->ReadAllStats(true);
    const double statsSeconds = clock.nsecsElapsed() / 1e9;
    const DiskPass disk = readAllFromDisk(base);

    // One round trip per article, as a walk without pipelining pays it.
    qint64 walked = 0;
    clock.restart();
    for (const TGroupInfo &group : corvane->Groups) {
        if (walked >= blocking || group.ArticleCount <= 0)
            continue;
        const int32_t handle = corvane->OpenGroup(group.Name);
        for (int32_t n = group.ArtNoMin; n <= group.ArtNoMax && walked < blocking; ++n, ++walked)
            corvane->ArtText(handle, n);
        corvane->CloseGroup(handle);
    }
    const double blockingSeconds = clock.nsecsElapsed() / 1e9;

    const qint64 total = corvane->ArticlesTotal;
    const double statsRate = bench::perSecond(total, statsSeconds);
    const double diskRate = bench::perSecond(disk.articles, disk.seconds);
    std::printf("groups %d, articles %lld, bytes %lld (on disk: %lld articles, %lld bytes)%s\n",
                corvane->GroupCount, total, static_cast<long long>(corvane->BytesTotal),
                disk.articles, disk.bytes, complete ? "" : ", RUN INCOMPLETE");
    std::printf("%-34s %9.3f s %12.0f articles/s\n", "detailed ReadAllStats (pipelined)",
                statsSeconds, statsRate);
    std::printf("%-34s %9.3f s %12.0f articles/s\n", "reading the files (floor)", disk.seconds,
                diskRate);
    std::printf("ratio floor / ReadAllStats: %.1f\n", statsRate > 0 ? diskRate / statsRate : 0);
    if (walked > 0) {
        const double blockingRate = bench::perSecond(walked, blockingSeconds);
        std::printf("%-34s %9.3f s %12.0f articles/s (%lld articles)\n",
                    "blocking walk, one call each", blockingSeconds, blockingRate, walked);
        std::printf("ratio pipelined / blocking: %.1f\n", statsRate / blockingRate);
    }
    std::printf("target 10000 articles/s: %s\n", statsRate >= 10000 ? "met" : "NOT MET");

    corvane.reset();
    server.terminate();
    server.waitForFinished();
    return complete && total == disk.articles ? 0 : 1;
}
