/*
 * Builds one self-contained HTML page from kept statistics runs and queue snapshots, as bytes
 * joined in memory. pageHtml writes the head and header, then joins what four section builders
 * return; each builder yields a closed section even when it has no data, so the page stays well
 * formed. The three statistics sections read the same list of runs, whose last entry counts as the
 * current one, and the tables take their row order from one shared helper. Text becomes markup
 * through escaped(), mostly by way of element(), while numbers are written directly. No state is
 * kept between calls.
 */
#include "report/htmlreport.h"

#include "report/svgchart.h"
#include "stats/statsgrowth.h"
#include "stats/statstrends.h"
#include "text/durationtext.h"
#include "text/textlines.h"

#include <QHash>

#include <array>
#include <optional>
#include <vector>

namespace report {

namespace {

// Readable with and without it; no fonts or pictures from elsewhere.
constexpr char StyleSheet[] =
    "body{font-family:sans-serif;margin:1.5em auto;max-width:60em;padding:0 1em;color:#222}"
    "h1{font-size:1.5em}h2{font-size:1.2em;border-bottom:1px solid #ccc;margin-top:2em}"
    "table{border-collapse:collapse;margin:.5em 0}th,td{padding:.15em .6em;"
    "border-bottom:1px solid #eee}th{text-align:left}td.n{text-align:right;"
    "font-variant-numeric:tabular-nums}caption{text-align:left;font-weight:bold;"
    "padding:.3em 0}svg.chart{max-width:100%;height:auto;display:block;margin:.5em 0}"
    "p.note{color:#555}";

// A column of the growth table. Its index in Periods is also the index into the growths and
// changes arrays of growthSection.
struct Period
{
    const char *heading;
    qint64 seconds;
};
// A month is a fixed 30 days, 2,592,000 seconds, whatever the calendar says. The introduction of
// growthSection names a day, a week and a month in words, so a change here needs that sentence
// changed too.
constexpr std::array<Period, 3> Periods = {
    {{"Last day", 24 * 3600}, {"Last week", 7 * 24 * 3600}, {"Last month", 30 * 24 * 3600}}};

// The result is plain text, not markup: it still has to be escaped before it goes into the page,
// which element() does for the table cells.
QString groupName(const QByteArray &name)
{
    return text::decodeText(name);
}

// UTC makes the text end in "Z", so the datetime attribute means the same instant wherever the
// page is read: 0 gives 1970-01-01T00:00:00Z.
QString isoTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
}

// Only the text is escaped. Tag and attributes go out unchanged, so they must be ready-made markup
// and not come from data.
QByteArray element(const char *tag, const QString &text, const QByteArray &attributes = {})
{
    return '<' + QByteArray(tag) + (attributes.isEmpty() ? QByteArray() : ' ' + attributes) + '>' +
           escaped(text) + "</" + tag + '>';
}

QByteArray numberCell(qint64 value)
{
    return "<td class=\"n\">" + QByteArray::number(value) + "</td>";
}

// No value means there is no run to compare with and shows "-"; a change of zero shows "0". Only
// the plus sign is added here, as number() writes the minus itself: 5 becomes "+5", -5 stays "-5".
QByteArray changeCell(std::optional<qint64> change)
{
    if (!change)
        return "<td class=\"n\">-</td>";
    return "<td class=\"n\">" + (*change > 0 ? QByteArray("+") : QByteArray()) +
           QByteArray::number(*change) + "</td>";
}

// The groups of the last run, largest by articles first (as the trends order
// them); a group of earlier runs only is not among them.
std::vector<const stats::GroupRecord *> lastRunGroupsBySize(const QList<stats::RunRecord> &runs)
{
    // The runs must not be empty; both callers return before this when they are. The pointers
    // handed back lead into this record, so they hold only while the caller's list lives
    // unchanged.
    const stats::RunRecord &last = runs.last();
    std::vector<const stats::GroupRecord *> groups;
    for (const QByteArray &name : stats::groupsBySize(runs, stats::TrendMeasure::Articles)) {
        const auto group =
            std::find_if(last.groups.begin(), last.groups.end(),
                         [&name](const stats::GroupRecord &g) { return g.name == name; });
        if (group != last.groups.end())
            groups.push_back(&*group);
    }
    return groups;
}

QByteArray lastRunSection(const QList<stats::RunRecord> &runs)
{
    QByteArray out = "<section id=\"last-run\">\n<h2>Last statistics run</h2>\n";
    if (runs.isEmpty())
        return out + "<p class=\"note\">No statistics run of this server is kept yet "
                     "(zedora-cli stats keeps one).</p>\n</section>\n";
    const stats::RunRecord &last = runs.last();
    // The totals come before the rows because each row's share is divided by the article total.
    qint64 articles = 0;
    qint64 bytes = 0;
    for (const stats::GroupRecord &group : last.groups) {
        articles += group.articles;
        // A negative byte count adds nothing, so it cannot lower the total.
        bytes += std::max<qint64>(group.bytes, 0);
    }
    // The detailed flag decides on the byte total, the Bytes heading and the byte cell of each
    // row; the last two must agree or the columns shift.
    out += "<p>Taken <time datetime=\"" + escaped(isoTime(last.time)) + "\">" +
           escaped(stats::runTimeText(last.time)) + "</time>, " +
           (last.detailed ? "detailed" : "quick") + ": " + QByteArray::number(last.groups.size()) +
           " newsgroups, " + QByteArray::number(articles) + " articles" +
           (last.detailed ? ", " + QByteArray::number(bytes) + " bytes" : QByteArray()) +
           ".</p>\n<table id=\"last-run-groups\">\n<caption>Newsgroups, largest first</caption>\n"
           "<thead><tr><th scope=\"col\">Newsgroup</th><th scope=\"col\">Articles</th>"
           "<th scope=\"col\">Share of articles</th>" +
           (last.detailed ? "<th scope=\"col\">Bytes</th>" : "") + "</tr></thead>\n<tbody>\n";
    for (const stats::GroupRecord *group : lastRunGroupsBySize(runs)) {
        // With 250 of 1000 articles the share is 25.0 %. A run without any articles shows 0.0
        // instead of dividing by zero.
        out +=
            "<tr>" + element("th", groupName(group->name), "scope=\"row\"") +
            numberCell(group->articles) + "<td class=\"n\">" +
            QByteArray::number(
                articles > 0 ? double(group->articles) * 100.0 / double(articles) : 0.0, 'f', 1) +
            " %</td>" + (last.detailed ? numberCell(group->bytes) : QByteArray()) + "</tr>\n";
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

QByteArray trendsSection(const QList<stats::RunRecord> &runs)
{
    QList<ChartSeries> series;
    QList<ChartSeries> bytes;
    const QList<QByteArray> groups = stats::groupsBySize(runs, stats::TrendMeasure::Articles);
    // A server with fewer groups than TrendGroups gives fewer lines, so the sentence below counts
    // the series and not the constant.
    for (qsizetype i = 0; i < std::min<qsizetype>(TrendGroups, groups.size()); ++i) {
        ChartSeries line{groupName(groups[i]), {}};
        for (const stats::TrendPoint &point :
             stats::groupSeries(runs, groups[i], stats::TrendMeasure::Articles))
            line.points << ChartPoint{point.time, point.value};
        series << line;
        ChartSeries byteLine{groupName(groups[i]), {}};
        for (const stats::TrendPoint &point :
             stats::groupSeries(runs, groups[i], stats::TrendMeasure::Bytes))
            byteLine.points << ChartPoint{point.time, point.value};
        // A group without byte values gets no line, and if that is so for all of them the byte
        // chart is left out.
        if (!byteLine.points.isEmpty())
            bytes << byteLine;
    }
    QByteArray out = "<section id=\"trends\">\n<h2>The largest newsgroups over time</h2>\n"
                     "<p>Articles of the " +
                     QByteArray::number(series.size()) + " largest newsgroups in each of the " +
                     QByteArray::number(runs.size()) + " kept runs.</p>\n" +
                     lineChartSvg(series, {QStringLiteral("Articles of the largest newsgroups"),
                                           QStringLiteral("articles"), nullptr});
    if (!bytes.isEmpty())
        out += "<p>Bytes of the same newsgroups in the detailed runs.</p>\n" +
               lineChartSvg(bytes, {QStringLiteral("Bytes of the largest newsgroups"),
                                    QStringLiteral("bytes"), nullptr});
    return out + "</section>\n";
}

QByteArray growthSection(const QList<stats::RunRecord> &runs)
{
    QByteArray out = "<section id=\"growth\">\n<h2>Growth</h2>\n";
    std::array<std::optional<stats::Growth>, Periods.size()> growths;
    std::array<QHash<QByteArray, qint64>, Periods.size()> changes;
    // This runs before the check for an empty list, so growthOver is also called without runs. The
    // changes are hashed by name to let each table row look up its own.
    for (size_t p = 0; p < Periods.size(); ++p) {
        growths[p] = stats::growthOver(runs, Periods[p].seconds);
        if (growths[p])
            for (const stats::GroupChange &change : growths[p]->groups)
                changes[p].insert(change.name, change.articles());
    }
    if (runs.isEmpty())
        return out + "<p class=\"note\">Nothing is kept yet.</p>\n</section>\n";
    out += "<p>Articles gained (or lost) since the newest run kept at least a day, a week and "
           "a month before the last one; \"-\" where no run is kept that long.</p>\n"
           "<table id=\"growth-groups\">\n<caption>Growth of articles</caption>\n<thead><tr>"
           "<th scope=\"col\">Newsgroup</th><th scope=\"col\">Articles</th>";
    for (size_t p = 0; p < Periods.size(); ++p) {
        // Stays in the heading of a period without a growth result, whose cells then all show "-".
        QString since = QStringLiteral("no run");
        if (growths[p])
            since = stats::runTimeText(growths[p]->since);
        out += "<th scope=\"col\">" + escaped(QString::fromLatin1(Periods[p].heading)) +
               "<br><small>since " + escaped(since) + "</small></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const stats::GroupRecord *group : lastRunGroupsBySize(runs)) {
        const QByteArray &name = group->name;
        out +=
            "<tr>" + element("th", groupName(name), "scope=\"row\"") + numberCell(group->articles);
        // The period decides between "-" and a number: where it has a growth result, a group
        // missing from its changes gets the hash's default and shows 0.
        for (size_t p = 0; p < Periods.size(); ++p)
            out += changeCell(growths[p] ? std::optional<qint64>(changes[p].value(name))
                                         : std::nullopt);
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

// Called for the sentence about the oldest file and also passed by address to the age chart, so
// its signature must fit both uses.
QString ageText(qint64 seconds)
{
    return text::readableDuration(seconds);
}

QByteArray queuesSection(const QList<queues::QueueSnapshot> &snapshots)
{
    QByteArray out = "<section id=\"queues\">\n<h2>Queues over time</h2>\n";
    const QStringList names = queues::queueNames(snapshots);
    // Covers snapshots that name no queue as well as no snapshots at all.
    if (names.isEmpty())
        return out + "<p class=\"note\">No queue snapshot of this server is kept yet "
                     "(zedora-cli queues keeps one).</p>\n</section>\n";
    for (const QString &name : names) {
        const QList<queues::QueuePoint> points = queues::queueSeries(snapshots, name);
        ChartSeries files{name, {}};
        ChartSeries oldest{name, {}};
        for (const queues::QueuePoint &point : points) {
            files.points << ChartPoint{point.time, point.files};
            oldest.points << ChartPoint{point.time, point.oldestAgeSeconds};
        }
        // Relies on queueSeries giving at least one point for a name found in the same snapshots,
        // with the newest point last.
        const queues::QueuePoint &now = points.last();
        // An empty queue has no oldest file, so that part is dropped: "Now 0 files; 5 snapshots
        // kept."
        out += element("h3", name) + "\n<p>Now " + QByteArray::number(now.files) + " files" +
               (now.files ? ", the oldest " + escaped(ageText(now.oldestAgeSeconds)) + " old"
                          : QByteArray()) +
               "; " + QByteArray::number(points.size()) + " snapshots kept.</p>\n" +
               lineChartSvg({files}, {QStringLiteral("Files waiting in %1").arg(name),
                                      QStringLiteral("files"), nullptr}) +
               lineChartSvg({oldest}, {QStringLiteral("Age of the oldest file in %1").arg(name),
                                       QStringLiteral("oldest age"), &ageText});
    }
    return out + "</section>\n";
}

} // namespace

QByteArray pageHtml(const ReportInput &input)
{
    const QString server = text::decodeText(input.serverPath);
    QByteArray out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"zedora-cli report\">\n" +
        element("title", QStringLiteral("Corvane server %1: Zedora report").arg(server)) +
        "\n<style>" + StyleSheet + "</style>\n</head>\n<body>\n<header>\n" +
        element("h1", QStringLiteral("Corvane server %1").arg(server)) + '\n';
    if (!input.serverInfo.isEmpty())
        out += element("p", text::decodeText(input.serverInfo)) + '\n';
    // The attribute holds the time in UTC, the visible text the same moment in the time zone
    // madeAt carries: 14:00 at two hours ahead of UTC is written as 12:00 in the attribute.
    out += "<p>Made <time datetime=\"" + escaped(input.madeAt.toUTC().toString(Qt::ISODate)) +
           "\">" + escaped(input.madeAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
           "</time> by zedora-cli from the statistics runs and queue snapshots kept for this "
           "server.</p>\n</header>\n<main>\n" +
           lastRunSection(input.runs) + trendsSection(input.runs) + growthSection(input.runs) +
           queuesSection(input.snapshots) + "</main>\n</body>\n</html>\n";
    return out;
}

} // namespace report
