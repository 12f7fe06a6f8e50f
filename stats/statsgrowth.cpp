#include "stats/statsgrowth.h"

#include "text/durationtext.h"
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

QString signedNumber(qint64 value)
{
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

QString isoTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
}

QString groupLabel(const GroupChange &change)
{
    const QString name = text::decodeText(change.Name);
    if (change.New)
        return name + QStringLiteral(" (new)");
    if (change.Gone)
        return name + QStringLiteral(" (gone)");
    return name;
}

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
        AddField(line, csvText(name));
    return line;
}

// A bar of the change from `before` to `now`.
StatsBar changeBar(const GroupChange &change, qint64 before, qint64 now)
{
    StatsBar bar;
    bar.Index = change.Index;
    bar.Name = change.Name;
    bar.Value = now - before;
    bar.Change = true;
    if (change.New)
        bar.Note = "new";
    else if (change.Gone)
        bar.Note = "gone";
    else if (before == 0)
        bar.Note = "was 0";
    else
        bar.Percent = double(now - before) * 100.0 / double(before);
    return bar;
}

const GroupRecord *findGroup(const RunRecord &run, const QByteArray &name)
{
    for (const GroupRecord &group : run.Groups) {
        if (group.Name == name)
            return &group;
    }
    return nullptr;
}

struct RunTotals
{
    qint64 Articles = 0;
    qint64 Bytes = 0;
};

RunTotals totalsOf(const RunRecord &run)
{
    RunTotals totals;
    for (const GroupRecord &group : run.Groups) {
        totals.Articles += group.Articles;
        totals.Bytes += std::max<qint64>(group.Bytes, 0);
    }
    return totals;
}

QString modeOf(const RunRecord &run)
{
    return run.Detailed ? QStringLiteral("detailed") : QStringLiteral("quick");
}

} // namespace

Growth growthBetween(const RunRecord &earlier, const RunRecord &later)
{
    Growth growth;
    growth.Since = earlier.Time;
    growth.Until = later.Time;
    growth.Bytes = earlier.Detailed && later.Detailed;

    QHash<QByteArray, const GroupRecord *> before;
    before.reserve(earlier.Groups.size());
    for (const GroupRecord &group : earlier.Groups)
        before.insert(group.Name, &group);
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i < later.Groups.size(); ++i) {
        const GroupRecord &group = later.Groups[i];
        GroupChange change;
        change.Name = group.Name;
        change.Index = int32_t(i);
        change.ArticlesNow = group.Articles;
        change.BytesNow = group.Bytes;
        if (const GroupRecord *old = before.value(group.Name)) {
            change.ArticlesBefore = old->Articles;
            change.BytesBefore = old->Bytes;
        } else {
            change.New = true;
            change.BytesBefore = earlier.Detailed ? 0 : -1;
        }
        seen.insert(group.Name);
        growth.Groups << change;
    }
    for (const GroupRecord &group : earlier.Groups) {
        if (seen.contains(group.Name))
            continue;
        GroupChange change;
        change.Name = group.Name;
        change.Gone = true;
        change.ArticlesBefore = group.Articles;
        change.BytesBefore = group.Bytes;
        change.BytesNow = later.Detailed ? 0 : -1;
        growth.Groups << change;
    }
    std::stable_sort(
        growth.Groups.begin(), growth.Groups.end(),
        [](const GroupChange &a, const GroupChange &b) { return a.articles() > b.articles(); });
    return growth;
}

QList<StatsBar> rankGrowth(const Growth &growth, bool byBytes)
{
    QList<StatsBar> bars;
    bars.reserve(growth.Groups.size());
    for (const GroupChange &change : growth.Groups) {
        if (!byBytes)
            bars << changeBar(change, change.ArticlesBefore, change.ArticlesNow);
        else if (change.hasBytes())
            bars << changeBar(change, change.BytesBefore, change.BytesNow);
    }
    if (byBytes)
        std::stable_sort(bars.begin(), bars.end(),
                         [](const StatsBar &a, const StatsBar &b) { return a.Value > b.Value; });
    return bars;
}

QString runTimeText(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList growthTable(const Growth &growth)
{
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("Growth since %1 (%2 earlier)")
                            .arg(runTimeText(growth.Since), text::readableDuration(std::max<qint64>(
                                                                growth.Until - growth.Since, 0)))}
         << QStringList{};
    QStringList heading{QStringLiteral("Newsgroup"), QStringLiteral("Articles"),
                        QStringLiteral("Change")};
    if (growth.Bytes)
        heading << QStringLiteral("Bytes") << QStringLiteral("Change");
    rows << heading;
    for (const GroupChange &change : growth.Groups) {
        QStringList row{groupLabel(change), QString::number(change.ArticlesNow),
                        signedNumber(change.articles())};
        if (growth.Bytes)
            row << bytesCell(change.BytesNow)
                << (change.hasBytes() ? signedNumber(change.bytes()) : QStringLiteral("-"));
        rows << row;
    }
    return text::alignedTable(rows);
}

