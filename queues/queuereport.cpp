/*
 * Renders queues that were already measured as a table, CSV, JSON or Prometheus text; it measures
 * nothing and keeps no figures between calls. The first three take the files per age bucket from
 * filesByAgeWithin and the bucket names from the same edges, so headings and counts belong
 * together only while both get the same `edges`. The Prometheus output instead hands each file's
 * age to the histogram, which does the sorting into buckets.
 */
#include "queues/queuereport.h"

#include "queues/queuehistory.h"
#include "text/durationtext.h"
#include "text/prometheustext.h"
#include "text/texttable.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace queues {

namespace {

// A queue's labels: "queue" the folder in the base directory ("news.out",
// "mail.out", or "mailbox" with the mailbox's name in "mailbox").
text::PrometheusText::Labels queueLabels(const QueueAges &queue)
{
    // The comparison is case-sensitive and must match the way mailbox entries are labelled, or a
    // mailbox would come out as a folder. Only folder names are lowered; a mailbox keeps the case
    // of its name.
    static const QString MailboxPrefix = QStringLiteral("Mail -> ");
    if (queue.entry.startsWith(MailboxPrefix))
        return {{"queue", QStringLiteral("mailbox")},
                {"mailbox", platform::readableFileName(queue.entry.mid(MailboxPrefix.size()))}};
    return {{"queue", queue.entry.toLower()}};
}

} // namespace

QStringList queuesTable(const std::vector<QueueAges> &queues, const AgeEdges &edges)
{
    QList<QStringList> rows;
    QStringList heading{QStringLiteral("Queue"), QStringLiteral("Files"), QStringLiteral("Bytes"),
                        QStringLiteral("Oldest")};
    // Runs up to and including edges.size(), because n edges separate n + 1 buckets: three edges
    // give four age columns after the four fixed ones.
    for (qsizetype bucket = 0; bucket <= edges.size(); ++bucket)
        heading << ageBucketHeading(edges, bucket);
    rows << heading;
    for (const QueueAges &queue : queues) {
        QStringList row{
            queueName(queue.entry), QString::number(queue.files), QString::number(queue.bytes),
            queue.files ? text::readableDuration(queue.oldestAgeSeconds) : QStringLiteral("-")};
        for (const qint64 count : filesByAgeWithin(queue, edges))
            row << QString::number(count);
        rows << row;
    }
    return text::alignedTable(rows);
}

QStringList queuesCsv(const std::vector<QueueAges> &queues, const AgeEdges &edges)
{
    QByteArray heading;
    for (const char *name : {"queue", "files", "bytes", "oldest age (s)"})
        AddField(heading, text::csvText(name));
    for (qsizetype bucket = 0; bucket <= edges.size(); ++bucket)
        AddField(heading, text::csvText(ageBucketName(edges, bucket).toUtf8()));
    QStringList lines{QString::fromUtf8(heading)};
    for (const QueueAges &queue : queues) {
        QByteArray line = text::csvText(queueName(queue.entry).toUtf8());
        // The oldest age goes out as a plain number even for a queue without files, where the
        // table has "-", so the column stays numeric.
        for (const qint64 value : {queue.files, queue.bytes, queue.oldestAgeSeconds})
            AddIntField(line, value);
        for (const qint64 count : filesByAgeWithin(queue, edges))
            AddIntField(line, count);
        lines << QString::fromUtf8(line);
    }
    return lines;
}

QByteArray queuesJson(const std::vector<QueueAges> &queues, const QDateTime &now,
                      const AgeEdges &edges)
{
    QJsonArray list;
    for (const QueueAges &queue : queues) {
        QJsonObject byAge;
        const QList<qint64> counts = filesByAgeWithin(queue, edges);
        // insert replaces an equal key, so the bucket names must differ from one another.
        // QJsonObject orders its keys by name, not by age, so readers must go by the key and not
        // by the position.
        for (qsizetype bucket = 0; bucket < counts.size(); ++bucket)
            byAge.insert(ageBucketName(edges, bucket), counts[bucket]);
        list.append(QJsonObject{{QStringLiteral("queue"), queueName(queue.entry)},
                                {QStringLiteral("files"), queue.files},
                                {QStringLiteral("bytes"), queue.bytes},
                                {QStringLiteral("oldestAgeSeconds"), queue.oldestAgeSeconds},
                                {QStringLiteral("filesByAge"), byAge}});
    }
    const QJsonObject root{
        {QStringLiteral("measuredAt"), now.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("queues"), list},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray queuesPrometheus(const std::vector<QueueAges> &queues, const AgeEdges &edges)
{
    text::PrometheusText metrics;
    // Writes one metric for all queues before the next one starts, because the Prometheus format
    // wants all samples of a metric in one group under its heading. Looping over the queues
    // outside would mix the metrics.
    const auto each = [&](const QByteArray &name, const QString &help, auto value) {
        metrics.family(name, help);
        for (const QueueAges &queue : queues)
            metrics.sample(queueLabels(queue), value(queue));
    };
    each("zedora_queue_files", QStringLiteral("Files waiting in a queue or mailbox of the server."),
         [](const QueueAges &queue) { return queue.files; });
    each("zedora_queue_bytes", QStringLiteral("Total size of the files in bytes."),
         [](const QueueAges &queue) { return queue.bytes; });
    each("zedora_queue_oldest_file_age_seconds",
         QStringLiteral("Age of the oldest file by its modification time; 0 when empty."),
         [](const QueueAges &queue) { return queue.oldestAgeSeconds; });
    // The family is announced once, ahead of the loop that adds each queue's histogram to it.
    metrics.family("zedora_queue_file_age_seconds",
                   QStringLiteral("Ages of the waiting files by their modification times."),
                   "histogram");
    QList<double> upperEdges;
    for (const qint64 edge : edges)
        upperEdges << double(edge);
    for (const QueueAges &queue : queues) {
        QList<double> ages;
        ages.reserve(qsizetype(queue.agesMSecs.size()));
        // The ages are in milliseconds and the metric in seconds. Dividing by 1000.0 keeps the
        // fraction: 90500 becomes 90.5, so an age just above an edge is not rounded down onto it.
        for (const qint64 age : queue.agesMSecs)
            ages << double(age) / 1000.0;
        metrics.histogram(queueLabels(queue), upperEdges, ages);
    }
    return metrics.text();
}

} // namespace queues
