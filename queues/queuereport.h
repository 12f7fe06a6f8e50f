#pragma once

// The figures of measureQueues (queueages.h) as zedora-cli prints them: a
// table for a person, CSV, JSON, and the Prometheus text format that
// node_exporter's textfile collector reads. A queue is named by its entry's
// label as platform::readableFileName shows it, so a mailbox whose name is
// not UTF-8 stays one line of valid text ("Mail -> caf\xe9").

#include "queues/queueages.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <vector>

namespace queues {

// A table with a heading line, one line per queue; ages as text::readableDuration gives
// them.
QStringList queuesTable(const std::vector<QueueAges> &queues,
                        const AgeEdges &edges = defaultAgeEdges());

// The project's CSV (see text/zbStr.h): a heading line, then one line per
// queue; the oldest age in seconds.
QStringList queuesCsv(const std::vector<QueueAges> &queues,
                      const AgeEdges &edges = defaultAgeEdges());

// One JSON object: "measuredAt" (`now`, ISO 8601 in UTC) and "queues", one
// object per queue with "queue", "files", "bytes", "oldestAgeSeconds" and
// "filesByAge" (keyed by ageBucketName). The buckets are those of `edges`
// in every format.
QByteArray queuesJson(const std::vector<QueueAges> &queues, const QDateTime &now,
                      const AgeEdges &edges = defaultAgeEdges());

// Gauges zedora_queue_files, zedora_queue_bytes and
// zedora_queue_oldest_file_age_seconds, and the histogram
// zedora_queue_file_age_seconds (buckets at `edges`: 5 minutes, 1 hour and
// 1 day by default),
// each labelled "queue" ("news.out", "mail.out" or "mailbox") and for a
// mailbox "mailbox" (its name).
QByteArray queuesPrometheus(const std::vector<QueueAges> &queues,
                            const AgeEdges &edges = defaultAgeEdges());

} // namespace queues
