#pragma once

// The kept statistics runs as series over time, for the Trends view and the
// report page: a newsgroup's articles or bytes run by run, the largest groups
// of the last run, and the growth over the last day, week or month. No
// widgets.

#include "stats/statsgrowth.h"
#include "stats/statshistory.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace stats {

enum class TrendMeasure
{
    Articles,
    Bytes // the detailed runs only
};

struct TrendPoint
{
    qint64 time = 0; // the run's, Unix seconds
    qint64 value = 0;

    friend bool operator==(const TrendPoint &, const TrendPoint &) = default;
};

// `group`'s figure in every run that holds it (for bytes, every detailed run
// that holds it), oldest first: the figures of historyJson(runs, group).
QList<TrendPoint> groupSeries(const QList<RunRecord> &runs, const QByteArray &group,
                              TrendMeasure measure);

// Every newsgroup of the runs: those of the last run, largest first by
// `measure` (articles when the last run has no bytes), equal ones by name;
// then those gone since, by name.
QList<QByteArray> groupsBySize(const QList<RunRecord> &runs, TrendMeasure measure);

// The growth from the newest run kept at least `seconds` before the last run
// to the last run; nothing when no run is that old.
std::optional<Growth> growthOver(const QList<RunRecord> &runs, qint64 seconds);

} // namespace stats
