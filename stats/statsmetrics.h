#pragma once

// The figures of a statistics run in the Prometheus text exposition format,
// for node_exporter's textfile collector or any scraper: per newsgroup (label
// "group") its article count and marks and, after a detailed run, its bytes;
// for the run its time, its length and whether every group could be read.

#include "connection/zbCorvane.h"
#include "stats/statsreport.h"

#include <QByteArray>
#include <QDateTime>

namespace stats {

QByteArray reportPrometheus(const TCorvane &corvane, const RunInfo &run, const QDateTime &now);

} // namespace stats
