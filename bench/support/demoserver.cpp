/*
 * Starts a corvane-spoold on a generated base directory and keeps it running for the life of the
 * object, with one connection that sees all its streams. Further connections to the same server
 * can have chosen streams hidden, which lets a benchmark compare the client's ways of fetching the
 * same articles.
 */
#include "bench/support/demoserver.h"

#include "bench/support/benchbus.h"
#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "tests/support/buswait.h"
#include "tests/support/forwardingdispatch.h"
#include "tests/support/serverlogevents.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace bench {

int parseDemoCommandLine(QCommandLineParser &parser, const QCoreApplication &app,
                         const QList<QCommandLineOption> &options, const QString &defaultArticles)
{
    const QCommandLineOption articlesOption = demoArticlesOption(defaultArticles);
    // The private-bus flag has to be known here, because process() ends the program on an unknown
    // option and the second run carries that flag.
    parser.addOptions(QList<QCommandLineOption>{articlesOption} + options +
                      QList<QCommandLineOption>{privateBusOption()});
    parser.addHelpOption();
    parser.process(app);
    return parser.value(articlesOption).toInt();
}

DemoServer::DemoServer(const char *benchmark, int articles, const QStringList &extraArguments)
    : m_benchmark(benchmark)
{
    std::printf("generating a base directory of %d articles ...\n", articles);
    std::fflush(stdout);
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No deadline, since generating the directory takes longer the more articles are asked for. On
    // failure m_corvane stays null.
    if (!startDemoServer(m_server, QStringLiteral(CORVANE_SPOOLD), base(), articles,
                         QDeadlineTimer(QDeadlineTimer::Forever), extraArguments)) {
        std::fprintf(stderr, "%s: corvane-spoold did not start\n", m_benchmark);
        return;
    }
    m_corvane = connectHiding({});
}

DemoServer::~DemoServer()
{
    // The connection is dropped while its server still runs; the wait then lets the server exit
    // before QProcess's destructor would kill it.
    m_corvane.reset();
    m_server.terminate();
    m_server.waitForFinished();
}

std::unique_ptr<TCorvane> DemoServer::connectHiding(const QStringList &hiddenStreams) const
{
    auto corvane = TCorvane::Create([&hiddenStreams]() -> std::unique_ptr<platform::Dispatch> {
        auto server = connection::corvaneFactory()();
        if (hiddenStreams.isEmpty())
            return server;
        // The wrapper owns the real dispatch and stands between it and the client.
        auto hiding = std::make_unique<ForwardingDispatch>(std::move(server));
        hiding->hideStreams(hiddenStreams);
        return hiding;
    });
    if (!corvane || !corvane->LoadGroups()) {
        std::fprintf(stderr, "%s: cannot reach the server\n", m_benchmark);
        return nullptr;
    }
    return corvane;
}

QByteArray DemoServer::waitForIndex(int seconds) const
{
    QElapsedTimer clock;
    clock.start();
    // Looks at the log every 100 ms; an empty result means the time ran out, and with 0 seconds
    // the log is not read at all.
    while (clock.elapsed() < seconds * 1000) {
        const QList<ServerLogEvent> current = serverLogEvents(base(), "index", "current");
        if (!current.isEmpty())
            return "current, " + current.first().field("articles") + " articles (" +
                   current.first().field("read") + " read in " + current.first().field("seconds") +
                   " s)";
        QThread::msleep(100);
    }
    return {};
}

} // namespace bench