QStringList growthCsv(const Growth &growth)
{
    QByteArray heading =
        csvHeading({"newsgroup", "state", "articles before", "articles", "articles change"});
    if (growth.Bytes)
        heading += ';' + csvHeading({"bytes before", "bytes", "bytes change"});
    QStringList lines{csvLine(heading)};
    for (const GroupChange &change : growth.Groups) {
        QByteArray line = csvText(text::decodeText(change.Name).toUtf8());
        AddField(line, csvText(change.New ? "new" : change.Gone ? "gone" : ""));
        for (const qint64 value : {change.ArticlesBefore, change.ArticlesNow, change.articles()})
            AddIntField(line, value);
        if (growth.Bytes) {
            for (const qint64 value : {change.BytesBefore, change.BytesNow, change.bytes()})
                AddIntField(line, value);
        }
        lines << csvLine(line);
    }
    return lines;
}

QByteArray growthJson(const Growth &growth)
{
    QJsonArray groups;
    for (const GroupChange &change : growth.Groups) {
        QJsonObject group;
        group[QStringLiteral("name")] = text::decodeText(change.Name);
        group[QStringLiteral("new")] = change.New;
        group[QStringLiteral("gone")] = change.Gone;
        group[QStringLiteral("articlesBefore")] = change.ArticlesBefore;
        group[QStringLiteral("articles")] = change.ArticlesNow;
        group[QStringLiteral("articlesChange")] = change.articles();
        if (growth.Bytes) {
            group[QStringLiteral("bytesBefore")] = change.BytesBefore;
            group[QStringLiteral("bytes")] = change.BytesNow;
            group[QStringLiteral("bytesChange")] = change.bytes();
        }
        groups.append(group);
    }
    QJsonObject root;
    root[QStringLiteral("since")] = isoTime(growth.Since);
    root[QStringLiteral("until")] = isoTime(growth.Until);
    root[QStringLiteral("bytes")] = growth.Bytes;
    root[QStringLiteral("groups")] = groups;
    return QJsonDocument(root).toJson();
}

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
        for (const RunRecord &run : runs) {
            const RunTotals totals = totalsOf(run);
            rows << QStringList{runTimeText(run.Time), modeOf(run),
                                QString::number(run.Groups.size()),
                                QString::number(totals.Articles),
                                run.Detailed ? QString::number(totals.Bytes) : QStringLiteral("-")};
        }
        return text::alignedTable(rows);
    }
    rows << QStringList{QStringLiteral("Time"), QStringLiteral("Mode"), QStringLiteral("Articles"),
                        QStringLiteral("Low"),  QStringLiteral("High"), QStringLiteral("Bytes")};
    for (const RunRecord &run : runs) {
        if (const GroupRecord *g = findGroup(run, group))
            rows << QStringList{runTimeText(run.Time),        modeOf(run),
                                QString::number(g->Articles), QString::number(g->LowMark),
                                QString::number(g->HighMark), bytesCell(g->Bytes)};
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
            QByteArray line = csvText(isoTime(run.Time).toUtf8());
            AddField(line, csvText(modeOf(run).toUtf8()));
            AddIntField(line, run.Groups.size());
            AddIntField(line, totals.Articles);
            if (run.Detailed)
                AddIntField(line, totals.Bytes);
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
        QByteArray line = csvText(isoTime(run.Time).toUtf8());
        AddField(line, csvText(modeOf(run).toUtf8()));
        for (const qint64 value : {g->Articles, g->LowMark, g->HighMark})
            AddIntField(line, value);
        if (g->Bytes >= 0)
            AddIntField(line, g->Bytes);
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
        item[QStringLiteral("time")] = isoTime(run.Time);
        item[QStringLiteral("detailed")] = run.Detailed;
        if (group.isEmpty()) {
            const RunTotals totals = totalsOf(run);
            item[QStringLiteral("newsgroups")] = run.Groups.size();
            item[QStringLiteral("articles")] = totals.Articles;
            if (run.Detailed)
                item[QStringLiteral("bytes")] = totals.Bytes;
        } else {
            const GroupRecord *g = findGroup(run, group);
            if (!g)
                continue;
            item[QStringLiteral("articles")] = g->Articles;
            item[QStringLiteral("lowMark")] = g->LowMark;
            item[QStringLiteral("highMark")] = g->HighMark;
            if (g->Bytes >= 0)
                item[QStringLiteral("bytes")] = g->Bytes;
        }
        list.append(item);
    }
    QJsonObject root;
    if (!group.isEmpty())
        root[QStringLiteral("group")] = text::decodeText(group);
    root[QStringLiteral("runs")] = list;
    return QJsonDocument(root).toJson();
}

} // namespace stats
