// zedora-cli history: the statistics runs kept for the server, as a series of
// the whole server or of one newsgroup.

#include "cli/clicommands.h"

#include "stats/statsgrowth.h"
#include "stats/statshistory.h"

namespace cli {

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
        "articles, marks and bytes in every run that holds it.");
    command.arguments = QStringLiteral("[GROUP]");
    command.maxArguments = 1;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("GROUP"),
                                     QStringLiteral("A newsgroup's exact name."),
                                     QStringLiteral("[GROUP]"));
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output format: text (a table, default), csv or json."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const QString format =
            oneOf(parser, QStringLiteral("format"),
                  {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")});
        const QByteArray group = arguments.isEmpty() ? QByteArray() : arguments[0].toLocal8Bit();

        const stats::HistoryRead history =
            stats::historyOf(context.corvane(), stats::defaultHistoryFolder());
        if (!history.setAside.isEmpty())
            context.note(history.setAside);
        if (history.runs.isEmpty())
            context.note(QStringLiteral("No statistics run of this server is kept yet "
                                        "(zedora-cli stats keeps one)."));
        else if (!group.isEmpty() && !stats::historyHoldsGroup(history.runs, group))
            throw CliError(
                QStringLiteral("no kept run holds a newsgroup named \"%1\"").arg(arguments[0]));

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
