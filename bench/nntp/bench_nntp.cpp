// corvane-spoold --nntp against a news server of the benchmark's own
// (FakeNewsServer), on a session bus of its own:
//   idle      how long ControlIsIdle takes while another client's call waits
//             on the news server, which drips its answers one byte a second
//   sigterm   how long the bridge takes to end on SIGTERM with 64 article
//             streams and that call waiting on the dripping server
//   memory    the bridge's peak memory (VmHWM) while one article stream
//             carries --large articles of --size bytes
//   rounds    --rounds rounds of 64 article streams at once (four clients
//             of 16), each of --per-stream articles of --size bytes: the
//             bridge's peak (VmHWM) and resident (VmRSS) memory after each
//   oneby1    64 streams of a range where each stream's second connection
//             reads ahead, opened at once and read one after the other, each
//             to its end: how long, and the bridge's peak memory meanwhile
//             (VmHWM set back before)
//   connections  --large articles of --size bytes in one stream over
//             --connections connections, after the others: how long
// --spoold names the server program (another build's, for a comparison);
// --stream-memory and --connections are handed to it when given.
// The timeout given to the bridge is far longer than the run, so that what is
// measured is never the timeout.
//
//   bench_nntp [--large N] [--size BYTES] [--rounds N] [--per-stream N]
//              [--spoold PROGRAM] [--stream-memory MIB] [--connections N]

#include "bench/support/benchbus.h"
#include "tests/support/buswait.h"
#include "tests/support/fakenewsserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("Corvane.App");

QDBusMessage methodCall(const char *method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/Corvane/App"),
                                                       kService, QLatin1String(method));
    call.setArguments(arguments);
    return call;
}

