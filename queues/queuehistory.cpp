/*
 * Stores snapshots of the queues' figures in one text file per server and renders them as table,
 * CSV, JSON or a series of points. On the way in, snapshotOf reduces measured queues to records,
 * and keepSnapshot passes them to appendSnapshot, which reads the old file and saves the new one
 * under a single lock. On the way out, readQueueHistory parses the file, and the remaining
 * functions work on the resulting list without touching the disk. parseQueues and snapshotText are
 * each other's inverse, so a change of the line format has to be made in both.
 */
#include "queues/queuehistory.h"

#include "platform/filelist.h"
#include "platform/historyfile.h"
#include "platform/textfile.h"
#include "text/durationtext.h"
#include "text/texttable.h"
#include "text/zbStr.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace queues {

namespace {

// Passed both to the head check on reading and to the save, so the two agree on the first line.
constexpr char Magic[] = "zedora queue history 1";
// The tags end in a space, so what follows a tag begins directly with the first field.
constexpr char SnapshotTag[] = "snapshot ";
constexpr char QueueTag[] = "queue ";

QString isoTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(Qt::ISODate);
}

// Accepts whole numbers from 0 up; an empty field, stray text or an overflow fails the conversion.
// `value` is overwritten even when the answer is false, so callers must test the answer before
// using it.
bool number(QByteArrayView field, qint64 &value)
{
    bool ok = false;
    value = field.toLongLong(&ok);
    return ok && value >= 0;
}

// The two lists run in parallel: starts[i] is the byte offset of the "snapshot" line of
// snapshots[i].
struct ParsedQueues
{
    QList<QueueSnapshot> snapshots;
    QList<qsizetype> starts; // where each snapshot's lines begin
};

// Parses a queue history; nothing when it is damaged or another server's.
std::optional<ParsedQueues> parseQueues(const QByteArray &data, const QByteArray &serverPath)
{
    // A text without a final newline was cut off within a line. The check also guarantees that the
    // search for '\n' in the loop finds one, so `end` is never -1.
    if (!data.endsWith('\n'))
        return std::nullopt;
    ParsedQueues parsed;
    qsizetype from = 0;
    qsizetype lineNo = 0;
    while (from < data.size()) {
        const qsizetype end = data.indexOf('\n', from);
        const QByteArrayView line(data.constData() + from, end - from);
        const qsizetype start = from;
        from = end + 1;
        // lineNo advances only for the two head lines and then stays at 2. A text of a single head
        // line leaves the loop with 1 and is refused after it.
        if (lineNo < 2) {
            if (!platform::isHistoryHead(lineNo++, line, Magic, serverPath))
                return std::nullopt;
        } else if (line.startsWith(SnapshotTag)) {
            QueueSnapshot snapshot;
            if (!number(line.sliced(qsizetype(qstrlen(SnapshotTag))), snapshot.time))
                return std::nullopt;
            parsed.snapshots << snapshot;
            parsed.starts << start;
        } else if (line.startsWith(QueueTag) && !parsed.snapshots.isEmpty()) {
            // Splitting at spaces works because names are stored percent-encoded: "Mail -> admin"
            // is written as "Mail%20-%3E%20admin" and stays one field.
            const QList<QByteArray> fields =
                line.sliced(qsizetype(qstrlen(QueueTag))).toByteArray().split(' ');
            QueueRecord queue;
            if (fields.size() != 4 || !number(fields[0], queue.files) ||
                !number(fields[1], queue.bytes) || !number(fields[2], queue.oldestAgeSeconds) ||
                fields[3].isEmpty())
                return std::nullopt;
            // Undoes snapshotText's two steps in reverse order: first the percent-encoding, then
            // the file name's encoding.
            queue.entry = platform::decodeFileName(QByteArray::fromPercentEncoding(fields[3]));
            parsed.snapshots.last().queues << queue;
        } else {
            // Also reached by a "queue" line ahead of the first snapshot and by an empty line; one
            // such line rejects the whole text.
            return std::nullopt;
        }
    }
    if (lineNo < 2)
        return std::nullopt;
    return parsed;
}

struct LoadedQueues
{
    QueueHistoryRead read;
    QByteArray data;
    QList<qsizetype> starts;
};

