// corvane-spoold --nntp against a news server of the benchmark's own
// (FakeNewsServer), on a session bus of its own:
//   idle      how long ControlIsIdle takes while another client's call waits
//             on the news server, which drips its answers one byte a second
//   sigterm   how long the bridge takes to end on SIGTERM with 64 article
//             streams and that call waiting on the dripping server
//   memory    the bridge's peak memory (VmHWM) while one article stream
//             carries --large articles of --size bytes
// The timeout given to the bridge is far longer than the run, so that what is
// measured is never the timeout.
//
//   bench_nntp [--large N] [--size BYTES]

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

// What /proc says of the process's peak resident memory, in MB.
double peakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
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

int run(int large, int size)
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
    for (int n = 1; n <= large; ++n)
        largeGroup[n] = text;
    FakeNewsServer::Group smallGroup;
    for (int n = 1; n <= 10; ++n)
        smallGroup[n] = "Subject: small\r\n\r\nbody\r\n";
    FakeNewsServer news({{"bench.large", largeGroup}, {"bench.small", smallGroup}});

    QTemporaryDir base;
    QProcess bridge;
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bridge.start(QStringLiteral(SPOOLD_BINARY),
                 {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:%1").arg(news.port()),
                  QStringLiteral("--base"), base.path(), QStringLiteral("--timeout"),
                  QStringLiteral("3600")});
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
    const double before = peakMegabytes(bridge.processId());
    QElapsedTimer clock;
    clock.start();
    const qint64 carried = drain(readEnd.fileDescriptor());
    const double streamSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    std::printf("memory   %d articles of %d bytes in one stream: %.0f MB in %.1f s; bridge peak "
                "%.0f MB (%.0f MB before the stream)\n",
                large, size, static_cast<double>(carried) / 1e6, streamSeconds,
                peakMegabytes(bridge.processId()), before);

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
    parser.addOptions({largeOption, sizeOption, bench::privateBusOption()});
    parser.process(app);
    return run(std::max(1, parser.value(largeOption).toInt()),
               std::max(64, parser.value(sizeOption).toInt()));
}
