/*
 * Compares two recorded runs of newsgroup statistics and renders the result, or a whole list of
 * runs, as a table, CSV or JSON. growthBetween() builds the Growth that rankGrowth() and the
 * growth writers take, and its order, largest article change first, carries through to their
 * output. The history writers work on the runs directly: an empty group name asks for the totals
 * of each run, another name for that group's figures. A negative byte count stands for a size that
 * is not known, as in a quick run. Tables give local time, CSV and JSON give UTC.
 */
#include "stats/statsgrowth.h"

#include "text/durationtext.h"
#include "text/groupnames.h"
#include "text/textlines.h"
#include "text/texttable.h"
#include "text/zbStr.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace stats {

namespace {

// Only a rise needs its sign added: 5 gives "+5", while -5 brings its own and 0 stays plain.
QString signedNumber(qint64 value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

// Qt marks UTC with a trailing Z, so 0 gives "1970-01-01T00:00:00Z" whatever the time zone of the
// machine.
QString isoTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
}

QString groupLabel(const GroupChange &change)
{
    QString name = text::groupNameText(change.name);
    if (change.appeared)
        return name + QStringLiteral(" (new)");
    if (change.gone)
        return name + QStringLiteral(" (gone)");
    return name;
}

// Zero is a real size and is printed; only a negative, unknown one becomes a dash.
QString bytesCell(qint64 bytes)
{
    return bytes < 0 ? QStringLiteral("-") : QString::number(bytes);
}

QString csvLine(const QByteArray &line)
{
    return QString::fromUtf8(line);
}

QByteArray csvHeading(std::initializer_list<const char *> names)
{
    QByteArray line;
    for (const char *name : names)
        AddField(line, text::csvText(name));
    return line;
}

// A bar of the change from `before` to `now`.
StatsBar changeBar(const GroupChange &change, qint64 before, qint64 now)
{
    StatsBar bar;
    bar.index = change.index;
    bar.name = change.name;
    // The change is signed: from 200 to 250 gives 50 and 25 percent, from 200 to 150 gives -50 and
    // -25 percent.
    bar.value = now - before;
    bar.change = true;
    // A bar gets either a note or a percentage. New and gone groups are tested first, so that a
    // new group, which starts from 0, reads "new" and not "was 0". The test for 0 also keeps the
    // division below from having a zero divisor.
    if (change.appeared)
        bar.note = "new";
    else if (change.gone)
        bar.note = "gone";
    else if (before == 0)
        bar.note = "was 0";
    else
        bar.percent = double(now - before) * 100.0 / double(before);
    return bar;
}

// Searches linearly and answers a pointer into `run`, valid only while its groups stay unchanged,
// or null when the run lacks the group.
const GroupRecord *findGroup(const RunRecord &run, const QByteArray &name)
{
    for (const GroupRecord &group : run.groups) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

struct RunTotals
{
    qint64 articles = 0;
    qint64 bytes = 0;
};

// Unknown sizes count as 0 rather than as their negative marker: 500, -1 and 300 bytes add up to
// 800, not 799. The sum alone therefore does not tell whether sizes were known, and callers look
// at run.detailed before they show it.
RunTotals totalsOf(const RunRecord &run)
{
    RunTotals totals;
    for (const GroupRecord &group : run.groups) {
        totals.articles += group.articles;
        totals.bytes += std::max<qint64>(group.bytes, 0);
    }
    return totals;
}

QString modeOf(const RunRecord &run)
{
    return run.detailed ? QStringLiteral("detailed") : QStringLiteral("quick");
}

} // namespace

// Takes the groups in two passes: first those of the later run, each matched by name with the
// earlier one, then those that only the earlier run has. A group thus ends up as changed, appeared
// or gone. The order of the arguments decides the sign of the changes.
Growth growthBetween(const RunRecord &earlier, const RunRecord &later)
{
    Growth growth;
    growth.since = earlier.time;
    growth.until = later.time;
    // Sizes can be compared only when both runs collected them; one quick run is enough to drop
    // the byte columns.
    growth.bytes = earlier.detailed && later.detailed;

    // Looks up old records by name without a search through the earlier run for each group. The
    // pointers refer into `earlier`, which must not change while they are used.
    QHash<QByteArray, const GroupRecord *> before;
    before.reserve(earlier.groups.size());
    for (const GroupRecord &group : earlier.groups)
        before.insert(group.name, &group);
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i < later.groups.size(); ++i) {
        const GroupRecord &group = later.groups[i];
        GroupChange change;
        change.name = group.name;
        // The position in the later run's list; a gone group has none, so the second pass leaves
        // the index at its default.
        change.index = int32_t(i);
        change.articlesNow = group.articles;
        change.bytesNow = group.bytes;
        if (const GroupRecord *old = before.value(group.name)) {
            change.articlesBefore = old->articles;
            change.bytesBefore = old->bytes;
        } else {
            change.appeared = true;
            // A detailed earlier run that lacks the group means it held 0 bytes then; a quick one
            // tells nothing about sizes, hence -1.
            change.bytesBefore = earlier.detailed ? 0 : -1;
        }
        seen.insert(group.name);
        growth.groups << change;
    }
    for (const GroupRecord &group : earlier.groups) {
        if (seen.contains(group.name))
            continue;
        GroupChange change;
        change.name = group.name;
        change.gone = true;
        change.articlesBefore = group.articles;
        change.bytesBefore = group.bytes;
        // The mirror case of a new group: 0 bytes now if the later run measured sizes, otherwise
        // unknown.
        change.bytesNow = later.detailed ? 0 : -1;
        growth.groups << change;
    }
    // Groups with equal changes keep the order they were added in: that of the later run, followed
    // by the gone ones. rankGrowth() relies on this sorting.
    std::stable_sort(
        growth.groups.begin(), growth.groups.end(),
        [](const GroupChange &a, const GroupChange &b) { return a.articles() > b.articles(); });
    return growth;
}