// The caller must hold the HistoryLock of `path`, as the reading may also set the file aside.
LoadedQueues readLocked(const QString &path, const QByteArray &serverPath)
{
    LoadedQueues loaded;
    std::optional<ParsedQueues> parsed;
    // The check handed to readHistoryText leaves its result in `parsed`, so the text need not be
    // parsed a second time for the snapshots.
    platform::HistoryText text =
        platform::readHistoryText(path, MaxQueueHistoryFileBytes, QStringLiteral("queue history"),
                                  [&](const QByteArray &data) {
                                      parsed = parseQueues(data, serverPath);
                                      return parsed.has_value();
                                  });
    loaded.read.setAside = std::move(text.setAside);
    // Bytes, snapshots and offsets are taken over together or not at all, because the offsets are
    // only valid within these bytes.
    if (parsed && !text.data.isEmpty()) {
        loaded.data = std::move(text.data);
        loaded.read.snapshots = std::move(parsed->snapshots);
        loaded.starts = std::move(parsed->starts);
    }
    return loaded;
}

// For the text to be read back, the figures must not be negative and an entry must not be empty;
// parseQueues refuses both.
QByteArray snapshotText(const QueueSnapshot &snapshot)
{
    QByteArray out = SnapshotTag + QByteArray::number(snapshot.time) + '\n';
    for (const QueueRecord &queue : snapshot.queues)
        out += QueueTag + QByteArray::number(queue.files) + ' ' + QByteArray::number(queue.bytes) +
               ' ' + QByteArray::number(queue.oldestAgeSeconds) + ' ' +
               platform::encodeFileName(queue.entry).toPercentEncoding() + '\n';
    return out;
}

// Compares the name as shown, not the stored entry, and answers the first match or null. The
// pointer leads into `snapshot`, so it must not outlive it or a change to its list.
const QueueRecord *findQueue(const QueueSnapshot &snapshot, const QString &queue)
{
    for (const QueueRecord &record : snapshot.queues)
        if (queueName(record.entry) == queue)
            return &record;
    return nullptr;
}

// The rows of the table, the CSV and the JSON: (snapshot, queue) pairs.
template <typename Each>
void eachRow(const QList<QueueSnapshot> &snapshots, const QString &queue, Each each)
{
    // Rows come snapshot by snapshot, within one in the order of its records. An empty `queue`
    // lets every record through.
    for (const QueueSnapshot &snapshot : snapshots)
        for (const QueueRecord &record : snapshot.queues)
            if (queue.isEmpty() || queueName(record.entry) == queue)
                each(snapshot, record);
}

} // namespace

QueueSnapshot snapshotOf(const std::vector<QueueAges> &queues, const QDateTime &now)
{
    QueueSnapshot snapshot;
    snapshot.time = now.toSecsSinceEpoch();
    // A queue with an error is skipped rather than stored with zeros, which would later look like
    // an emptied queue.
    for (const QueueAges &queue : queues)
        if (queue.error.isEmpty())
            snapshot.queues << QueueRecord{queue.entry, queue.files, queue.bytes,
                                           queue.oldestAgeSeconds};
    return snapshot;
}

QString queueHistoryFileFor(const QString &folder, const QByteArray &serverPath)
{
    return platform::historyFileIn(folder, QStringLiteral("queues"), serverPath);
}

QueueHistoryRead readQueueHistory(const QString &path, const QByteArray &serverPath)
{
    // A missing file is answered before the lock is taken, so a server without a history needs no
    // lock.
    if (!QFileInfo::exists(path))
        return {};
    const platform::HistoryLock lock(path);
    return readLocked(path, serverPath).read;
}

QueueHistoryRead appendSnapshot(const QString &path, const QByteArray &serverPath,
                                const QueueSnapshot &snapshot, int keepSnapshots)
{
    // Held from before the read until after the save. Otherwise a snapshot that another process
    // adds in between would be overwritten.
    const platform::HistoryLock lock(path);
    LoadedQueues before = readLocked(path, serverPath);
    // The old snapshots are handed on as their stored bytes and offsets, not formatted anew. Their
    // times are filled in below and must match the offsets in number and order.
    platform::HistoryRecords records{std::move(before.data), std::move(before.starts), {}};
    records.times.reserve(before.read.snapshots.size());
    for (const QueueSnapshot &kept : std::as_const(before.read.snapshots))
        records.times << kept.time;
    platform::saveHistoryWith(path, Magic, serverPath, records, snapshot.time,
                              snapshotText(snapshot), keepSnapshots, MaxQueueHistoryFileBytes);
    // Only the bytes and offsets were moved out above, so `read` is still whole. The explicit move
    // avoids a copy, since a member of a local is not moved by itself on return.
    return std::move(before.read);
}

QString keepSnapshot(const QString &folder, const QByteArray &serverPath,
                     const QueueSnapshot &snapshot)
{
    // Comes before the file name is even formed, so an empty snapshot neither locks nor rewrites
    // anything.
    if (snapshot.queues.isEmpty())
        return {};
    try {
        return appendSnapshot(queueHistoryFileFor(folder, serverPath), serverPath, snapshot)
            .setAside;
    } catch (const platform::FileError &error) {
        return QStringLiteral("The queue history could not be kept: %1")
            .arg(QString::fromUtf8(error.what()));
    }
}

