// zedora-cli history: the statistics runs kept for the server, as a series of
// the whole server or of one newsgroup; with --queues, the queue snapshots.

#include "cli/clicommands.h"

#include "stats/statsgrowth.h"
#include "stats/statshistory.h"

#include "queues/queuehistory.h"

namespace cli {

namespace {

// The --queues side of the command: reads the snapshots kept for this server and prints them in
// the given format, for the named queue or, with an empty name, for all queues.
int printQueues(Context &context, const QString &format, const QString &queue)
{
    // The server's path picks the history file and is passed to the reader as well, so a
    // connection is needed even though only kept data is printed.
    const QByteArray &server = context.corvane().ServerPath;
    const queues::QueueHistoryRead history = queues::readQueueHistory(
        queues::queueHistoryFileFor(stats::defaultHistoryFolder(), server), server);
    // Told on standard error, so JSON or CSV on standard output stays parseable.
    if (!history.setAside.isEmpty())
        context.note(history.setAside);
    // An empty history is no failure: the note is given, the chosen format is still written and
    // the status is 0. The queue name is checked only when there are snapshots to look in;
    // otherwise a correct name would be reported as unknown on a first use.
    if (history.snapshots.isEmpty())
        context.note(QStringLiteral("No queue snapshot of this server is kept yet (zedora-cli "
                                    "queues keeps one)."));
    else if (!queue.isEmpty() && !queues::queueHistoryHolds(history.snapshots, queue))
        throw CliError(QStringLiteral("no kept snapshot holds a queue named \"%1\"").arg(queue));
    // The caller has already passed format through oneOf, so the last branch can only be text.
    if (format == QLatin1String("json"))
        context.write(queues::queueHistoryJson(history.snapshots, queue));
    else if (format == QLatin1String("csv"))
        context.writeLines(queues::queueHistoryCsv(history.snapshots, queue));
    else
        context.writeLines(queues::queueHistoryTable(history.snapshots, queue));
    return int(ExitOk);
}

} // namespace

Command historyCommand()
{
    Command command;
    command.name = QStringLiteral("history");
    command.summary = QStringLiteral("Print the statistics runs kept for the server, or one "
                                     "newsgroup's figures in them.");
    command.description = QStringLiteral(
        "Every complete statistics run (the window's Quick and Detailed, zedora-cli stats in "
        "text or with --keep) is kept per server, thinned as it ages: every run of the last "
        "day, one per hour for a week, one per day for a year. Without GROUP: one row per run with "
        "its time, mode, "
        "newsgroups, articles and (detailed runs) bytes. With GROUP: that newsgroup's "
        "articles, marks and bytes in every run that holds it. With --queues: the snapshots "
        "of the queues and mailboxes that zedora-cli queues and the window's View files page "
        "keep (files, bytes, oldest age), of every queue or of QUEUE (\"News.Out\", "
        "\"Mail -> NAME\").");
    command.arguments = QStringLiteral("[GROUP | --queues [QUEUE]]");
    // One optional argument serves both modes: a newsgroup normally, a queue with --queues.
    command.maxArguments = 1;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("GROUP"),
                                     QStringLiteral("A newsgroup's exact name."),
                                     QStringLiteral("[GROUP]"));
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output format: text (a table, default), csv or json."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
        parser.addOption({QStringLiteral("queues"),
                          QStringLiteral("The queue snapshots instead of the statistics runs.")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        // Checked before either mode connects, so a wrong format is reported first and both modes
        // share the check.
        const QString format =
            oneOf(parser, QStringLiteral("format"),
                  {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")});
        // Leaves before the statistics are read. The argument stays a QString here, since queue
        // names are compared as text, while a newsgroup name is turned into bytes below.
        if (parser.isSet(QStringLiteral("queues")))
            return printQueues(context, format, arguments.isEmpty() ? QString() : arguments[0]);
        // Empty means the whole server: the check below is skipped and the writers get the empty
        // name.
        const QByteArray group = arguments.isEmpty() ? QByteArray() : arguments[0].toLocal8Bit();

        // The connection tells which server's runs are wanted; the runs themselves come from the
        // history folder.
        const stats::HistoryRead history =
            stats::historyOf(context.corvane(), stats::defaultHistoryFolder());
        if (!history.setAside.isEmpty())
            context.note(history.setAside);
        // As with the queues, a server without runs gives a note and status 0, whereas a group
        // missing from existing runs is an error. "history some.group" on a fresh installation
        // therefore does not fail.
        if (history.runs.isEmpty())
            context.note(QStringLiteral("No statistics run of this server is kept yet "
                                        "(zedora-cli stats keeps one)."));
        else if (!group.isEmpty() && !stats::historyHoldsGroup(history.runs, group))
            throw CliError(
                QStringLiteral("no kept run holds a newsgroup named \"%1\"").arg(arguments[0]));

        // JSON is written as raw UTF-8 bytes; CSV and table go line by line through the terminal's
        // encoding.
        if (format == QLatin1String("json"))
            context.write(stats::historyJson(history.runs, group));
        else if (format == QLatin1String("csv"))
            context.writeLines(stats::historyCsv(history.runs, group));
        else
            context.writeLines(stats::historyTable(history.runs, group));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