// By articles, the bars simply follow the order of growth.groups, which must already be sorted as
// growthBetween() leaves it. By bytes, groups without comparable sizes are left out, so the list
// can be shorter than growth.groups.
QList<StatsBar> rankGrowth(const Growth &growth, bool byBytes)
{
    QList<StatsBar> bars;
    bars.reserve(growth.groups.size());
    for (const GroupChange &change : growth.groups) {
        if (!byBytes)
            bars << changeBar(change, change.articlesBefore, change.articlesNow);
        else if (change.hasBytes())
            bars << changeBar(change, change.bytesBefore, change.bytesNow);
    }
    // Being stable, this leaves bars with the same byte change in order of their article change.
    if (byBytes)
        std::stable_sort(bars.begin(), bars.end(),
                         [](const StatsBar &a, const StatsBar &b) { return a.value > b.value; });
    return bars;
}

// Local time for people to read, unlike isoTime().
QString runTimeText(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList growthTable(const Growth &growth)
{
    QList<QStringList> rows;
    // Should the later run carry the smaller time, as after a clock change, the span is shown as 0
    // rather than negative.
    rows << QStringList{QStringLiteral("Growth since %1 (%2 earlier)")
                            .arg(runTimeText(growth.since), text::readableDuration(std::max<qint64>(
                                                                growth.until - growth.since, 0)))}
         << QStringList{};
    QStringList heading{QStringLiteral("Newsgroup"), QStringLiteral("Articles"),
                        QStringLiteral("Change")};
    // The heading and the rows below test the same flag, so that both have three columns or both
    // have five.
    if (growth.bytes)
        heading << QStringLiteral("Bytes") << QStringLiteral("Change");
    rows << heading;
    for (const GroupChange &change : growth.groups) {
        QStringList row{groupLabel(change), QString::number(change.articlesNow),
                        signedNumber(change.articles())};
        if (growth.bytes)
            row << bytesCell(change.bytesNow)
                << (change.hasBytes() ? signedNumber(change.bytes()) : QStringLiteral("-"));
        rows << row;
    }
    return text::alignedTable(rows);
}

QStringList growthCsv(const Growth &growth)
{
    QByteArray heading =
        csvHeading({"newsgroup", "state", "articles before", "articles", "articles change"});
    // The second heading is built from an empty line of its own, so the separator between the two
    // parts is added here.
    if (growth.bytes)
        heading += ';' + csvHeading({"bytes before", "bytes", "bytes change"});
    QStringList lines{csvLine(heading)};
    for (const GroupChange &change : growth.groups) {
        QByteArray line = text::csvText(text::groupNameUtf8(change.name));
        // The state stays empty for a group found in both runs.
        AddField(line, text::csvText(change.appeared ? "new" : change.gone ? "gone" : ""));
        for (const qint64 value : {change.articlesBefore, change.articlesNow, change.articles()})
            AddIntField(line, value);
        if (growth.bytes) {
            for (const qint64 value : {change.bytesBefore, change.bytesNow, change.bytes()})
                AddIntField(line, value);
        }
        lines << csvLine(line);
    }
    return lines;
}

QByteArray growthJson(const Growth &growth)
{
    QJsonArray groups;
    for (const GroupChange &change : growth.groups) {
        QJsonObject group;
        group[QStringLiteral("name")] = text::groupNameText(change.name);
        group[QStringLiteral("new")] = change.appeared;
        group[QStringLiteral("gone")] = change.gone;
        group[QStringLiteral("articlesBefore")] = change.articlesBefore;
        group[QStringLiteral("articles")] = change.articlesNow;
        group[QStringLiteral("articlesChange")] = change.articles();
        // The byte keys are left out altogether when the runs cannot be compared by size; the
        // "bytes" flag in the root tells a reader which form it has.
        if (growth.bytes) {
            group[QStringLiteral("bytesBefore")] = change.bytesBefore;
            group[QStringLiteral("bytes")] = change.bytesNow;
            group[QStringLiteral("bytesChange")] = change.bytes();
        }
        groups.append(group);
    }
    QJsonObject root;
    root[QStringLiteral("since")] = isoTime(growth.since);
    root[QStringLiteral("until")] = isoTime(growth.until);
    root[QStringLiteral("bytes")] = growth.bytes;
    root[QStringLiteral("groups")] = groups;
    return QJsonDocument(root).toJson();
}

// Lets a caller tell a group that no run knows from one with a history; the history writers would
// give just a heading or an empty list for it.
bool historyHoldsGroup(const QList<RunRecord> &runs, const QByteArray &group)
{
    return std::any_of(runs.begin(), runs.end(),
                       [&group](const RunRecord &run) { return findGroup(run, group); });
}

QStringList historyTable(const QList<RunRecord> &runs, const QByteArray &group)
{
    QList<QStringList> rows;
    if (group.isEmpty()) {
        rows << QStringList{QStringLiteral("Time"), QStringLiteral("Mode"),
                            QStringLiteral("Newsgroups"), QStringLiteral("Articles"),
                            QStringLiteral("Bytes")};
        // One row per run, in the order of `runs`, which is not sorted here.
        for (const RunRecord &run : runs) {
            const RunTotals totals = totalsOf(run);
            rows << QStringList{runTimeText(run.time), modeOf(run),
                                QString::number(run.groups.size()),
                                QString::number(totals.articles),
                                run.detailed ? QString::number(totals.bytes) : QStringLiteral("-")};
        }
        return text::alignedTable(rows);
    }
    rows << QStringList{QStringLiteral("Time"), QStringLiteral("Mode"), QStringLiteral("Articles"),
                        QStringLiteral("Low"),  QStringLiteral("High"), QStringLiteral("Bytes")};
    // Runs without the group give no row, so gaps in its history are not marked.
    for (const RunRecord &run : runs) {
        if (const GroupRecord *g = findGroup(run, group))
            rows << QStringList{runTimeText(run.time),        modeOf(run),
                                QString::number(g->articles), QString::number(g->lowMark),
                                QString::number(g->highMark), bytesCell(g->bytes)};
    }
    return text::alignedTable(rows);
}

QStringList historyCsv(const QList<RunRecord> &runs, const QByteArray &group)
{
    QStringList lines;
    if (group.isEmpty()) {
        lines << csvLine(csvHeading({"time", "mode", "newsgroups", "articles", "bytes"}));
        for (const RunRecord &run : runs) {
            const RunTotals totals = totalsOf(run);
            QByteArray line = text::csvText(isoTime(run.time).toUtf8());
            AddField(line, text::csvText(modeOf(run).toUtf8()));
            AddIntField(line, run.groups.size());
            AddIntField(line, totals.articles);
            // A quick run still writes an empty field, which keeps its line as long as the
            // heading.
            if (run.detailed)
                AddIntField(line, totals.bytes);
            else
                AddField(line, QByteArray());
            lines << csvLine(line);
        }
        return lines;
    }
    lines << csvLine(csvHeading({"time", "mode", "articles", "low mark", "high mark", "bytes"}));
    for (const RunRecord &run : runs) {
        const GroupRecord *g = findGroup(run, group);
        if (!g)
            continue;
        QByteArray line = text::csvText(isoTime(run.time).toUtf8());
        AddField(line, text::csvText(modeOf(run).toUtf8()));
        for (const qint64 value : {g->articles, g->lowMark, g->highMark})
            AddIntField(line, value);
        // Decided by the group's own size, not by the mode of the run, so an unknown size is never
        // written as a negative number.
        if (g->bytes >= 0)
            AddIntField(line, g->bytes);
        else
            AddField(line, QByteArray());
        lines << csvLine(line);
    }
    return lines;
}

QByteArray historyJson(const QList<RunRecord> &runs, const QByteArray &group)
{
    QJsonArray list;
    for (const RunRecord &run : runs) {
        QJsonObject item;
        item[QStringLiteral("time")] = isoTime(run.time);
        item[QStringLiteral("detailed")] = run.detailed;
        if (group.isEmpty()) {
            const RunTotals totals = totalsOf(run);
            item[QStringLiteral("newsgroups")] = run.groups.size();
            item[QStringLiteral("articles")] = totals.articles;
            // JSON needs no placeholder: an unknown size is a missing key, here and for a single
            // group below.
            if (run.detailed)
                item[QStringLiteral("bytes")] = totals.bytes;
        } else {
            const GroupRecord *g = findGroup(run, group);
            // Leaves before the append, so the half-filled item with only time and mode is
            // dropped.
            if (!g)
                continue;
            item[QStringLiteral("articles")] = g->articles;
            item[QStringLiteral("lowMark")] = g->lowMark;
            item[QStringLiteral("highMark")] = g->highMark;
            if (g->bytes >= 0)
                item[QStringLiteral("bytes")] = g->bytes;
        }
        list.append(item);
    }
    QJsonObject root;
    // The root names the group only when one was asked for, which tells the two forms of the list
    // apart.
    if (!group.isEmpty())
        root[QStringLiteral("group")] = text::groupNameText(group);
    root[QStringLiteral("runs")] = list;
    return QJsonDocument(root).toJson();
}

} // namespace stats
