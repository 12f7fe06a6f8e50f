// What binary articles cost the search index: a demo base directory with a
// group of random articles (12 of 8 MiB by default) and yEnc-like ones (100
// of 400 kB), indexed from nothing by corvane-spoold, and, with
// --reference, by another build of it in the same run (interleaved, the
// reference first in each round). For each: the seconds until the log says
// the index is current, the server's peak and final resident size, the
// index's size on disk, and how long the server takes to end after SIGTERM
// once current and in the middle of indexing. The best of the rounds
// counts for the times; the sizes are those of the last round.
//
//   bench_binaryindex [--articles N] [--random N] [--random-mib M] [--yenc N]
//                     [--yenc-kib K] [--rounds N] [--reference PATH] [--timeout S]

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "samples/binaryarticles.h"
#include "tests/support/buswait.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

struct Run
{
    double indexSeconds = -1; // -1: not current within the timeout
    double peakMib = 0;
    double finalMib = 0;
    double indexMib = 0;
    double exitSeconds = -1;         // after SIGTERM, once current
    double exitIndexingSeconds = -1; // after SIGTERM, while indexing
};

// A field of /proc/PID/status in MiB (VmRSS, VmHWM); 0 when unknown.
double statusMib(qint64 pid, const QByteArray &field)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double indexMib(const QString &base)
{
    qint64 bytes = 0;
    for (const char *suffix : {"", "-wal"})
        bytes +=
            QFileInfo(base + QStringLiteral("/.spoold/index.db") + QLatin1String(suffix)).size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void removeIndex(const QString &base)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(base + QStringLiteral("/.spoold/index.db") + QLatin1String(suffix));
}

// Seconds until `server` ends after SIGTERM, at most `timeout` (then it
// is killed and -1 given).
double secondsToEnd(QProcess &server, int timeoutSeconds)
{
    QElapsedTimer clock;
    clock.start();
    server.terminate();
    if (server.waitForFinished(timeoutSeconds * 1000))
        return bench::secondsSince(clock);
    server.kill();
    server.waitForFinished();
    return -1;
}

bool start(QProcess &server, const QString &program, const QString &base)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {QStringLiteral("--base"), base});
    return server.waitForStarted() && waitForServerName(server, QStringLiteral("Corvane.App"));
}

Run measure(const QString &program, const QString &base, int timeoutSeconds)
{
    Run run;
    {
        // SIGTERM in the middle of indexing.
        removeIndex(base);
        QProcess server;
        if (!start(server, program, base))
            return run;
        QThread::msleep(200);
        run.exitIndexingSeconds = secondsToEnd(server, timeoutSeconds);
    }
    removeIndex(base);
    const qsizetype before = serverLogEvents(base, "index", "current").size();
    QProcess server;
    QElapsedTimer clock;
    clock.start();
    if (!start(server, program, base))
        return run;
    while (bench::secondsSince(clock) < timeoutSeconds &&
           serverLogEvents(base, "index", "current").size() == before)
        QThread::msleep(100);
    if (serverLogEvents(base, "index", "current").size() > before) {
        run.indexSeconds = bench::secondsSince(clock);
        QThread::msleep(1000); // what the server gives back after its last write
        run.peakMib = statusMib(server.processId(), "VmHWM");
        run.finalMib = statusMib(server.processId(), "VmRSS");
        run.indexMib = indexMib(base);
    }
    run.exitSeconds = secondsToEnd(server, timeoutSeconds);
    return run;
}

void keepBest(Run *best, const Run &run)
{
    const auto better = [](double kept, double now) {
        return now >= 0 && (kept < 0 || now < kept) ? now : kept;
    };
    best->indexSeconds = better(best->indexSeconds, run.indexSeconds);
    best->exitSeconds = better(best->exitSeconds, run.exitSeconds);
    best->exitIndexingSeconds = better(best->exitIndexingSeconds, run.exitIndexingSeconds);
    best->peakMib = run.peakMib;
    best->finalMib = run.finalMib;
    best->indexMib = run.indexMib;
}

