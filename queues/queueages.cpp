/*
 * Sorts out which server entries are queues, measures the files in each and puts the figures into
 * words. measureQueues() lists each folder and has measureFiles() add it up against one `now`, so
 * all ages share the same moment. The ages are kept one by one, which lets filesByAgeWithin()
 * count them for different edges without reading the folder again. Bucket numbers run from 0 to
 * the number of edges, and the naming functions use the same numbering.
 */
#include "queues/queueages.h"

#include "fileview/fileview.h"
#include "platform/textfile.h"
#include "text/durationtext.h"

#include <QLocale>

#include <algorithm>

namespace queues {

namespace {

// An edge as its largest whole unit: 300 is {5, "m"}, 86400 {1, "d"}.
std::pair<qint64, int> edgeUnit(qint64 seconds)
{
    static constexpr qint64 Units[] = {24 * 60 * 60, 60 * 60, 60, 1};
    // The largest unit that divides evenly is taken, so nothing is rounded: 5400 is no whole
    // number of hours and becomes 90 minutes. The unit returned is an index into the callers'
    // tables, which must keep the order day, hour, minute, second.
    for (int unit = 0; unit < 3; ++unit) {
        if (seconds % Units[unit] == 0)
            return {seconds / Units[unit], unit};
    }
    return {seconds, 3};
}

} // namespace

AgeEdges defaultAgeEdges()
{
    return AgeEdges(std::begin(AgeBucketEdges), std::end(AgeBucketEdges));
}

std::optional<AgeEdges> parseAgeEdges(const QString &text)
{
    AgeEdges edges;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const std::optional<qint64> edge = text::parseDuration(part.trimmed());
        // Edges must rise strictly, so "5m,5m" is refused as well as "1h,5m". One bad part rejects
        // the whole text.
        if (!edge || *edge <= 0 || (!edges.isEmpty() && *edge <= edges.last()))
            return std::nullopt;
        edges << *edge;
    }
    return edges;
}

QString ageBucketName(const AgeEdges &edges, qsizetype bucket)
{
    static const char *const Letters[] = {"d", "h", "m", "s"};
    const bool last = bucket >= edges.size();
    // The last bucket is named after the edge below it: with edges 300, 3600 and 86400, bucket 2
    // is "under_1d" and bucket 3 "1d_or_older". Without any edges, value() gives 0 rather than
    // reading outside the list.
    const auto [count, unit] = edgeUnit(edges.value(last ? edges.size() - 1 : bucket));
    const QString edge = QString::number(count) + QLatin1String(Letters[unit]);
    return last ? edge + QStringLiteral("_or_older") : QStringLiteral("under_") + edge;
}

QString ageBucketHeading(const AgeEdges &edges, qsizetype bucket)
{
    if (bucket >= edges.size())
        return QStringLiteral("older");
    static const char *const Units[] = {" day", " h", " min", " s"};
    const auto [count, unit] = edgeUnit(edges[bucket]);
    // Only days have a plural: "<1 day", "<2 days", but "<5 min".
    return QLatin1Char('<') + QString::number(count) + QLatin1String(Units[unit]) +
           (unit == 0 && count != 1 ? QStringLiteral("s") : QString());
}

QList<qint64> filesByAgeWithin(const QueueAges &queue, const AgeEdges &edges)
{
    QList<qint64> counts(edges.size() + 1, 0);
    for (const qint64 age : queue.agesMSecs) {
        qsizetype bucket = 0;
        // Edges are scaled to milliseconds so that ages are not rounded first: at an edge of 300,
        // an age of 299999 stays below it and 300000 moves on. An age past every edge stops at the
        // extra last bucket.
        while (bucket < edges.size() && age >= edges[bucket] * 1000)
            ++bucket;
        ++counts[bucket];
    }
    return counts;
}

bool isQueueEntry(const QString &entryText)
{
    // The separator is part of the prefix, so an entry that merely begins with "Mail" does not
    // match.
    return entryText.compare(QLatin1String("News.Out"), Qt::CaseInsensitive) == 0 ||
           entryText.compare(QLatin1String("Mail.Out"), Qt::CaseInsensitive) == 0 ||
           entryText.startsWith(QLatin1String("Mail") + QLatin1String(fileview::EntrySeparator),
                                Qt::CaseInsensitive);
}

qint64 fileAgeMSecs(const platform::FileStatus &file, const QDateTime &now)
{
    return std::max<qint64>(0, now.toMSecsSinceEpoch() - file.modifiedMSecs);
}

QueueAges measureFiles(const std::vector<platform::FileStatus> &files, const QDateTime &now)
{
    QueueAges queue;
    qint64 oldest = 0;
    for (const platform::FileStatus &file : files) {
        const qint64 age = fileAgeMSecs(file, now);
        ++queue.files;
        queue.bytes += file.size;
        oldest = std::max(oldest, age);
        queue.agesMSecs.push_back(age);
    }
    // Whole seconds are cut, not rounded: 1999 ms counts as 1.
    queue.oldestAgeSeconds = oldest / 1000;
    queue.oldestAgeMSecs = oldest;
    return queue;
}

std::vector<QueueAges> measureQueues(const QString &serverPath, const QDateTime &now)
{
    std::vector<QueueAges> queues;
    for (const QString &entry : fileview::serverEntries(serverPath)) {
        if (!isQueueEntry(entry))
            continue;
        QueueAges queue;
        try {
            queue = measureFiles(
                platform::listFileStatus(fileview::entryDirectory(serverPath, entry)), now);
        } catch (const platform::FileError &error) {
            queue.error = QString::fromUtf8(error.what());
        }
        // The label is set after the try block because the assignment there replaces the whole
        // struct. When listing fails, the struct still has its zeros and gains only the reason and
        // this label.
        queue.entry = entry;
        queues.push_back(std::move(queue));
    }
    return queues;
}

QString queueSummary(const QueueAges &queue, const QLocale &locale)
{
    // A queue that could not be read also has zero files, so a caller that must tell the two apart
    // has to look at `error` first.
    if (queue.files == 0)
        return QStringLiteral("no files");
    return QStringLiteral("%1, %2, oldest %3")
        .arg(queue.files == 1 ? QStringLiteral("1 file")
                              : QStringLiteral("%1 files").arg(locale.toString(queue.files)),
             locale.formattedDataSize(queue.bytes, 1, QLocale::DataSizeSIFormat),
             text::readableDuration(queue.oldestAgeSeconds));
}

} // namespace queues
