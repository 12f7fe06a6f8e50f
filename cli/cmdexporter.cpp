// zedora-cli exporter: the server's figures for Prometheus over HTTP, gathered
// when scraped: the quick statistics (with --detailed the sizes too) and the
// queues, with zedora_up telling whether the server answered. Each scrape
// keeps a snapshot of the queues in the queue history.

#include "cli/clicommands.h"

#include "http/pageserver.h"
#include "queues/queueages.h"
#include "queues/queuehistory.h"
#include "queues/queuereport.h"
#include "stats/statshistory.h"
#include "stats/statsmetrics.h"
#include "stats/statsreport.h"
#include "text/prometheustext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

namespace cli {

namespace {

// The port is part of the value because the text is parsed by the same routine as --listen.
constexpr char DefaultListen[] = "127.0.0.1:9793";
constexpr char MetricsType[] = "text/plain; version=0.0.4; charset=utf-8";

// Builds the two metrics that each scrape answers with, whether it succeeded or failed; the caller
// appends the other figures only on success.
QByteArray upMetric(bool up, double seconds)
{
    text::PrometheusText out;
    out.family("zedora_up", QStringLiteral("1 when the Corvane server answered this scrape, else "
                                           "0 (and no other figure is given)."));
    out.sample({}, qint64(up ? 1 : 0));
    out.family("zedora_scrape_duration_seconds",
               QStringLiteral("How long gathering the figures of this scrape took."));
    out.sample({}, seconds);
    return out.text();
}

} // namespace

// One scrape: a connection of its own, so that a server started again is
// found and nothing of a server that has gone is shown.
QByteArray scrapeMetrics(Context &context, bool detailed, QString &toldHistoryNote)
{
    // Started before the old connection is dropped, so the reported duration includes connecting
    // again.
    QElapsedTimer clock;
    clock.start();
    context.disconnect();
    QByteArray figures;
    try {
        // Throws when no server answers; the catch below turns that into zedora_up 0 instead of
        // ending the exporter.
        TCorvane &corvane = context.corvane();
        const stats::RunInfo run = stats::run(corvane, detailed, {});
        // One moment serves the statistics, the queue ages and the snapshot, so the figures of a
        // scrape agree with each other.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        figures = stats::reportPrometheus(corvane, run, now);
        std::vector<queues::QueueAges> measured;
        for (queues::QueueAges &queue :
             queues::measureQueues(QString::fromLocal8Bit(corvane.ServerPath), now)) {
            // A queue that could not be read is left out of both the metrics and the snapshot; it
            // does not make the scrape fail, and zedora_up stays 1.
            if (queue.error.isEmpty())
                measured.push_back(std::move(queue));
        }
        figures += queues::queuesPrometheus(measured);
        // A history that cannot be kept would say so at every scrape: it is
        // told once, until something else is to be told.
        const QString kept = queues::keepSnapshot(stats::defaultHistoryFolder(), corvane.ServerPath,
                                                  queues::snapshotOf(measured, now));
        // An empty text means there is nothing to tell. Three scrapes in a row with the same
        // message print it once.
        if (kept != toldHistoryNote && !kept.isEmpty()) {
            context.note(kept);
            context.flush();
        }
        // Stored even when empty: after a scrape that kept its snapshot, the same trouble coming
        // back is told again.
        toldHistoryNote = kept;
    } catch (const std::exception &error) {
        context.note(QStringLiteral("scrape: %1").arg(QString::fromUtf8(error.what())));
        // Drops whatever connection is left after the failure, so none is held until the next
        // scrape.
        context.disconnect();
        // Figures gathered before the failure are discarded, so Prometheus never receives a
        // partial set next to zedora_up 0. The clock counts nanoseconds: 1,500,000,000 becomes 1.5
        // seconds.
        return upMetric(false, double(clock.nsecsElapsed()) / 1e9);
    }
    // The figures are complete by now, so the duration covers all the gathering above.
    return upMetric(true, double(clock.nsecsElapsed()) / 1e9) + figures;
}

Command exporterCommand()
{
    Command command;
    command.name = QStringLiteral("exporter");
    command.summary = QStringLiteral("Serve the figures to Prometheus over HTTP (/metrics).");
    command.description =
        QStringLiteral(
            "Serves /metrics in the Prometheus text format, gathered when scraped: zedora_up (0 "
            "and nothing else when the server does not answer), the quick statistics of every "
            "newsgroup (with --detailed their bytes too, which walks every article) and the "
            "queues' files and ages; / is a small page pointing there. Only GET is served. It "
            "listens on %1 unless --listen names another address, and runs until ended (Ctrl+C, "
            "SIGTERM). Its runs are not kept in the statistics history; each scrape keeps a "
            "snapshot of the queues in the queue history.")
            .arg(QLatin1String(DefaultListen));
    command.declare = [](QCommandLineParser &parser) {
        parser.addOption({QStringLiteral("listen"),
                          QStringLiteral("Listen on HOST:PORT (default %1; \":0\" lets the "
                                         "system choose the port). An address other than "
                                         "loopback lets other machines read the figures.")
                              .arg(QLatin1String(DefaultListen)),
                          QStringLiteral("HOST:PORT"), QLatin1String(DefaultListen)});
        parser.addOption({{QStringLiteral("d"), QStringLiteral("detailed")},
                          QStringLiteral("Also measure every article's size at each scrape "
                                         "(slow on a large spool).")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser, const QStringList &) {
        QString error;
        // The address is checked before the server object exists; a malformed one ends the command
        // with the parser's own message.
        const std::optional<http::ListenAddress> address =
            http::parseListenAddress(parser.value(QStringLiteral("listen")), &error);
        if (!address)
            throw CliError(error);
        const bool detailed = parser.isSet(QStringLiteral("detailed"));
        http::PageServer server;
        // Lives in this frame and outlasts the single scrape, because the page handler needs to
        // remember what the previous scrape told. The handler holds it and the context by
        // reference, which stays valid as exec() below does not return while pages are served.
        QString toldHistoryNote;
        server.addPage(QStringLiteral("/metrics"), [&context, detailed, &toldHistoryNote] {
            return http::Answer{MetricsType, scrapeMetrics(context, detailed, toldHistoryNote)};
        });
        server.addPage(QStringLiteral("/"), [] {
            return http::Answer{"text/html; charset=utf-8",
                                "<!DOCTYPE html>\n<html><head><title>Zedora exporter</title>"
                                "</head>\n<body><h1>Zedora exporter</h1>\n<p>The Corvane "
                                "server's figures for Prometheus: <a href=\"/metrics\">"
                                "/metrics</a>.</p></body></html>\n"};
        });
        // Answers the port really bound, which differs from the requested one when port 0 left the
        // choice to the system; the note below must therefore use this value.
        const std::optional<quint16> port = server.listen(*address, &error);
        if (!port)
            throw CliError(error);
        const QString host = address->host.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + address->host.toString() + QLatin1Char(']')
                                 : address->host.toString();
        context.note(QStringLiteral("serving http://%1:%2/metrics").arg(host).arg(*port));
        context.flush();
        // Ctrl+C and SIGTERM end the program, as they do outside a walk.
        return QCoreApplication::exec();
    };
    return command;
}

} // namespace cli
