// zedora-cli stats: the Statistics page's run, as report lines, CSV lines,
// JSON or Prometheus metrics, or each group's growth since the run kept
// before; every complete run is kept in the server's statistics history.

#include "cli/clicommands.h"

#include "platform/textfile.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"
#include "stats/statsmetrics.h"
#include "stats/statsreport.h"
#include "text/durationtext.h"
#include "text/zbStr.h"

#include <QDateTime>

#include <optional>

namespace cli {

namespace {

// Counts a server's newsgroups once, hands the run to the history and prints either the growth
// since an earlier run or the figures themselves. stats::run has to come first, because the
// reports are made from the server object it has worked on. keepRun then returns the current run
// beside the earlier ones, and growth is the difference between two such records. Posting and the
// check for an incomplete run come last, so a short run still gives its output before the command
// fails.
void writeGrowth(Context &context, const stats::Growth &growth, const QString &format,
                 const std::optional<QString> &output)
{
    // JSON is one block of bytes and is saved or printed as it is; the other formats are lists of
    // lines, whose line ends are added by whatever writes them.
    if (format == QLatin1String("json")) {
        const QByteArray json = stats::growthJson(growth);
        if (output)
            platform::saveFileAtomically(*output, json);
        else
            context.write(json);
        return;
    }
    // Whatever is not csv here is the text table: json has returned above, and the command refuses
    // prometheus together with growth.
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

// The moment that --since names, in Unix seconds: a duration back from `now`
// or a date's local midnight; nothing without the option.
std::optional<qint64> sinceTime(const QCommandLineParser &parser, const QDateTime &now)
{
    // An empty result means that the option was not given; the command uses this to choose between
    // its outputs.
    if (!parser.isSet(QStringLiteral("since")))
        return std::nullopt;
    const QString text = parser.value(QStringLiteral("since"));
    // A duration is tried before a date. With now at 1000000 seconds, "1d" gives 1000000 - 86400 =
    // 913600.
    if (const std::optional<qint64> back = text::parseDuration(text))
        return now.toSecsSinceEpoch() - *back;
    // Impossible dates such as 2026-02-30 come out invalid and end in the error below. startOfDay
    // gives the first moment of the day in local time, even where a clock change skips midnight.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return date.startOfDay().toSecsSinceEpoch();
    throw CliError(QStringLiteral("invalid value \"%1\" for --since (a duration such as 1d, 7d "
                                  "or 12h, or a date such as 2026-12-24)")
                       .arg(text));
}

} // namespace

// The run step checks the options before it counts anything, as counting is the slow part. It then
// keeps the run, writes one form of output, posts if asked to, and at the end fails if a group
// could not be read.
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
        "textfile collector. Every complete run in text is kept in the server's statistics "
        "history (see the history command; runs in the other formats with --keep); "
        "--since-last prints each group's growth since the run kept before this one instead "
        "of the report, --since WHEN since the kept run nearest to WHEN.");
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
        parser.addOption({QStringLiteral("since"),
                          QStringLiteral("Print each newsgroup's growth since the kept run "
                                         "nearest to WHEN: a duration back from now (1d, 7d, "
                                         "12h) or a date (2026-12-24, midnight local time); it "
                                         "says which run that is."),
                          QStringLiteral("WHEN")});
        parser.addOption({QStringLiteral("keep"),
                          QStringLiteral("Keep this run in the history even in a format for "
                                         "machines (csv, json, prometheus), which are not kept "
                                         "otherwise, so that a scraper cannot flood it.")});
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
        // Worked out before the counting, so a bad value fails at once and a duration counts back
        // from the start of the command.
        const std::optional<qint64> since = sinceTime(parser, QDateTime::currentDateTime());
        if ((sinceLast || since) && format == QLatin1String("prometheus"))
            throw CliError(QStringLiteral("--since-last and --since print text, csv or json"));
        if (sinceLast && since)
            throw CliError(QStringLiteral("give either --since-last or --since"));
        // Runs for machines come every few minutes from a scraper or cron:
        // kept, they would push the history's older runs out.
        const bool store = format == QLatin1String("text") || parser.isSet(QStringLiteral("keep"));

        TCorvane &corvane = context.corvane();
        std::unique_ptr<ProgressLine> progress = context.startProgress();
        const stats::RunInfo run = stats::run(
            corvane, detailed,
            {.onProgress = [&progress](const QByteArray &text, int64_t done, int64_t total) {
                progress->showCount(done, total, text);
            }});
        progress->clear();

        // Taken after the counting and used for the kept run, the report and the machine formats
        // alike, so that they all carry the same time.
        const QDateTime now = QDateTime::currentDateTime();
        // Called for every run, even one that is not to be stored, because the growth below needs
        // the current record and the earlier ones it returns. The store flag only says whether
        // this run joins the history. A message is a warning, and the command goes on.
        const stats::KeptRun kept =
            stats::keepRun(corvane, run, now, stats::defaultHistoryFolder(), store);
        if (!kept.message.isEmpty())
            context.warn(kept.message);
        // Built for every format, since --post sends this text report even when csv or json is
        // written.
        const QList<QByteArray> report =
            stats::reportLines(corvane, detailed, run.seconds, text::regionalSettings(), now);
        if (since) {
            // The nearest run may lie before or after the moment asked for, and far from it, so
            // the note names both times. The result is empty when there is no earlier run to
            // choose from.
            const std::optional<stats::RunRecord> base = stats::runNearest(kept.earlier, *since);
            if (base) {
                context.note(
                    QStringLiteral("Growth since the run of %1 (the kept run nearest "
                                   "to %2).")
                        .arg(QDateTime::fromSecsSinceEpoch(base->time).toString(Qt::ISODate),
                             QDateTime::fromSecsSinceEpoch(*since).toString(Qt::ISODate)));
                writeGrowth(context, stats::growthBetween(*base, kept.current), format, output);
            } else if (run.complete) {
                // Said only for a complete run; an incomplete one ends in the error at the bottom,
                // which is the more important news.
                context.note(QStringLiteral("No earlier run of this server is kept: there is "
                                            "no growth to show yet."));
            }
        } else if (sinceLast) {
            // Without a previous run nothing is written, so with --output a file from an earlier
            // job stays as it was.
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
            // The file comes first: --post silences standard output but does not keep --output
            // from being written.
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
        // Comes after the output, so if posting fails, what was printed or saved is already in
        // place. The post holds the full text report, whatever was chosen for the output.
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
