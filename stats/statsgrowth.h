#pragma once

// What the kept statistics runs tell over time: each newsgroup's growth
// between two runs (the chart's growth bars and `zedora-cli stats
// --since-last`), and the series of runs of the server or of one newsgroup
// (`zedora-cli history`), as tables, CSV and JSON. No widgets.

#include "stats/statshistory.h"
#include "stats/statsreport.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace stats {

// One newsgroup between an earlier and a later run.
struct GroupChange
{
    QByteArray name;
    int32_t index = -1;    // in the later run's group table; -1 when gone
    bool appeared = false; // not in the earlier run
    bool gone = false;     // not in the later run
    qint64 articlesBefore = 0;
    qint64 articlesNow = 0;
    qint64 bytesBefore = -1; // -1: not measured
    qint64 bytesNow = -1;

    qint64 articles() const { return articlesNow - articlesBefore; }
    bool hasBytes() const { return bytesBefore >= 0 && bytesNow >= 0; }
    qint64 bytes() const { return bytesNow - bytesBefore; }
};

struct Growth
{
    qint64 since = 0;   // the earlier run's time, Unix seconds
    qint64 until = 0;   // the later run's
    bool bytes = false; // both runs were detailed
    // Largest article growth first; equal growth keeps the later run's order,
    // groups gone since come last among equals.
    QList<GroupChange> groups;
};

Growth growthBetween(const RunRecord &earlier, const RunRecord &later);

// The growth as chart bars, ranked by articles or bytes, largest first. A
// bar's figure is the change; its percent the change against the earlier
// figure, or its note says "new", "gone" or "was 0".
QList<StatsBar> rankGrowth(const Growth &growth, bool byBytes);

// A time of a kept run in the local time zone, "2026-12-17 03:00:00".
QString runTimeText(qint64 unixSeconds);

// The growth for a person: a heading line with the earlier run's time, then a
// table, one row per newsgroup; byte columns when both runs were detailed.
QStringList growthTable(const Growth &growth);
// The project's CSV: a heading line, one line per newsgroup.
QStringList growthCsv(const Growth &growth);
// One JSON object: "since", "until" (ISO 8601, UTC), "bytes" and "groups".
QByteArray growthJson(const Growth &growth);

// The kept runs as a series, oldest first: per run its time, mode, number of
// newsgroups, articles and bytes; or, for `group` (not empty), that group's
// article count, marks and bytes in each run that holds it.
QStringList historyTable(const QList<RunRecord> &runs, const QByteArray &group);
QStringList historyCsv(const QList<RunRecord> &runs, const QByteArray &group);
QByteArray historyJson(const QList<RunRecord> &runs, const QByteArray &group);

// Whether any of the runs holds a newsgroup named exactly `group`.
bool historyHoldsGroup(const QList<RunRecord> &runs, const QByteArray &group);

} // namespace stats
