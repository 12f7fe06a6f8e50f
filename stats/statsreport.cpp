/*
 * Carries out a statistics run on a TCorvane and turns the figures it leaves there into report
 * lines, CSV, JSON and chart bars. run() comes first: it reloads the group table and has the
 * figures read into the connection object. The other functions take that object as const and read
 * its totals and Groups, so after one run they can be called in whatever order and repeated. The
 * aligned report and the CSV open with the same two lines, and the aligned report measures all its
 * counts before it writes the first one.
 */
#include "stats/statsreport.h"

#include "platform/textfile.h"
#include "run/connectionprogress.h"
#include "text/groupnames.h"
#include "text/textlines.h"
#include "text/zbStr.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace stats {

namespace {

// The digits of a count column that holds any non-negative 32-bit value.
constexpr qint32 CountDigits = 10;

// The characters FormatNumber writes for a whole number with grouping.
qsizetype groupedLength(int64_t value)
{
    qsizetype digits = 1;
    // Counting on the magnitude in unsigned keeps the smallest 64-bit value.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // Zero never enters the loop and keeps the one digit counted at the start.
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    // Every three digits after the first bring one separator: 1234567 has 7 digits and (7 - 1) / 3
    // = 2 separators, so 9 characters, and -1234567 takes 10 with its sign.
    return digits + (digits - 1) / 3 + (value < 0 ? 1 : 0);
}

// Formats the count column of one report. Every number of the report is
// measured first: one that does not fit into the usual 13 characters widens
// the column for all lines, so the numbers still end in one column.
class CountColumn
{
public:
    void measure(int64_t value) { m_longest = std::max(m_longest, groupedLength(value)); }
    void measure(std::initializer_list<int64_t> values)
    {
        for (int64_t value : values)
            measure(value);
    }

    // Relies on measure() having seen every number of the report before the first call; a
    // measure() between two calls could change the width from one line to the next.
    QByteArray operator()(int64_t value) const
    {
        qint32 digits = CountDigits;
        // The width grows by digits because FormatNumber is given a digit count. 10 digits make 13
        // characters; 12,345,678,901 measures 14 and raises the count to 11. A sign can cost a
        // further step: -123,456,789,012 measures 16, 12 digits give only 15, so 13 are taken and
        // the column becomes 17 wide.
        while (digits + (digits - 1) / 3 < m_longest)
            ++digits;
        return FormatNumber(digits, 0, static_cast<long double>(value));
    }

private:
    qsizetype m_longest = 0;
};

QByteArray share(long double value)
{
    return FormatNumber(0, 1, value);
}

// The name of the group at Index; nothing for a server without that group.
QByteArray groupName(const TCorvane &corvane, int32_t index)
{
    if (index < 0 || size_t(index) >= corvane.Groups.size())
        return {};
    return text::groupNameUtf8(corvane.Groups[size_t(index)].Name);
}

// ServerInfo is used byte for byte here, while reportJson() decodes it to text first.
QByteArray statisticsFor(const TCorvane &corvane)
{
    return "Statistics for " + corvane.ServerInfo;
}

// Has to cover the same figures that reportLines() passes to the column. A count added there and
// not here could be longer than the column and push its line out of alignment.
CountColumn measureReport(const TCorvane &corvane, bool detailed)
{
    CountColumn column;
    column.measure({corvane.GroupCount, corvane.ArticlesTotal, corvane.ArticlesMin,
                    corvane.ArticlesMax, corvane.ArticlesAvg});
    // Byte figures count only when they will be printed; otherwise figures left in the fields
    // could widen a report that does not show them.
    if (detailed)
        column.measure({corvane.BytesTotal, corvane.BytesMin, corvane.BytesMax, corvane.BytesAvg});
    for (const TGroupInfo &group : corvane.Groups) {
        column.measure(group.ArticleCount);
        if (detailed)
            column.measure({group.Bytes, group.BytesMin, group.BytesMax, group.BytesAvg});
    }
    return column;
}

// Appends to whatever the line already holds, so a caller can build a line in stages, first the
// article columns and then, if wanted, the byte columns.
void addCsvHeader(QByteArray &line, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        AddQuotedField(line, QByteArray(name));
}

void addCsvInts(QByteArray &line, std::initializer_list<int64_t> values)
{
    for (int64_t value : values)
        AddIntField(line, value);
}

} // namespace

QByteArray dateLine(const QDateTime &now, const text::RegionalSettings &settings)
{
    // Month and day names, where a format asks for them, are the system's.
    const QLocale locale = QLocale::system();
    QString text = locale.toString(now.date(), settings.shortDateFormat);
    const QTime time = now.time();
    // Milliseconds are not looked at, so the whole first second of a day counts as midnight. With
    // the formats dd.MM.yyyy and HH:mm:ss the result is "05.03.2024 13:45:10", or just
    // "05.03.2024" at midnight.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, settings.longTimeFormat);
    return text.toUtf8();
}