void print(const char *name, const Run &run)
{
    std::printf("%-10s index %8.2f s  peak %7.1f MiB  after %7.1f MiB  index %7.2f MiB  "
                "SIGTERM when current %5.2f s, while indexing %5.2f s\n",
                name, run.indexSeconds, run.peakMib, run.finalMib, run.indexMib, run.exitSeconds,
                run.exitIndexingSeconds);
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption randomOption(QStringLiteral("random"),
                                          QStringLiteral("Random articles."), QStringLiteral("N"),
                                          QStringLiteral("12"));
    const QCommandLineOption randomMibOption(QStringLiteral("random-mib"),
                                             QStringLiteral("MiB of each random article."),
                                             QStringLiteral("M"), QStringLiteral("8"));
    const QCommandLineOption yencOption(QStringLiteral("yenc"),
                                        QStringLiteral("yEnc-like articles."), QStringLiteral("N"),
                                        QStringLiteral("100"));
    const QCommandLineOption yencKibOption(QStringLiteral("yenc-kib"),
                                           QStringLiteral("kB of each yEnc-like article."),
                                           QStringLiteral("K"), QStringLiteral("400"));
    const QCommandLineOption referenceOption(
        QStringLiteral("reference"), QStringLiteral("Another corvane-spoold measured beside."),
        QStringLiteral("PATH"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"), QStringLiteral("Seconds a server may take to index or to end."),
        QStringLiteral("S"), QStringLiteral("900"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    bench::parseDemoCommandLine(parser, app,
                                {randomOption, randomMibOption, yencOption, yencKibOption,
                                 referenceOption, timeoutOption, roundsOption},
                                QStringLiteral("2000"));
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int timeout = parser.value(timeoutOption).toInt();

    // The demo base directory, made by the server of this build.
    const QString ours = QString::fromLocal8Bit(CORVANE_SPOOLD);
    QTemporaryDir temp;
    const QString base = temp.filePath(QStringLiteral("spool"));
    {
        QProcess demo;
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!startDemoServer(demo, ours, base, parser.value(QStringLiteral("articles")).toInt(),
                             QDeadlineTimer(std::chrono::minutes(10)))) {
            std::fprintf(stderr, "bench_binaryindex: corvane-spoold did not start\n");
            return 1;
        }
        demo.terminate();
        demo.waitForFinished();
    }
    const QString group = base + QStringLiteral("/groups/alt.binaries.test/");
    QDir().mkpath(group);
    int number = 0;
    const auto put = [&group, &number](const QByteArray &article) {
        writeFile(group + QString::number(number), article);
    };
    for (int i = 0; i < parser.value(randomOption).toInt(); ++i) {
        ++number;
        put(samples::randomBinaryArticle(quint64(number), parser.value(randomMibOption).toLongLong()
                                                              << 20));
    }
    for (int i = 0; i < parser.value(yencOption).toInt(); ++i) {
        ++number;
        put(samples::yencLikeArticle(quint64(number),
                                     parser.value(yencKibOption).toLongLong() * 1024));
    }
    std::printf("%d binary articles beside %s demo articles; load average %s, %u cores\n", number,
                qPrintable(parser.value(QStringLiteral("articles"))),
                bench::loadAverage().constData(), std::thread::hardware_concurrency());

    const QString reference = parser.value(referenceOption);
    Run ourBest;
    Run referenceBest;
    for (int round = 0; round < rounds; ++round) {
        if (!reference.isEmpty())
            keepBest(&referenceBest, measure(reference, base, timeout));
        keepBest(&ourBest, measure(ours, base, timeout));
    }
    if (!reference.isEmpty())
        print("reference", referenceBest);
    print("this build", ourBest);
    std::printf("load average after: %s\n", bench::loadAverage().constData());
    return 0;
}
