// What a search pattern of megabytes costs corvane-spoold: a demo server,
// one search stream of a group per pattern ("abc." repeated to 16 kB,
// 128 kB, 1 MB and 10 MB, beside "zorblaxian"), read to its end. For each:
// the best wall-clock seconds of the rounds, the records sent, and the
// server's peak resident size afterwards.
//
//   bench_hugepattern [--articles N] [--rounds N]

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/streamreader.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

double peakMib(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const int articles =
        bench::parseDemoCommandLine(parser, app, {roundsOption}, QStringLiteral("2000"));
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    bench::DemoServer server("bench_hugepattern", articles);
    if (!server.isUp())
        return 1;
    TCorvane &corvane = server.corvane();
    const TGroupInfo &group = corvane.Groups.front();
    if (!corvane.ReadGroupStats(0, false))
        return 1;
    std::printf("group %s, %d articles; load average %s, %u cores\n", group.Name.constData(),
                group.ArticleCount, bench::loadAverage().constData(),
                std::thread::hardware_concurrency());

    const QList<QByteArray> patterns = {
        "zorblaxian", QByteArray("abc.").repeated(4'000), QByteArray("abc.").repeated(32'000),
        QByteArray("abc.").repeated(250'000), QByteArray("abc.").repeated(2'500'000)};
    std::vector<double> best(size_t(patterns.size()), std::numeric_limits<double>::max());
    std::vector<int> sent(size_t(patterns.size()));
    std::vector<double> peaks(size_t(patterns.size()));
    // A warm-up, then the patterns in turn in each round.
    for (int round = -1; round < rounds; ++round) {
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            TCorvane::GroupHandle handle(corvane, group.Name);
            int records = 0;
            const double seconds = bench::secondsOf([&] {
                const auto stream = connection::openRecords(
                    *corvane.Server,
                    connection::searchStream(handle.handle(), group.ArtNoMin, group.ArtNoMax,
                                             patterns[i], streamformat::Scope::HeaderAndBody));
                connection::ArticleRecord record;
                while (stream && stream->next(record))
                    ++records;
            });
            if (round >= 0)
                best[size_t(i)] = std::min(best[size_t(i)], seconds);
            sent[size_t(i)] = records;
            peaks[size_t(i)] = peakMib(server.processId());
        }
    }
    for (qsizetype i = 0; i < patterns.size(); ++i)
        std::printf("pattern of %8lld bytes: %7.3f s, %5d records, server peak %6.1f MiB\n",
                    static_cast<long long>(patterns[i].size()), best[size_t(i)], sent[size_t(i)],
                    peaks[size_t(i)]);
    std::printf("load average after: %s\n", bench::loadAverage().constData());
    return 0;
}