QList<QByteArray> reportLines(const TCorvane &corvane, bool detailed, double elapsedSeconds,
                              const text::RegionalSettings &settings, const QDateTime &now)
{
    // Must live until the last number is formatted: FormatNumber takes no settings argument,
    // unlike dateLine(), which is handed them.
    const text::ScopedRegionalSettings regional(settings);
    const CountColumn count = measureReport(corvane, detailed);

    QList<QByteArray> lines;
    // A group takes 3 lines (heading, articles, blank) or 7 with its four byte lines. This only
    // saves reallocations; the list grows as needed.
    lines.reserve(13 + qsizetype(corvane.Groups.size()) * (detailed ? 7 : 3));
    lines << statisticsFor(corvane) << dateLine(now, settings) << QByteArray();
    lines << count(corvane.GroupCount) + " newsgroups";
    lines << count(corvane.ArticlesTotal) + " articles total";
    // An index outside the table gives an empty name, and the line then ends in "()".
    lines << count(corvane.ArticlesMin) + " articles min. (" +
                 groupName(corvane, corvane.ArticlesMinGroup) + ")";
    lines << count(corvane.ArticlesMax) + " articles max. (" +
                 groupName(corvane, corvane.ArticlesMaxGroup) + ")";
    lines << count(corvane.ArticlesAvg) + " articles avg.";
    if (detailed) {
        lines << count(corvane.BytesTotal) + " bytes total";
        lines << count(corvane.BytesMin) + " bytes min. (" +
                     groupName(corvane, corvane.BytesMinGroup) + ")";
        lines << count(corvane.BytesMax) + " bytes max. (" +
                     groupName(corvane, corvane.BytesMaxGroup) + ")";
        lines << count(corvane.BytesAvg) + " bytes avg.";
    }
    lines << QByteArray();

    for (size_t i = 0; i < corvane.Groups.size(); ++i) {
        const TGroupInfo &group = corvane.Groups[i];
        // The heading shows the position in Groups, whereas the CSV, the JSON and the bars carry
        // the group's Index field.
        lines << QByteArray::number(qulonglong(i)) + " - " + text::groupNameUtf8(group.Name);
        lines << count(group.ArticleCount) + " articles (" + share(group.ArticlesPercent) + " %)";
        if (detailed) {
            lines << count(group.Bytes) + " bytes (" + share(group.BytesPercent) + " %)";
            lines << count(group.BytesMin) + " bytes min.";
            lines << count(group.BytesMax) + " bytes max.";
            lines << count(group.BytesAvg) + " bytes avg.";
        }
        lines << QByteArray();
    }
    lines << "(Time needed: " + share(elapsedSeconds) + " seconds)";
    return lines;
}

QList<QByteArray> reportCsv(const TCorvane &corvane, const text::RegionalSettings &settings,
                            const QDateTime &now)
{
    const text::ScopedRegionalSettings regional(settings);
    // There is no detailed parameter, so the data decides: a detailed run that found no bytes at
    // all gives a file without byte columns.
    const bool bytes = corvane.BytesTotal > 0;

    QList<QByteArray> lines;
    lines.reserve(6 + qsizetype(corvane.Groups.size()));
    lines << statisticsFor(corvane) << dateLine(now, settings);

    // Names and values are built as two separate lines, so each list of names must keep the order
    // and number of its list of values.
    QByteArray header;
    addCsvHeader(header, {"newsgroups", "articles total", "articles min.", "articles max.",
                          "articles avg."});
    QByteArray values;
    addCsvInts(values, {corvane.GroupCount, corvane.ArticlesTotal, corvane.ArticlesMin,
                        corvane.ArticlesMax, corvane.ArticlesAvg});
    if (bytes) {
        addCsvHeader(header, {"bytes total", "bytes min.", "bytes max.", "bytes avg."});
        addCsvInts(values,
                   {corvane.BytesTotal, corvane.BytesMin, corvane.BytesMax, corvane.BytesAvg});
    }
    // The empty line parts the totals from the group table, which has columns of its own.
    lines << header << values << QByteArray();

    // The list shares its data with the buffer until it is cleared, so the header already added
    // keeps its text; without the clear the group columns would follow the names of the totals.
    header.clear();
    addCsvHeader(header, {"index", "name", "articles", "articles %"});
    if (bytes)
        addCsvHeader(header, {"bytes", "bytes %", "bytes min.", "bytes max.", "bytes avg."});
    lines << header;
    for (const TGroupInfo &group : corvane.Groups) {
        QByteArray line;
        AddIntField(line, group.Index);
        AddQuotedField(line, text::groupNameUtf8(group.Name));
        AddIntField(line, group.ArticleCount);
        AddFloatField(line, group.ArticlesPercent);
        if (bytes) {
            AddIntField(line, group.Bytes);
            AddFloatField(line, group.BytesPercent);
            addCsvInts(line, {group.BytesMin, group.BytesMax, group.BytesAvg});
        }
        lines << line;
    }
    return lines;
}

QByteArray postBody(const QList<QByteArray> &lines)
{
    return platform::joinTextLines(lines);
}

