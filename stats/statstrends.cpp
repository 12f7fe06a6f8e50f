/*
 * Reads series, group names and growth out of a list of kept runs without changing it. The list
 * must be ordered oldest first, since its last entry is taken as the current state and the others
 * as its past.
 */
#include "stats/statstrends.h"

#include <QHash>

#include <algorithm>

namespace stats {

QList<TrendPoint> groupSeries(const QList<RunRecord> &runs, const QByteArray &group,
                              TrendMeasure measure)
{
    QList<TrendPoint> points;
    for (const RunRecord &run : runs) {
        // A run without the group adds no point, so the series has a gap there and not a zero.
        const auto found = std::find_if(run.groups.begin(), run.groups.end(),
                                        [&](const GroupRecord &g) { return g.name == group; });
        if (found == run.groups.end())
            continue;
        if (measure == TrendMeasure::Articles)
            points << TrendPoint{run.time, found->articles};
        else if (found->bytes >= 0)
            points << TrendPoint{run.time, found->bytes};
    }
    return points;
}

// With b (30) and a (10) in the last run and c only in an earlier one, the result is b, a, c.
QList<QByteArray> groupsBySize(const QList<RunRecord> &runs, TrendMeasure measure)
{
    if (runs.isEmpty())
        return {};
    const RunRecord &last = runs.last();
    const bool bytes = measure == TrendMeasure::Bytes && last.detailed;
    // Pointers into the last run spare copying the records; they hold because runs is not changed
    // here.
    QList<const GroupRecord *> current;
    current.reserve(last.groups.size());
    for (const GroupRecord &group : last.groups)
        current << &group;
    std::sort(current.begin(), current.end(), [bytes](const GroupRecord *a, const GroupRecord *b) {
        const qint64 left = bytes ? a->bytes : a->articles;
        const qint64 right = bytes ? b->bytes : b->articles;
        return left != right ? left > right : a->name < b->name;
    });
    QList<QByteArray> names;
    QHash<QByteArray, bool> listed;
    for (const GroupRecord *group : current) {
        names << group->name;
        listed.insert(group->name, true);
    }
    QList<QByteArray> gone;
    // A name not seen before enters the hash as false and is set to true at once, so it is added
    // to gone only the first time.
    for (const RunRecord &run : runs)
        for (const GroupRecord &group : run.groups)
            if (!std::exchange(listed[group.name], true))
                gone << group.name;
    std::sort(gone.begin(), gone.end());
    return names + gone;
}

std::optional<Growth> growthOver(const QList<RunRecord> &runs, qint64 seconds)
{
    if (runs.size() < 2)
        return std::nullopt;
    const RunRecord &last = runs.last();
    // Searching backwards finds the newest run that is old enough: for times 0, 50000 and 100000
    // and 86400 seconds, 50000 is too recent and 0 is taken.
    for (qsizetype i = runs.size() - 2; i >= 0; --i)
        if (last.time - runs[i].time >= seconds)
            return growthBetween(runs[i], last);
    return std::nullopt;
}

} // namespace stats
