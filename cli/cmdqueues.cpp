// zedora-cli queues: how many files wait in the server's queues and mailboxes
// and for how long, for a person, a spreadsheet, a script or Prometheus; with
// --older-than, the exit status tells a cron job whether anything is stuck.

#include "cli/clicommands.h"

#include "platform/filelist.h"
#include "queues/queueages.h"
#include "queues/queuedestinations.h"
#include "queues/queuehistory.h"
#include "queues/queuereport.h"
#include "stats/statshistory.h"
#include "text/durationtext.h"

#include <QDateTime>

#include <optional>

namespace cli {

Command queuesCommand()
{
    Command command;
    command.name = QStringLiteral("queues");
    command.summary =
        QStringLiteral("Count the files waiting in the queues and mailboxes, by age.");
    command.description = QStringLiteral(
        "Prints one row per queue and mailbox (\"News.Out\", \"Mail.Out\", \"Mail -> NAME\"): "
        "its files, their total size, the age of the oldest one and the files under 5 "
        "minutes, under 1 hour, under 1 day and 1 day or older (or by the edges of "
        "--buckets), by their modification times. "
        "With --older-than, the exit status is 1 when any file is older than DURATION, else 0; "
        "2 on an error. Each run keeps a snapshot of the figures in the queue history "
        "(zedora-cli history --queues).");
    command.declare = [](QCommandLineParser &parser) {
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output format: text (a table, default), csv, json or "
                                         "prometheus (for node_exporter's textfile "
                                         "collector)."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
        parser.addOption({QStringLiteral("by"),
                          QStringLiteral("Rows by queue (default) or by destination: the "
                                         "outgoing mail queue's files per recipient domain (of "
                                         "their To, Cc and Bcc lines), as Postfix's qshape "
                                         "shows them (text, csv or json)."),
                          QStringLiteral("ROWS"), QStringLiteral("queue")});
        parser.addOption({QStringLiteral("buckets"),
                          QStringLiteral("Count the files by these upper edges of age instead "
                                         "of 5m,1h,1d: durations, ascending, separated by "
                                         "commas (e.g. 1m,10m,1h,6h,1d,7d); also the "
                                         "histogram's buckets in prometheus."),
                          QStringLiteral("EDGES")});
        parser.addOption({QStringLiteral("older-than"),
                          QStringLiteral("Exit with status 1 when a file is older than "
                                         "DURATION: a number and s, m, h or d (90s, 15m, 2h, "
                                         "1d)."),
                          QStringLiteral("DURATION")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser, const QStringList &) {
        // The format, --older-than and --buckets are checked before the connection is used, so a
        // typing error in them is reported without a server.
        const QString format = oneOf(parser, QStringLiteral("format"),
                                     {QStringLiteral("text"), QStringLiteral("csv"),
                                      QStringLiteral("json"), QStringLiteral("prometheus")});
        // Stays empty without --older-than, and the age check at the end is then skipped. The
        // value is in seconds: 15m gives 900.
        std::optional<qint64> limit;
        if (parser.isSet(QStringLiteral("older-than"))) {
            const QString text = parser.value(QStringLiteral("older-than"));
            limit = text::parseDuration(text);
            if (!limit)
                throw CliError(QStringLiteral("invalid value \"%1\" for --older-than (a number "
                                              "and s, m, h or d, e.g. 90s, 15m, 2h, 1d)")
                                   .arg(text));
        }
        // The defaults hold unless --buckets replaces the whole set; given edges are not merged
        // with them.
        queues::AgeEdges edges = queues::defaultAgeEdges();
        if (parser.isSet(QStringLiteral("buckets"))) {
            const QString text = parser.value(QStringLiteral("buckets"));
            const std::optional<queues::AgeEdges> given = queues::parseAgeEdges(text);
            if (!given)
                throw CliError(QStringLiteral("invalid value \"%1\" for --buckets (durations "
                                              "in ascending order, separated by commas, e.g. "
                                              "5m,1h,1d)")
                                   .arg(text));
            edges = *given;
        }
        // The connection serves to learn the server's folder; the queues are then measured from
        // the files in it.
        const QString serverPath = QString::fromLocal8Bit(context.corvane().ServerPath);
        // Taken once, so ages in the rows, the snapshot and the --older-than check all refer to
        // the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();

        const bool byDestination =
            oneOf(parser, QStringLiteral("by"),
                  {QStringLiteral("queue"), QStringLiteral("destination")}) ==
            QLatin1String("destination");
        // The two options are valid one by one, so only their combination is refused here, before
        // anything is measured or kept.
        if (byDestination && format == QLatin1String("prometheus"))
            throw CliError(QStringLiteral("--by destination prints text, csv or json"));
        // Folders that could not be read are told and end the command with an
        // error; the others are printed all the same.
        std::vector<queues::QueueAges> measured = queues::measureQueues(serverPath, now);
        // The snapshot is made from the per-queue figures even with --by destination, so the
        // history has the same kind of rows whatever the output shows. Trouble in keeping it is
        // only noted and leaves the exit status alone.
        const QString kept =
            queues::keepSnapshot(stats::defaultHistoryFolder(), context.corvane().ServerPath,
                                 queues::snapshotOf(measured, now));
        if (!kept.isEmpty())
            context.note(kept);
        std::vector<queues::QueueAges> queues;
        QStringList errors;
        // Sorts the rows chosen by --by into those to print and the messages of those that could
        // not be read.
        for (queues::QueueAges &queue :
             byDestination ? queues::mailOutByDestination(serverPath, now) : measured) {
            if (queue.error.isEmpty())
                queues.push_back(std::move(queue));
            else
                errors << queue.error;
        }
        // Only the text and CSV forms go through the terminal's encoding; JSON and Prometheus text
        // are written as bytes. The edges are passed to each writer so that --buckets has the same
        // effect in every format.
        if (format == QLatin1String("json"))
            context.write(queues::queuesJson(queues, now, edges));
        else if (format == QLatin1String("prometheus"))
            context.write(queues::queuesPrometheus(queues, edges));
        else if (format == QLatin1String("csv"))
            context.writeLines(queues::queuesCsv(queues, edges));
        else
            context.writeLines(queues::queuesTable(queues, edges));
        // Thrown after the output, so the readable rows are already written, and before the age
        // check: an unreadable folder outranks a stuck file, because "nothing is stuck" could not
        // be vouched for. Several messages are joined into one line with "; ".
        if (!errors.isEmpty())
            throw CliError(errors.join(QStringLiteral("; ")));

        // Without a limit, old files do not affect the status.
        if (!limit)
            return int(ExitOk);
        QStringList stuck;
        for (const queues::QueueAges &queue : queues) {
            // Exactly: a file 300.4 s old is older than 300s.
            if (queue.files > 0 && queue.oldestAgeMSecs > *limit * 1000)
                stuck << QStringLiteral("%1 (oldest %2)")
                             .arg(platform::readableFileName(queue.entry),
                                  text::readableDuration(queue.oldestAgeSeconds));
        }
        if (stuck.isEmpty())
            return int(ExitOk);
        // Quotes the duration as the user typed it. With --quiet the note is dropped, but the
        // status below still tells a cron job.
        context.note(
            QStringLiteral("files older than %1: %2")
                .arg(parser.value(QStringLiteral("older-than")), stuck.join(QStringLiteral(", "))));
        // Returned, not thrown: a stuck file is a finding, kept apart from the status for errors.
        return int(ExitNothingFound);
    };
    return command;
}

} // namespace cli