// Leaves change and note at their defaults, which marks each bar as a plain figure and not a
// difference between runs.
QList<StatsBar> rankBars(const TCorvane &corvane, bool byBytes)
{
    QList<StatsBar> bars;
    bars.reserve(qsizetype(corvane.Groups.size()));
    for (const TGroupInfo &group : corvane.Groups) {
        StatsBar bar;
        bar.index = group.Index;
        bar.name = group.Name;
        bar.value = byBytes ? group.Bytes : group.ArticleCount;
        bar.percent = double(byBytes ? group.BytesPercent : group.ArticlesPercent);
        bars.append(bar);
    }
    // The sort has to be stable for equal figures to keep the table's order: values 5, 9, 5 at
    // positions 0, 1, 2 come out as 1, 0, 2. The comparison must stay a strict "greater", as the
    // sort requires.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const StatsBar &a, const StatsBar &b) { return a.value > b.value; });
    return bars;
}

RunInfo run(TCorvane &corvane, bool detailed, const run::Observer &observer)
{
    RunInfo info;
    info.detailed = detailed;
    // A monotonic clock: a change of the system time during the run does not
    // distort the figure.
    QElapsedTimer clock;
    // Started before the table is loaded, so that the seconds include the loading.
    clock.start();
    // Figures of a table that could not be read would be a report of nothing
    // given as a report of the server.
    if (!corvane.LoadGroups())
        throw std::runtime_error("Cannot read the newsgroups of the server");
    // A false result raises nothing: the caller gets a normal RunInfo and has to look at complete
    // to learn that figures are lacking.
    info.complete = corvane.ReadAllStats(detailed, run::progressEventOf(observer));
    info.seconds = double(clock.nsecsElapsed()) / 1e9;
    return info;
}

namespace {

// Gives JSON null where the text report has empty parentheses, so a reader can tell "no such
// group" from a name.
QJsonValue jsonGroupName(const TCorvane &corvane, int32_t index)
{
    if (index < 0 || size_t(index) >= corvane.Groups.size())
        return QJsonValue::Null;
    return text::groupNameText(corvane.Groups[size_t(index)].Name);
}

} // namespace

// QJsonObject keeps its keys sorted, so the output lists them alphabetically whatever the order of
// the assignments below.
QByteArray reportJson(const TCorvane &corvane, const RunInfo &run, const QDateTime &now)
{
    QJsonObject root;
    root[QStringLiteral("server")] = text::decodeText(corvane.ServerInfo);
    // Qt writes a local time in ISO format without its offset. Converting to a fixed offset first
    // makes it appear, as in 2024-03-05T13:45:10+01:00, so the moment is clear in another time
    // zone.
    root[QStringLiteral("date")] = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    root[QStringLiteral("detailed")] = run.detailed;
    root[QStringLiteral("complete")] = run.complete;
    root[QStringLiteral("seconds")] = run.seconds;
    root[QStringLiteral("newsgroups")] = corvane.GroupCount;
    root[QStringLiteral("articlesTotal")] = corvane.ArticlesTotal;
    root[QStringLiteral("articlesMin")] = corvane.ArticlesMin;
    root[QStringLiteral("articlesMinGroup")] = jsonGroupName(corvane, corvane.ArticlesMinGroup);
    root[QStringLiteral("articlesMax")] = corvane.ArticlesMax;
    root[QStringLiteral("articlesMaxGroup")] = jsonGroupName(corvane, corvane.ArticlesMaxGroup);
    root[QStringLiteral("articlesAvg")] = corvane.ArticlesAvg;
    // The mode of the run decides here, not BytesTotal as in reportCsv(): a detailed run that
    // found no bytes still writes bytesTotal as 0.
    if (run.detailed) {
        // The cast selects the qint64 constructor of QJsonValue; on 64-bit Linux int64_t is long,
        // which matches none of its number types exactly and would be ambiguous.
        root[QStringLiteral("bytesTotal")] = qint64(corvane.BytesTotal);
        root[QStringLiteral("bytesMin")] = qint64(corvane.BytesMin);
        root[QStringLiteral("bytesMinGroup")] = jsonGroupName(corvane, corvane.BytesMinGroup);
        root[QStringLiteral("bytesMax")] = qint64(corvane.BytesMax);
        root[QStringLiteral("bytesMaxGroup")] = jsonGroupName(corvane, corvane.BytesMaxGroup);
        root[QStringLiteral("bytesAvg")] = qint64(corvane.BytesAvg);
    }
    // An array keeps its order, so the groups stay in table order.
    QJsonArray groups;
    for (const TGroupInfo &info : corvane.Groups) {
        QJsonObject group;
        group[QStringLiteral("index")] = info.Index;
        group[QStringLiteral("name")] = text::groupNameText(info.Name);
        group[QStringLiteral("articles")] = info.ArticleCount;
        group[QStringLiteral("articlesPercent")] = double(info.ArticlesPercent);
        group[QStringLiteral("artNoMin")] = info.ArtNoMin;
        group[QStringLiteral("artNoMax")] = info.ArtNoMax;
        if (run.detailed) {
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

} // namespace stats
