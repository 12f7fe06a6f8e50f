#pragma once

// How long files have waited in the server's queues and mailboxes: per folder
// the number of files, their total size, the age of the oldest one and how
// many are younger than 5 minutes, 1 hour, 1 day or older (or other edges), from their
// modification times. The clock is the caller's (`now`), so that what is
// shown and what is tested do not depend on when it runs.
//
// The folders measured are the View files page's entries that hold waiting
// files: "News.Out", "Mail.Out" and every "Mail -> <name>" (fileview/fileview.h). A
// folder's files are those platform::listFiles lists: regular files (and links
// to them) whose names do not start with "."; no subfolders.

#include "platform/filelist.h"

#include <QDateTime>
#include <QString>

#include <QList>

#include <array>
#include <optional>
#include <vector>

namespace queues {

// The upper edges of the default age buckets, in seconds: under 5 minutes,
// under 1 hour, under 1 day, and 1 day or older.
inline constexpr qint64 AgeBucketEdges[] = {5 * 60, 60 * 60, 24 * 60 * 60};

// Upper edges of age buckets in seconds, ascending, each above 0; the last
// bucket has no upper edge. The default is AgeBucketEdges.
using AgeEdges = QList<qint64>;
AgeEdges defaultAgeEdges();
// Edges given as durations separated by commas ("5m,1h,1d", see
// text::parseDuration), ascending; nothing for other text.
std::optional<AgeEdges> parseAgeEdges(const QString &text);
// A bucket's name in machine-readable output ("under_5m", "under_1h", ...,
// the last "1d_or_older") and in a table's heading ("<5 min", "<1 h",
// "<1 day", the last "older").
QString ageBucketName(const AgeEdges &edges, qsizetype bucket);
QString ageBucketHeading(const AgeEdges &edges, qsizetype bucket);

struct QueueAges
{
    QString entry; // the entry's label, as serverEntries gives it
    qint64 files = 0;
    qint64 bytes = 0;
    // The oldest file's age in whole seconds; 0 for an empty folder.
    qint64 oldestAgeSeconds = 0;
    // The same in milliseconds, for comparing with a limit exactly.
    qint64 oldestAgeMSecs = 0;
    // Every file's age in milliseconds, in the order listed: what a
    // histogram of other edges is made of.
    std::vector<qint64> agesMSecs;
    // Why the folder could not be read (the figures are zero then); empty
    // when it was.
    QString error;
};

// The files of `queue` per bucket of `edges`, youngest first (one count more
// than edges); a file exactly at an edge falls in the next bucket.
QList<qint64> filesByAgeWithin(const QueueAges &queue, const AgeEdges &edges);

// Whether the View files page's entry `entryText` is a queue or a mailbox.
bool isQueueEntry(const QString &entryText);

// A file's age at `now` in milliseconds; a file dated in the future (a clock
// set back) is taken as new, 0.
qint64 fileAgeMSecs(const platform::FileStatus &file, const QDateTime &now);

// The figures of `files` (one folder's listing) at `now`.
QueueAges measureFiles(const std::vector<platform::FileStatus> &files, const QDateTime &now);

// The figures of every queue and mailbox of the server whose base directory
// is `serverPath`, in the order of serverEntries. A folder that cannot be
// read (the server keeps News.Out and Mail.Out, so one missing is worth
// telling) has its reason in `error`; the others are measured all the same.
std::vector<QueueAges> measureQueues(const QString &serverPath, const QDateTime &now);

// A queue's figures in one line, e.g. "14 files, 2.1 MB, oldest 3 h 12 min"
// ("1 file", "no files"); sizes in the units of `locale`.
QString queueSummary(const QueueAges &queue, const QLocale &locale);

} // namespace queues
