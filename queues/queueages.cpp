#include "queues/queueages.h"

#include "fileview/fileview.h"
#include "platform/textfile.h"
#include "text/durationtext.h"

#include <QLocale>

#include <algorithm>

namespace queues {

QString ageBucketName(AgeBucket bucket)
{
    switch (bucket) {
    case UnderFiveMinutes:
        return QStringLiteral("under_5m");
    case UnderOneHour:
        return QStringLiteral("under_1h");
    case UnderOneDay:
        return QStringLiteral("under_1d");
    default:
        return QStringLiteral("1d_or_older");
    }
}

bool isQueueEntry(const QString &entryText)
{
    return entryText.compare(QLatin1String("News.Out"), Qt::CaseInsensitive) == 0 ||
           entryText.compare(QLatin1String("Mail.Out"), Qt::CaseInsensitive) == 0 ||
           entryText.startsWith(QLatin1String("Mail") + QLatin1String(fileview::EntrySeparator),
                                Qt::CaseInsensitive);
}

qint64 fileAgeMSecs(const platform::FileStatus &file, const QDateTime &now)
{
    return std::max<qint64>(0, now.toMSecsSinceEpoch() - file.modifiedMSecs);
}

AgeBucket bucketOfAge(qint64 ageMSecs)
{
    int bucket = 0;
    while (bucket < OneDayOrOlder && ageMSecs >= AgeBucketEdges[bucket] * 1000)
        ++bucket;
    return AgeBucket(bucket);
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
        ++queue.filesByAge[bucketOfAge(age)];
        queue.agesMSecs.push_back(age);
    }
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
        queue.entry = entry;
        queues.push_back(std::move(queue));
    }
    return queues;
}

QString queueSummary(const QueueAges &queue, const QLocale &locale)
{
    if (queue.files == 0)
        return QStringLiteral("no files");
    return QStringLiteral("%1, %2, oldest %3")
        .arg(queue.files == 1 ? QStringLiteral("1 file")
                              : QStringLiteral("%1 files").arg(locale.toString(queue.files)),
             locale.formattedDataSize(queue.bytes, 1, QLocale::DataSizeSIFormat),
             text::readableDuration(queue.oldestAgeSeconds));
}

} // namespace queues