// The lookups, the filters and the outputs all use this form, so a name printed by one function
// can be passed to another as `queue`.
QString queueName(const QString &entry)
{
    return platform::readableFileName(entry);
}

bool queueHistoryHolds(const QList<QueueSnapshot> &snapshots, const QString &queue)
{
    return std::any_of(snapshots.begin(), snapshots.end(), [&](const QueueSnapshot &snapshot) {
        return findQueue(snapshot, queue) != nullptr;
    });
}

// A snapshot without the queue yields no point instead of a zero: three snapshots of which two
// hold the queue give two points.
QList<QueuePoint> queueSeries(const QList<QueueSnapshot> &snapshots, const QString &queue)
{
    QList<QueuePoint> points;
    for (const QueueSnapshot &snapshot : snapshots)
        if (const QueueRecord *record = findQueue(snapshot, queue))
            points << QueuePoint{snapshot.time, record->files, record->oldestAgeSeconds};
    return points;
}

QStringList queueNames(const QList<QueueSnapshot> &snapshots)
{
    QStringList names;
    for (const QueueSnapshot &snapshot : snapshots)
        for (const QueueRecord &record : snapshot.queues)
            if (!names.contains(queueName(record.entry)))
                names << queueName(record.entry);
    return names;
}

QStringList queueHistoryTable(const QList<QueueSnapshot> &snapshots, const QString &queue)
{
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("Time"), QStringLiteral("Queue"), QStringLiteral("Files"),
                        QStringLiteral("Bytes"), QStringLiteral("Oldest")};
    eachRow(snapshots, queue, [&](const QueueSnapshot &snapshot, const QueueRecord &record) {
        // The time is shown in local time, unlike the UTC of the CSV and JSON. A queue without
        // files has no oldest file, hence the "-" instead of an age.
        rows << QStringList{
            QDateTime::fromSecsSinceEpoch(snapshot.time)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            queueName(record.entry), QString::number(record.files), QString::number(record.bytes),
            record.files ? text::readableDuration(record.oldestAgeSeconds) : QStringLiteral("-")};
    });
    return text::alignedTable(rows);
}

QStringList queueHistoryCsv(const QList<QueueSnapshot> &snapshots, const QString &queue)
{
    QByteArray heading;
    for (const char *name : {"time", "queue", "files", "bytes", "oldest age (s)"})
        AddField(heading, text::csvText(name));
    QStringList lines{QString::fromUtf8(heading)};
    eachRow(snapshots, queue, [&](const QueueSnapshot &snapshot, const QueueRecord &record) {
        // The fields must follow the order of the heading above, as nothing else ties a value to
        // its column.
        QByteArray line = text::csvText(isoTime(snapshot.time).toUtf8());
        AddField(line, text::csvText(queueName(record.entry).toUtf8()));
        for (const qint64 value : {record.files, record.bytes, record.oldestAgeSeconds})
            AddIntField(line, value);
        lines << QString::fromUtf8(line);
    });
    return lines;
}

QByteArray queueHistoryJson(const QList<QueueSnapshot> &snapshots, const QString &queue)
{
    // Takes the object by value and returns the extended copy, so the caller's `time` object stays
    // as it was.
    const auto figures = [](QJsonObject object, const QueueRecord &record) {
        object[QStringLiteral("files")] = record.files;
        object[QStringLiteral("bytes")] = record.bytes;
        object[QStringLiteral("oldestAgeSeconds")] = record.oldestAgeSeconds;
        return object;
    };
    QJsonArray list;
    for (const QueueSnapshot &snapshot : snapshots) {
        const QJsonObject time{{QStringLiteral("time"), isoTime(snapshot.time)}};
        // For one queue the figures stand directly beside "time", and snapshots without it are
        // dropped. For all queues they are nested under "queues", and a snapshot without records
        // still appears, with an empty array.
        if (!queue.isEmpty()) {
            if (const QueueRecord *record = findQueue(snapshot, queue))
                list.append(figures(time, *record));
            continue;
        }
        QJsonArray queues;
        for (const QueueRecord &record : snapshot.queues)
            queues.append(
                figures(QJsonObject{{QStringLiteral("queue"), queueName(record.entry)}}, record));
        QJsonObject item = time;
        item[QStringLiteral("queues")] = queues;
        list.append(item);
    }
    QJsonObject root;
    if (!queue.isEmpty())
        root[QStringLiteral("queue")] = queue;
    root[QStringLiteral("snapshots")] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace queues
