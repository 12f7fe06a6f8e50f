#pragma once

// The statistics run of the Statistics page and its results as text: the
// aligned report that the page shows, saves and posts, the semicolon-separated
// export, the same figures as JSON, and the groups ranked for the chart. No widgets, so that the
// window and the command line give the same lines for the same spool.

#include "connection/zbCorvane.h"
#include "run/observer.h"
#include "text/regionalsettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <cstdint>

namespace stats {

// Where, and as whom, a report is posted.
inline constexpr char PostGroup[] = "internal.misc";
inline constexpr char PostFrom[] = "Zedora";
inline constexpr char PostSubject[] = "Zedora statistics";

// How a run went.
struct RunInfo
{
    bool detailed = false;
    bool complete = false; // every group could be read
    double seconds = 0;    // loading the group table and the figures
};

// The run of Quick (detailed false) or Detailed: reloads the group table and
// reads every group's figures into the connection object, timed with a
// monotonic clock. Each group read is reported to `observer` (its name, the
// groups read, all groups), which is asked after each whether to stop; an
// observer without those parts leaves the reports to the connection's
// progress hook. The run does not yield. Raises std::runtime_error when the
// group table cannot be read: there is then no report to show, save or post.
RunInfo run(TCorvane &corvane, bool detailed, const run::Observer &observer = {});

// `now` in the short date format, a blank and the long time format; the time is
// left out at midnight sharp.
QByteArray dateLine(const QDateTime &now, const text::RegionalSettings &settings);

// The report of the fields as a run left them. `detailed` adds the byte lines
// (the mode of the run, not the data, decides). The count column is 13
// characters wide, wider for the whole report when a figure needs more digits.
QList<QByteArray> reportLines(const TCorvane &corvane, bool detailed, double elapsedSeconds,
                              const text::RegionalSettings &settings, const QDateTime &now);

// The CSV export of the fields: the byte columns appear when BytesTotal > 0,
// decided once, so every line of a file has the same fields.
QList<QByteArray> reportCsv(const TCorvane &corvane, const text::RegionalSettings &settings,
                            const QDateTime &now);

// The figures of the last run as one JSON object: the totals, then one object
// per group. Byte figures only after a detailed run, as in the CSV export.
QByteArray reportJson(const TCorvane &corvane, const RunInfo &run, const QDateTime &now);

// The article body of a report: every line followed by CR LF.
QByteArray postBody(const QList<QByteArray> &lines);

// One bar of the chart: a group, its figure and its share in percent; or,
// for a change between two runs (Change), the change and its percent of the
// earlier figure, or instead a note ("new", "gone", "was 0").
struct StatsBar
{
    int32_t index = 0;
    QByteArray name;
    int64_t value = 0;
    double percent = 0;
    bool change = false;
    QByteArray note;
};

// The groups ranked by articles, or by bytes, largest first; equal figures keep
// the table's order.
QList<StatsBar> rankBars(const TCorvane &corvane, bool byBytes);

} // namespace stats
