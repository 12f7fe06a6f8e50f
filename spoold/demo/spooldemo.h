#pragma once

// The demo spool: a deterministic base directory with about a dozen
// newsgroups (one of them empty, numbering with gaps), the outgoing queues,
// mailboxes (one hidden, one in mixed case), log files and score rules that
// match some of the articles. Articles come from the shared article
// generator, so tests and benchmarks can recompute any of them.

#include <QByteArray>
#include <QList>
#include <QString>

namespace spoold::demo {

struct DemoOptions
{
    int articles = 10000; // spread over the groups by their weights
    quint64 seed = 20240601;
};

struct DemoGroup
{
    QByteArray name;
    int weight; // share of the articles, in ten-thousandths
};
// The demo's newsgroups, sorted by name.
const QList<DemoGroup> &demoGroups();
// How many of `total` articles group `index` of demoGroups() receives.
int demoGroupSize(int index, int total);

// The score rules the demo spool starts with.
QByteArray demoScoreRules();

// The base directory a server uses when none is given (a server started by
// bus activation): $XDG_DATA_HOME/corvane-spoold.
QString defaultBaseDir();

// Writes the demo spool into `dir`, which must be empty or missing. The spool
// is built in a hidden folder inside `dir` and moved into place at the end,
// so an interrupted run leaves no half-filled base directory.
bool writeDemoSpool(const QString &dir, const DemoOptions &options, QString *error);

// What --demo does: a base directory is left as it is, an empty or missing
// folder is filled, anything else is refused.
bool ensureDemoSpool(const QString &dir, const DemoOptions &options, QString *error);

} // namespace spoold::demo
