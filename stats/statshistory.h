#pragma once

// The statistics runs kept per server, so that growth can be told: when a run
// was taken and per newsgroup its article count, marks and (after a detailed
// run) bytes. One file per server in the user's data folder, replaced
// atomically under a lock (the window and a cron job may keep runs at the same
// time), thinned as it ages and bounded in runs and in size
// (platform/historyfile.h). A file that is damaged or belongs to another
// server is renamed aside with a message, never fatal.
//
// The file is text, one record per line; names are percent-encoded bytes:
//   zedora statistics history 1
//   server /srv/corvane
//   run 1766037600 detailed
//   group 1234 1 1300 8123456 alt.test
//   group 0 0 0 - de.%E4rger          (quick run: bytes "-")

#include "connection/zbCorvane.h"
#include "stats/statsreport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace stats {

// One newsgroup's figures in a kept run.
struct GroupRecord
{
    QByteArray name;
    qint64 articles = 0;
    qint64 lowMark = 0;
    qint64 highMark = 0;
    qint64 bytes = -1; // -1: not measured (a quick run)

    friend bool operator==(const GroupRecord &, const GroupRecord &) = default;
};

// A kept run.
struct RunRecord
{
    qint64 time = 0; // when it was taken, Unix seconds
    bool detailed = false;
    QList<GroupRecord> groups; // in the order of the server's group table

    friend bool operator==(const RunRecord &, const RunRecord &) = default;
};

// The runs kept per server, thinned as they age (platform/historyfile.h:
// every run of the last day, the first of each hour for a week, the first of
// each day for a year; a run every 5 minutes keeps some 800); beyond either
// limit the oldest go first all the same.
inline constexpr int KeptRunsPerServer = 2000;
inline constexpr qint64 MaxHistoryFileBytes = qint64(256) << 20;

// The figures of the run the connection holds, taken at `now`.
RunRecord recordOf(const TCorvane &corvane, const RunInfo &run, const QDateTime &now);

// The folder of the history files: "zedora/history" in the user's data folder
// (XDG_DATA_HOME), shared by the window and zedora-cli.
QString defaultHistoryFolder();

// A server's history file in `folder`: named after a hash of the server's base
// directory (ControlGetPath), which the file also holds.
QString historyFileFor(const QString &folder, const QByteArray &serverPath);

struct HistoryRead
{
    QList<RunRecord> runs; // oldest first
    // When the file was damaged or another server's: what became of it.
    QString setAside;
};

// The runs of `serverPath` kept in `path`; none when there is no file. A file
// that is not a history of that server, or is damaged or too large, is renamed
// to "<path>.damaged-<time>" and told in setAside. Raises platform::FileError
// when the file cannot be read, locked or set aside.
HistoryRead readHistory(const QString &path, const QByteArray &serverPath);

// Adds `run` to the history in `path`, keeping what thinning keeps at the
// run's time, `keepRuns` runs at most and the file under MaxHistoryFileBytes. Answers what the file
// held before. Raises platform::FileError when the file cannot be read or written; the old file
// then stays as it was.
HistoryRead appendRun(const QString &path, const QByteArray &serverPath, const RunRecord &run,
                      int keepRuns = KeptRunsPerServer);

// What keeping a statistics run gives the window and the command line.
struct KeptRun
{
    RunRecord current;
    // The run kept before this one, if any: what growth is measured against.
    std::optional<RunRecord> previous;
    // Every run kept before this one, oldest first.
    QList<RunRecord> earlier;
    // Something to tell the user: a file set aside, a history that could not
    // be written, a run not kept. Empty when all went well.
    QString message;
};

// Keeps the run the connection holds in the server's history in `folder`
// (with `store` false only reads the runs kept before, for runs made for
// machines, which would flood it). A run that could not read every group is
// not kept (its zeros are no figures) and has no previous run to compare
// with. Never raises: a history that cannot be kept is told in Message and
// the run stands. `earlier` holds every run kept before this one.
KeptRun keepRun(const TCorvane &corvane, const RunInfo &run, const QDateTime &now,
                const QString &folder, bool store = true);

// The run of `runs` taken nearest to `time`; nothing when there is none.
std::optional<RunRecord> runNearest(const QList<RunRecord> &runs, qint64 time);

// The runs kept for the connection's server in `folder`, for reading only.
// Raises platform::FileError as readHistory does.
HistoryRead historyOf(const TCorvane &corvane, const QString &folder);

} // namespace stats
