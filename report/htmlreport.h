#pragma once

// The report page for the web: one self-contained static HTML file (inline
// SVG charts, a small inline style sheet, no scripts) with the last kept
// statistics run, the largest groups' articles over time, each group's growth
// over the last day, week and month, and each queue's backlog over time; when
// it was made and for which server. Written by `zedora-cli report --html` for
// cron and a web server's folder; it reads without its style sheet too.

#include "queues/queuehistory.h"
#include "stats/statshistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace report {

// How many of the largest groups the trend chart draws.
inline constexpr int TrendGroups = 5;

struct ReportInput
{
    QByteArray serverPath;
    QByteArray serverInfo;
    QDateTime madeAt;
    QList<stats::RunRecord> runs;           // oldest first
    QList<queues::QueueSnapshot> snapshots; // oldest first
};

QByteArray pageHtml(const ReportInput &input);

// The page's file in `folder`.
inline constexpr char ReportFileName[] = "index.html";

} // namespace report
