#pragma once

// The queues' backlogs over time: snapshots of the files, bytes and oldest
// age of the server's queues and mailboxes, kept beside the statistics
// history (one file per server, "queues-<hash>.history") whenever zedora-cli
// queues runs, the exporter is scraped or the View files page shows a queue,
// with the statistics history's storage rules (platform/historyfile.h):
// replaced atomically under a lock, thinned as it ages, bounded, a damaged or
// foreign file set aside.
// Printed by `zedora-cli history --queues` and drawn by the Trends view and
// the report page.
//
// The file is text, one record per line; names are percent-encoded bytes:
//   zedora queue history 1
//   server /srv/corvane
//   snapshot 1766037600
//   queue 14 20480 11520 News.Out        (files, bytes, oldest age in seconds)

#include "queues/queueages.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace queues {

// One queue's figures in a snapshot. `entry` is the View files page's label
// ("News.Out", "Mail -> admin"), lossless for names of any bytes.
struct QueueRecord
{
    QString entry;
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 oldestAgeSeconds = 0;

    friend bool operator==(const QueueRecord &, const QueueRecord &) = default;
};

struct QueueSnapshot
{
    qint64 time = 0; // Unix seconds
    QList<QueueRecord> queues;

    friend bool operator==(const QueueSnapshot &, const QueueSnapshot &) = default;
};

inline constexpr int KeptSnapshotsPerServer = 1000;
inline constexpr qint64 MaxQueueHistoryFileBytes = qint64(64) << 20;

// The snapshot of the queues measured at `now`; folders that could not be
// read are left out (their zeros are no figures).
QueueSnapshot snapshotOf(const std::vector<QueueAges> &queues, const QDateTime &now);

// The queue history file of the server `serverPath` in `folder` (the
// statistics history's folder).
QString queueHistoryFileFor(const QString &folder, const QByteArray &serverPath);

struct QueueHistoryRead
{
    QList<QueueSnapshot> snapshots; // oldest first
    QString setAside;               // what became of a damaged or foreign file
};

// The snapshots kept in `path`; none when there is no file. Raises
// platform::FileError when the file cannot be read, locked or set aside.
QueueHistoryRead readQueueHistory(const QString &path, const QByteArray &serverPath);

// Adds `snapshot`, keeping what thinning keeps at its time and `keepSnapshots`
// at most. Answers what the file held before. Raises platform::FileError; the
// old file then stays as it was.
QueueHistoryRead appendSnapshot(const QString &path, const QByteArray &serverPath,
                                const QueueSnapshot &snapshot,
                                int keepSnapshots = KeptSnapshotsPerServer);

// Keeps `snapshot` of the server in `folder`. Never raises: answers what to
// tell the user (a file set aside, a history that could not be written), or
// nothing when all went well. A snapshot without queues is not kept.
QString keepSnapshot(const QString &folder, const QByteArray &serverPath,
                     const QueueSnapshot &snapshot);

// Whether any snapshot holds the queue named `queue` (as queueName shows it).
bool queueHistoryHolds(const QList<QueueSnapshot> &snapshots, const QString &queue);

// A queue's name in outputs: its label as platform::readableFileName shows it.
QString queueName(const QString &entry);

// One figure of a queue over time.
struct QueuePoint
{
    qint64 time = 0;
    qint64 files = 0;
    qint64 oldestAgeSeconds = 0;
};
// The snapshots that hold `queue` (as queueName shows it), oldest first.
QList<QueuePoint> queueSeries(const QList<QueueSnapshot> &snapshots, const QString &queue);
// Every queue named in the snapshots, in the order first seen.
QStringList queueNames(const QList<QueueSnapshot> &snapshots);

// The snapshots as a series: one row per snapshot and queue, or for `queue`
// (not empty) that queue's rows only.
QStringList queueHistoryTable(const QList<QueueSnapshot> &snapshots, const QString &queue);
QStringList queueHistoryCsv(const QList<QueueSnapshot> &snapshots, const QString &queue);
// One JSON object: "snapshots", each with "time" (ISO 8601, UTC) and
// "queues" ("queue", "files", "bytes", "oldestAgeSeconds"); for `queue`, a
// "queue" and its figures in each snapshot that holds it.
QByteArray queueHistoryJson(const QList<QueueSnapshot> &snapshots, const QString &queue);

} // namespace queues
