#pragma once

// What the histories kept per server (the statistics runs, the queue
// snapshots) share: a text file of records, each begun by a line of its own
// and dated, read and replaced under a lock (the window and a cron job may
// keep records at the same time), replaced atomically, thinned as it ages and
// bounded in records and in size. A file that is damaged or belongs to another
// server is renamed aside with a message, never fatal.

#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QString>

#include <functional>

namespace platform {

// The history file of kind `kind` ("stats", "queues") of a server in
// `folder`: "<kind>-<hash>.history", named after a hash of the server's base
// directory (ControlGetPath), which the file also holds.
QString historyFileIn(const QString &folder, const QString &kind, const QByteArray &serverPath);

// Holds a history's lock ("<path>.lock") for a read or a change of the file,
// making its folder first. Raises FileError when it cannot.
class HistoryLock
{
public:
    explicit HistoryLock(const QString &path);

private:
    QLockFile m_lock;
};

// A history file's text as read while its lock is held.
struct HistoryText
{
    QByteArray data; // empty when there was no file or it was set aside
    // When the file was damaged or another server's: what became of it.
    QString setAside;
};

// Reads `path` while the caller holds its lock. `accept` parses the text and
// says whether it is sound; a file larger than `maxBytes` or not accepted is
// renamed to "<path>.damaged-<time>" and told in setAside, `what` naming the
// file ("statistics history"). No file: empty. Raises FileError when the file
// cannot be read or set aside.
HistoryText readHistoryText(const QString &path, qint64 maxBytes, const QString &what,
                            const std::function<bool(const QByteArray &)> &accept);

// How a history thins as it ages, as round-robin databases do: every record
// of the last day, the first of each hour (counted from the Unix epoch) for a
// week, the first of each day (UTC) for a year, none older. The first of a
// day is the first of its hour too, so what a later thinning keeps was kept
// by the ones before: a record once dropped is never the one a coarser step
// wanted.
inline constexpr qint64 OneHour = 3600;
inline constexpr qint64 OneDay = 24 * OneHour;
inline constexpr qint64 KeepEveryRecordSeconds = OneDay;
inline constexpr qint64 KeepHourlySeconds = 7 * OneDay;
inline constexpr qint64 KeepDailySeconds = 366 * OneDay;

// The records of a history that thinning keeps at `now`, by their times
// (oldest first): their indexes, oldest first, the newest `maxRecords` at
// most. A record dated after `now` (a clock set back) counts as new.
QList<qsizetype> thinnedRecords(const QList<qint64> &times, qint64 now, int maxRecords);

// A history's new text: `head`, then the lines of the kept records of `data`
// (the record at index i spans starts[i] up to the next start or the end)
// as they stand, then `newest`. The oldest kept records are left out while
// the text would exceed `maxBytes`; `newest` always stays.
QByteArray historyTextWith(const QByteArray &head, const QByteArray &data,
                           const QList<qsizetype> &starts, const QList<qsizetype> &kept,
                           const QByteArray &newest, qint64 maxBytes);

// Whether line `lineNo` (0 or 1) of a history is its head: `magic`, then
// "server " and the server's base directory, percent-encoded.
bool isHistoryHead(qsizetype lineNo, QByteArrayView line, const QByteArray &magic,
                   const QByteArray &serverPath);

// What a history file holds before a record is added to it.
struct HistoryRecords
{
    QByteArray data;         // the file's text
    QList<qsizetype> starts; // where each record's lines begin in it
    QList<qint64> times;     // each record's time, Unix seconds
};

// Replaces the history `path` (its lock held) with its head (`magic` and the
// server's line), the records of `before` that thinning keeps at `now`
// (`maxRecords` - 1 at most, as they stand), and `newest`. Raises FileError;
// the old file then stays as it was.
void saveHistoryWith(const QString &path, const QByteArray &magic, const QByteArray &serverPath,
                     const HistoryRecords &before, qint64 now, const QByteArray &newest,
                     int maxRecords, qint64 maxBytes);

} // namespace platform
