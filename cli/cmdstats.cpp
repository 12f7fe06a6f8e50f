// zedora-cli stats: the Statistics page's run, as report lines, CSV lines or
// JSON.

#include "cli/clicommands.h"

#include "platform/textfile.h"
#include "platform/textlines.h"
#include "stats/statsreport.h"
#include "text/zbStr.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace cli {

namespace {

QJsonValue groupName(const TCorvane &corvane, int32_t index)
{
    if (index < 0 || size_t(index) >= corvane.Groups.size())
        return QJsonValue::Null;
    return platform::decodeText(corvane.Groups[size_t(index)].Name);
}

// The figures of the last run: the totals, then one object per group. Byte
// figures only after a detailed run, as in the CSV export.
QByteArray StatsJson(const TCorvane &corvane, bool detailed, bool complete, double seconds)
{
    QJsonObject root;
    root[QStringLiteral("server")] = platform::decodeText(corvane.ServerInfo);
    root[QStringLiteral("date")] =
        QDateTime::currentDateTime()
            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
            .toString(Qt::ISODate);
    root[QStringLiteral("detailed")] = detailed;
    root[QStringLiteral("complete")] = complete;
    root[QStringLiteral("seconds")] = seconds;
    root[QStringLiteral("newsgroups")] = corvane.GroupCount;
    root[QStringLiteral("articlesTotal")] = corvane.ArticlesTotal;
    root[QStringLiteral("articlesMin")] = corvane.ArticlesMin;
    root[QStringLiteral("articlesMinGroup")] = groupName(corvane, corvane.ArticlesMinGroup);
    root[QStringLiteral("articlesMax")] = corvane.ArticlesMax;
    root[QStringLiteral("articlesMaxGroup")] = groupName(corvane, corvane.ArticlesMaxGroup);
    root[QStringLiteral("articlesAvg")] = corvane.ArticlesAvg;
    if (detailed) {
        root[QStringLiteral("bytesTotal")] = qint64(corvane.BytesTotal);
        root[QStringLiteral("bytesMin")] = qint64(corvane.BytesMin);
        root[QStringLiteral("bytesMinGroup")] = groupName(corvane, corvane.BytesMinGroup);
        root[QStringLiteral("bytesMax")] = qint64(corvane.BytesMax);
        root[QStringLiteral("bytesMaxGroup")] = groupName(corvane, corvane.BytesMaxGroup);
        root[QStringLiteral("bytesAvg")] = qint64(corvane.BytesAvg);
    }
    QJsonArray groups;
    for (const TGroupInfo &info : corvane.Groups) {
        QJsonObject group;
        group[QStringLiteral("index")] = info.Index;
        group[QStringLiteral("name")] = platform::decodeText(info.Name);
        group[QStringLiteral("articles")] = info.ArticleCount;
        group[QStringLiteral("articlesPercent")] = double(info.ArticlesPercent);
        group[QStringLiteral("artNoMin")] = info.ArtNoMin;
        group[QStringLiteral("artNoMax")] = info.ArtNoMax;
        if (detailed) {
            group[QStringLiteral("bytes")] = qint64(info.Bytes);
            group[QStringLiteral("bytesPercent")] = double(info.BytesPercent);
            group[QStringLiteral("bytesMin")] = info.BytesMin;
            group[QStringLiteral("bytesMax")] = info.BytesMax;
            group[QStringLiteral("bytesAvg")] = info.BytesAvg;
        }
        groups.append(group);
    }
    root[QStringLiteral("groups")] = groups;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace

Command statsCommand()
{
    Command command;
    command.Name = QStringLiteral("stats");
    command.Summary = QStringLiteral("Print the newsgroup statistics (text, CSV or JSON).");
    command.Description = QStringLiteral(
        "Counts the articles of every newsgroup (with --detailed also their sizes) and prints "
        "the Statistics page's report (text), its CSV export (csv) or the same figures as one "
        "JSON object (json).");
    command.Declare = [](QCommandLineParser &parser) {
        parser.addOption({{QStringLiteral("d"), QStringLiteral("detailed")},
                          QStringLiteral("Also measure every article's size (slower).")});
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output format: text (the report, default), csv or "
                                         "json."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
        parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                          QStringLiteral("Write to FILE (replaced only once complete) instead of "
                                         "standard output; text and CSV lines end in CR LF "
                                         "there, as the page saves them."),
                          QStringLiteral("FILE")});
        parser.addOption({QStringLiteral("post"),
                          QStringLiteral("Post the report to internal.misc as the page's Post "
                                         "does, instead of printing it (--output still "
                                         "writes FILE).")});
    };
    command.Run = [](Context &context, const QCommandLineParser &parser, const QStringList &) {
        const QString format =
            OneOf(parser, QStringLiteral("format"),
                  {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")});
        const bool detailed = parser.isSet(QStringLiteral("detailed"));
        const std::optional<QString> output =
            parser.isSet(QStringLiteral("output"))
                ? std::optional<QString>(parser.value(QStringLiteral("output")))
                : std::nullopt;
        const bool post = parser.isSet(QStringLiteral("post"));

        // The run as the page's Quick and Detailed make it: the time covers
        // loading the table and the statistics, not the writing.
        TCorvane &corvane = context.Corvane();
        std::unique_ptr<ProgressLine> progress = context.startProgress();
        corvane.OnProgress = [&](const QByteArray &text, int32_t total, int32_t current) {
            progress->show(QByteArray::number(current) + '/' + QByteArray::number(total) + ' ' +
                           text);
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        corvane.LoadGroups();
        const bool complete = corvane.ReadAllStats(detailed);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        corvane.OnProgress = nullptr;
        progress->clear();

        const QDateTime now = QDateTime::currentDateTime();
        const QList<QByteArray> report =
            stats::buildReport(corvane, detailed, seconds, GetRegionalSettings(), now);
        if (format == QLatin1String("json")) {
            const QByteArray json = StatsJson(corvane, detailed, complete, seconds);
            if (output)
                platform::saveFileAtomically(*output, json);
            else if (!post)
                context.write(json);
        } else {
            const QList<QByteArray> lines =
                format == QLatin1String("csv")
                    ? stats::buildCsv(corvane, GetRegionalSettings(), now)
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
        if (!complete)
            throw CliError(QStringLiteral("not every newsgroup could be read; their figures "
                                          "are zero"));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
