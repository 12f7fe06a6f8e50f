// zedora-cli stats: the Statistics page's run, as report lines, CSV lines,
// JSON or Prometheus metrics, or each group's growth since the run kept
// before; every complete run is kept in the server's statistics history.

#include "cli/clicommands.h"

#include "platform/textfile.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"
#include "stats/statsmetrics.h"
#include "stats/statsreport.h"
#include "text/zbStr.h"

#include <QDateTime>

#include <optional>

namespace cli {

namespace {

void writeGrowth(Context &context, const stats::Growth &growth, const QString &format,
                 const std::optional<QString> &output)
{
    if (format == QLatin1String("json")) {
        const QByteArray json = stats::growthJson(growth);
        if (output)
            platform::saveFileAtomically(*output, json);
        else
            context.write(json);
        return;
    }
    const QStringList lines =
        format == QLatin1String("csv") ? stats::growthCsv(growth) : stats::growthTable(growth);
    if (output) {
        QList<QByteArray> bytes;
        for (const QString &line : lines)
            bytes << line.toUtf8();
        platform::saveTextLines(*output, bytes);
    } else {
        context.writeLines(lines);
    }
}

} // namespace

Command statsCommand()
{
    Command command;
    command.name = QStringLiteral("stats");
    command.summary =
        QStringLiteral("Print the newsgroup statistics (text, CSV, JSON or Prometheus).");
    command.description = QStringLiteral(
        "Counts the articles of every newsgroup (with --detailed also their sizes) and prints "
        "the Statistics page's report (text), its CSV export (csv), the same figures as one "
        "JSON object (json) or as metrics in the Prometheus text format (prometheus: per "
        "group its articles, marks and, with --detailed, bytes), e.g. for node_exporter's "
        "textfile collector. Every complete run is kept in the server's statistics history "
        "(see the history command); --since-last prints each group's growth since the run "
        "kept before this one instead of the report.");
    command.declare = [](QCommandLineParser &parser) {
        parser.addOption({{QStringLiteral("d"), QStringLiteral("detailed")},
                          QStringLiteral("Also measure every article's size (slower).")});
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output format: text (the report, default), csv, "
                                         "json or prometheus."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
        parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                          QStringLiteral("Write to FILE (replaced only once complete) instead of "
                                         "standard output; text and CSV lines end in CR LF "
                                         "there, as the page saves them."),
                          QStringLiteral("FILE")});
        parser.addOption({QStringLiteral("since-last"),
                          QStringLiteral("Print each newsgroup's articles (and, when both runs "
                                         "are detailed, bytes) and their change since the run "
                                         "kept before this one, largest growth first (text, csv "
                                         "or json).")});
        parser.addOption({QStringLiteral("post"),
                          QStringLiteral("Post the report to internal.misc as the page's Post "
                                         "does, instead of printing it (--output still "
                                         "writes FILE).")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser, const QStringList &) {
        const QString format = oneOf(parser, QStringLiteral("format"),
                                     {QStringLiteral("text"), QStringLiteral("csv"),
                                      QStringLiteral("json"), QStringLiteral("prometheus")});
        const bool detailed = parser.isSet(QStringLiteral("detailed"));
        const std::optional<QString> output =
            parser.isSet(QStringLiteral("output"))
                ? std::optional<QString>(parser.value(QStringLiteral("output")))
                : std::nullopt;
        const bool post = parser.isSet(QStringLiteral("post"));
        const bool sinceLast = parser.isSet(QStringLiteral("since-last"));
        if (sinceLast && format == QLatin1String("prometheus"))
            throw CliError(QStringLiteral("--since-last prints text, csv or json"));

        TCorvane &corvane = context.corvane();
        std::unique_ptr<ProgressLine> progress = context.startProgress();
        const stats::RunInfo run = stats::run(
            corvane, detailed,
            {.onProgress = [&progress](const QByteArray &text, int64_t done, int64_t total) {
                progress->showCount(done, total, text);
            }});
        progress->clear();

        const QDateTime now = QDateTime::currentDateTime();
        const stats::KeptRun kept =
            stats::keepRun(corvane, run, now, stats::defaultHistoryFolder());
        if (!kept.message.isEmpty())
            context.warn(kept.message);
        const QList<QByteArray> report =
            stats::reportLines(corvane, detailed, run.seconds, text::regionalSettings(), now);
        if (sinceLast) {
            if (kept.previous)
                writeGrowth(context, stats::growthBetween(*kept.previous, kept.current), format,
                            output);
            else if (run.complete)
                context.note(QStringLiteral("No earlier run of this server is kept: there is "
                                            "no growth to show yet."));
        } else if (format == QLatin1String("json") || format == QLatin1String("prometheus")) {
            const QByteArray whole = format == QLatin1String("json")
                                         ? stats::reportJson(corvane, run, now)
                                         : stats::reportPrometheus(corvane, run, now);
            if (output)
                platform::saveFileAtomically(*output, whole);
            else if (!post)
                context.write(whole);
        } else {
            const QList<QByteArray> lines =
                format == QLatin1String("csv")
                    ? stats::reportCsv(corvane, text::regionalSettings(), now)
                    : report;
            if (output)
                platform::saveTextLines(*output, lines);
            else if (!post)
                context.writeLines(lines);
        }
        if (post) {
            if (!corvane.PostArticle(stats::PostGroup, stats::PostFrom, stats::PostSubject,
                                     stats::postBody(report)))
                throw CliError(QStringLiteral("Error posting article"));
            context.note(QStringLiteral("Statistics posted to internal.misc"));
        }
        // The report shows zeros for a group that could not be read, as the
        // page's does; a scheduled job must still learn that it is short.
        if (!run.complete)
            throw CliError(QStringLiteral("not every newsgroup could be read; their figures "
                                          "are zero"));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