// Calls `method` and answers the value it gave, or an invalid one.
QVariant callValue(const char *method, const QVariantList &arguments = {})
{
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(methodCall(method, arguments), QDBus::Block, 600000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "bench_nntp: %s: %s\n", method, qPrintable(reply.errorMessage()));
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// What /proc says of the process's `field` (VmHWM: peak resident memory,
// VmRSS: resident memory now), in MB.
double statusMegabytes(qint64 pid, const QByteArray &field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// Sets the process's peak memory (VmHWM) back to what it holds now.
void resetPeak(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "bench_nntp: the peak memory cannot be set back\n");
}

// Reads a stream to its end; answers the bytes it carried.
qint64 drain(int fd)
{
    qint64 total = 0;
    static char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        total += n;
    return total;
}

// Reads every stream to its end at once; answers the bytes they carried.
qint64 drainAll(const QList<QDBusUnixFileDescriptor> &streams)
{
    std::vector<pollfd> open;
    for (const QDBusUnixFileDescriptor &stream : streams)
        open.push_back({stream.fileDescriptor(), POLLIN, 0});
    qint64 total = 0;
    static char buffer[1 << 16];
    while (!open.empty()) {
        ::poll(open.data(), open.size(), 1000);
        for (auto it = open.begin(); it != open.end();) {
            const ssize_t n = it->revents ? ::read(it->fd, buffer, sizeof buffer) : 1;
            if (n <= 0) {
                it = open.erase(it);
                continue;
            }
            if (it->revents)
                total += n;
            it->revents = 0;
            ++it;
        }
    }
    return total;
}

// Rounds of 64 streams at once from four clients (each may have 16), each of
// articles 1..perStream of bench.large; the bridge's memory after each.
bool runRounds(qint64 bridge, int rounds, int perStream)
{
    QList<QDBusConnection> clients;
    for (int c = 0; c < 4; ++c)
        clients << QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("bench-client-%1").arg(c));
    const auto call = [](QDBusConnection &client, const char *method,
                         const QVariantList &arguments) {
        const QDBusMessage reply = client.call(methodCall(method, arguments), QDBus::Block, 600000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            std::fprintf(stderr, "bench_nntp: %s: %s\n", method, qPrintable(reply.errorMessage()));
        return reply.arguments().value(0);
    };
    for (int round = 1; round <= rounds; ++round) {
        QList<QDBusUnixFileDescriptor> streams;
        QList<QPair<int, int>> opened; // client, handle
        for (int c = 0; c < 4; ++c) {
            for (int s = 0; s < 16; ++s) {
                const int handle = call(clients[c], "NewsGrpOpen", {QByteArray("bench.large")})
                                       .value<QDBusVariant>()
                                       .variant()
                                       .toInt();
                opened.append({c, handle});
                const auto stream = call(clients[c], "NewsArtStream", {handle, 1, perStream})
                                        .value<QDBusUnixFileDescriptor>();
                if (!stream.isValid())
                    return false;
                streams << stream;
            }
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 carried = drainAll(streams);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        for (const auto &[c, handle] : std::as_const(opened))
            call(clients[c], "NewsGrpClose", {handle});
        // The writers end after their last record; memory is given back then.
        QThread::msleep(1000);
        std::printf("rounds   round %d: %lld streams, %.0f MB in %.1f s; bridge peak %.0f MB, "
                    "resident %.0f MB after it (load %s)\n",
                    round, static_cast<long long>(streams.size()),
                    static_cast<double>(carried) / 1e6, seconds, statusMegabytes(bridge),
                    statusMegabytes(bridge, "VmRSS:"), bench::loadAverage().constData());
    }
    return true;
}

// 64 streams of bench.sparse from four clients, opened at once and read
// one after the other, each to its end.
bool runOneByOne(qint64 bridge, qint64 last)
{
    QList<QDBusConnection> clients;
    for (int c = 0; c < 4; ++c)
        clients << QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("bench-oneby1-%1").arg(c));
    QList<QDBusUnixFileDescriptor> streams;
    QList<QPair<int, int>> opened; // client, handle
    QThread::msleep(1000);         // the writers of the rounds have ended
    resetPeak(bridge);
    const double before = statusMegabytes(bridge, "VmRSS:");
    QElapsedTimer clock;
    clock.start();
    for (int c = 0; c < 4; ++c) {
        for (int s = 0; s < 16; ++s) {
            const QDBusMessage open = clients[c].call(
                methodCall("NewsGrpOpen", {QByteArray("bench.sparse")}), QDBus::Block, 600000);
            const int handle = open.arguments().value(0).value<QDBusVariant>().variant().toInt();
            opened.append({c, handle});
            const QDBusMessage reply = clients[c].call(
                methodCall("NewsArtStream", {handle, 1, int(last)}), QDBus::Block, 600000);
            const auto stream = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
            if (!stream.isValid()) {
                std::fprintf(stderr, "bench_nntp: no stream: %s\n",
                             qPrintable(reply.errorMessage()));
                return false;
            }
            streams << stream;
        }
    }
    qint64 carried = 0;
    for (const QDBusUnixFileDescriptor &stream : std::as_const(streams))
        carried += drain(stream.fileDescriptor());
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    for (const auto &[c, handle] : std::as_const(opened))
        clients[c].call(methodCall("NewsGrpClose", {handle}), QDBus::Block, 600000);
    std::printf("oneby1   %lld streams read one after the other: %.0f MB in %.1f s; bridge peak "
                "%.0f MB meanwhile (%.0f MB before) (load %s)\n",
                static_cast<long long>(streams.size()), static_cast<double>(carried) / 1e6, seconds,
                statusMegabytes(bridge), before, bench::loadAverage().constData());
    return true;
}

struct BridgeOptions
{
    QString program;
    QStringList extra; // handed to the bridge as they are
};

int run(int large, int size, int rounds, int perStream, const BridgeOptions &options)
{
    // One text shared by every large article: the benchmark's own memory
    // stays small.
    QByteArray text = "Subject: large\r\n\r\n";
    const QByteArray line(78, 'x');
    while (text.size() < size)
        text += line + "\r\n";
    text.truncate(size - 2);
    text += "\r\n";
    FakeNewsServer::Group largeGroup;
    for (int n = 1; n <= std::max(large, perStream); ++n)
        largeGroup[n] = text;
    FakeNewsServer::Group smallGroup;
    for (int n = 1; n <= 10; ++n)
        smallGroup[n] = "Subject: small\r\n\r\nbody\r\n";
    // Articles where each stream's second connection (chunk 101..200) has
    // two pieces read ahead while the first waits for its reader.
    constexpr qint64 kSparseLast = 250;
    FakeNewsServer::Group sparseGroup;
    for (qint64 n : {1, 2, 101, 102, 103})
        sparseGroup[n] = text;
    FakeNewsServer news(
        {{"bench.large", largeGroup}, {"bench.small", smallGroup}, {"bench.sparse", sparseGroup}});

    QTemporaryDir base;
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(options.program, QStringList{QStringLiteral("--nntp"),
                                              QStringLiteral("127.0.0.1:%1").arg(news.port()),
                                              QStringLiteral("--base"), base.path(),
                                              QStringLiteral("--timeout"), QStringLiteral("3600")} +
                                      options.extra);
    if (!waitForServerName(bridge, kService)) {
        std::fprintf(stderr, "bench_nntp: the bridge did not start\n");
        return 1;
    }
    std::printf("load average before: %s\n", bench::loadAverage().constData());

    // memory
    if (!callValue("NewsGrpCount").isValid())
        return 1;
    const int largeHandle = callValue("NewsGrpOpen", {QByteArray("bench.large")}).toInt();
    const QDBusMessage streamReply = QDBusConnection::sessionBus().call(
        methodCall("NewsArtStream", {largeHandle, 1, large}), QDBus::Block, 60000);
    if (streamReply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "bench_nntp: no stream: %s\n", qPrintable(streamReply.errorMessage()));
        return 1;
    }
    const auto readEnd = streamReply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    const double before = statusMegabytes(bridge.processId());
    QElapsedTimer clock;
    clock.start();
    const qint64 carried = drain(readEnd.fileDescriptor());
    const double streamSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    std::printf("memory   %d articles of %d bytes in one stream: %.0f MB in %.1f s; bridge peak "
                "%.0f MB (%.0f MB before the stream)\n",
                large, size, static_cast<double>(carried) / 1e6, streamSeconds,
                statusMegabytes(bridge.processId()), before);

    if (!runRounds(bridge.processId(), rounds, perStream))
        return 1;
    if (!runOneByOne(bridge.processId(), kSparseLast))
        return 1;

    // connections: the same stream as the memory phase's, now that every
    // connection is warm
    const int againHandle = callValue("NewsGrpOpen", {QByteArray("bench.large")}).toInt();
    const QDBusMessage againReply = QDBusConnection::sessionBus().call(
        methodCall("NewsArtStream", {againHandle, 1, large}), QDBus::Block, 60000);
    const auto againEnd = againReply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    clock.restart();
    const qint64 againCarried = drain(againEnd.fileDescriptor());
    std::printf("connections %d articles of %d bytes in one stream (%s): %.0f MB in %.2f s (load "
                "%s)\n",
                large, size, qPrintable(options.extra.join(QLatin1Char(' '))),
                static_cast<double>(againCarried) / 1e6,
                static_cast<double>(clock.elapsed()) / 1000.0, bench::loadAverage().constData());

    // idle: a call that waits on the dripping server, and ControlIsIdle beside it
    QList<int> handles;
    for (int i = 0; i < 64; ++i)
        handles << callValue("NewsGrpOpen", {QByteArray("bench.small")}).toInt();
    news.setDrip(std::chrono::milliseconds(1000));
    QDBusPendingCall waiting =
        QDBusConnection::sessionBus().asyncCall(methodCall("NewsGrpCount"), 3600 * 1000);
    QThread::msleep(500);
    QList<double> idleMs;
    for (int i = 0; i < 20; ++i) {
        clock.restart();
        if (!callValue("ControlIsIdle").isValid())
            return 1;
        idleMs << static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(idleMs.begin(), idleMs.end());
    std::printf("idle     ControlIsIdle while a group list drips in: best %.2f ms, median %.2f "
                "ms, worst %.2f ms (20 calls; the waiting call %s)\n",
                idleMs.first(), idleMs[idleMs.size() / 2], idleMs.last(),
                waiting.isFinished() ? "had ended" : "still waits");

    // sigterm: 64 streams against the dripping server
    QList<QDBusUnixFileDescriptor> streams;
    for (int handle : handles) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            methodCall("NewsArtStream", {handle, 1, 10}), QDBus::Block, 60000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            streams << reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    }
    QThread::msleep(1000);
    clock.restart();
    bridge.terminate();
    const bool ended = bridge.waitForFinished(600000);
    std::printf("sigterm  %lld streams open and one call waiting on the dripping server: the "
                "bridge %s after %.2f s\n",
                static_cast<long long>(streams.size()), ended ? "ended" : "did not end",
                static_cast<double>(clock.elapsed()) / 1000.0);
    std::printf("load average after: %s\n", bench::loadAverage().constData());
    waiting.waitForFinished();
    news.setDrip(std::chrono::milliseconds(0));
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption largeOption(QStringLiteral("large"),
                                         QStringLiteral("Large articles in the stream (400)."),
                                         QStringLiteral("N"), QStringLiteral("400"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("Bytes per large article (8000000)."),
                                        QStringLiteral("BYTES"), QStringLiteral("8000000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of 64 streams (4)."),
                                          QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption perStreamOption(
        QStringLiteral("per-stream"), QStringLiteral("Large articles in each of the 64 (4)."),
        QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption spooldOption(QStringLiteral("spoold"),
                                          QStringLiteral("The server program (this build's)."),
                                          QStringLiteral("PROGRAM"), QStringLiteral(SPOOLD_BINARY));
    const QCommandLineOption memoryOption(
        QStringLiteral("stream-memory"),
        QStringLiteral("The bridge's --stream-memory (its default when not given)."),
        QStringLiteral("MIB"));
    const QCommandLineOption connectionsOption(
        QStringLiteral("connections"),
        QStringLiteral("The bridge's --connections (its default when not given)."),
        QStringLiteral("N"));
    parser.addOptions({largeOption, sizeOption, roundsOption, perStreamOption, spooldOption,
                       memoryOption, connectionsOption, bench::privateBusOption()});
    parser.process(app);
    BridgeOptions bridge{parser.value(spooldOption), {}};
    for (const QCommandLineOption *given : {&memoryOption, &connectionsOption}) {
        if (parser.isSet(*given))
            bridge.extra << QStringLiteral("--") + given->names().first() << parser.value(*given);
    }
    return run(std::max(1, parser.value(largeOption).toInt()),
               std::max(64, parser.value(sizeOption).toInt()),
               std::max(0, parser.value(roundsOption).toInt()),
               std::max(1, parser.value(perStreamOption).toInt()), bridge);
}
