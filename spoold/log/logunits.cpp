/*
 * Holds the fixed tables behind the server's log: units with their names and Qt logging
 * categories, and events with their units, names and field names. logUnits() and logEvents() give
 * out whole tables, while logUnit() and logEvent() look up the row of one value. The tables are
 * constant, so threads can read them without a lock.
 */
#include "spoold/log/logunits.h"

#include <algorithm>

// Each macro defines a function that returns its category. With QtInfoMsg, debug messages are off
// until a filter rule turns them on; lcHistory names no level, so its debug messages are on by
// default.
Q_LOGGING_CATEGORY(lcDemo, "corvane.spoold.demo", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "corvane.spoold.history")
Q_LOGGING_CATEGORY(lcImport, "corvane.spoold.import", QtInfoMsg)
Q_LOGGING_CATEGORY(lcIndex, "corvane.spoold.index", QtInfoMsg)
Q_LOGGING_CATEGORY(lcJobs, "corvane.spoold.jobs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLog, "corvane.spoold.log", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNntp, "corvane.spoold.nntp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPeer, "corvane.spoold.peer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPost, "corvane.spoold.post", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRules, "corvane.spoold.rules", QtInfoMsg)
Q_LOGGING_CATEGORY(lcServer, "corvane.spoold.server", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "corvane.spoold.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "corvane.spoold.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStream, "corvane.spoold.stream", QtInfoMsg)

namespace spoold::log {

namespace {

// The third entry is the category function itself, not a call of it, so the table can be constexpr
// although the category is only made at run time. A new unit needs a row here and a category
// above.
constexpr LogUnitInfo kUnits[] = {
    {LogUnit::Demo, "demo", lcDemo},       {LogUnit::History, "history", lcHistory},
    {LogUnit::Import, "import", lcImport}, {LogUnit::Index, "index", lcIndex},
    {LogUnit::Jobs, "jobs", lcJobs},       {LogUnit::Log, "log", lcLog},
    {LogUnit::Nntp, "nntp", lcNntp},       {LogUnit::Peer, "peer", lcPeer},
    {LogUnit::Post, "post", lcPost},       {LogUnit::Rules, "rules", lcRules},
    {LogUnit::Server, "server", lcServer}, {LogUnit::Service, "service", lcService},
    {LogUnit::Store, "store", lcStore},    {LogUnit::Stream, "stream", lcStream},
};

// The last entry lists field names, separated by spaces. A line need not carry them all: JobsEnded
// has limit-bytes only after a SizeLimit ending. Event names repeat between units ("refused"
// occurs under import, post and nntp), so a name identifies an event only together with its unit.
constexpr LogEventInfo kEvents[] = {
    {LogEvent::ServerStarted, LogUnit::Server, "started", "version pid base"},
    {LogEvent::ServerStopped, LogUnit::Server, "stopped", ""},
    {LogEvent::ServerNoPeerDoor, LogUnit::Server, "no-peer-door", "error"},
    {LogEvent::ServerBusGone, LogUnit::Server, "bus-gone", ""},
    {LogEvent::JobsQueued, LogUnit::Jobs, "queued", "name"},
    {LogEvent::JobsEnded, LogUnit::Jobs, "ended",
     "name end accepted refused reasons error idle-seconds limit-bytes limit-seconds msg"},
    {LogEvent::ImportAccepted, LogUnit::Import, "accepted", "source size stored"},
    {LogEvent::ImportRefused, LogUnit::Import, "refused", "source size reason"},
    {LogEvent::ImportStoreFailed, LogUnit::Import, "store-failed", "group error"},
    {LogEvent::PostPosted, LogUnit::Post, "posted", "source size server answer"},
    {LogEvent::PostRefused, LogUnit::Post, "refused", "source size reason"},
    {LogEvent::RulesProblem, LogUnit::Rules, "problem", "error"},
    {LogEvent::RulesGaveUp, LogUnit::Rules, "gave-up", "line group"},
    {LogEvent::IndexUnused, LogUnit::Index, "unused", "error"},
    {LogEvent::IndexRemade, LogUnit::Index, "remade", "reason"},
    {LogEvent::IndexProgress, LogUnit::Index, "progress", "read"},
    {LogEvent::IndexCurrent, LogUnit::Index, "current", "articles read seconds"},
    {LogEvent::IndexReclaimed, LogUnit::Index, "reclaimed", "stale articles read seconds"},
    {LogEvent::IndexPaused, LogUnit::Index, "paused", "error retry-seconds"},
    {LogEvent::NntpConnected, LogUnit::Nntp, "connected", "server encrypted banner"},
    {LogEvent::NntpRefused, LogUnit::Nntp, "refused", "error"},
    {LogEvent::NntpFailed, LogUnit::Nntp, "failed", "error"},
    {LogEvent::NntpReconnecting, LogUnit::Nntp, "reconnecting", "error"},
    {LogEvent::NntpStreamReconnecting, LogUnit::Nntp, "stream-reconnecting", "group error"},
    {LogEvent::NntpStreamEnded, LogUnit::Nntp, "stream-ended", "group error"},
    {LogEvent::NntpStreamFewerConnections, LogUnit::Nntp, "stream-fewer-connections",
     "group error"},
};

} // namespace

std::span<const LogUnitInfo> logUnits()
{
    // The table has static storage, so the span stays valid for the whole run.
    return kUnits;
}

std::span<const LogEventInfo> logEvents()
{
    return kEvents;
}

const LogUnitInfo &logUnit(LogUnit unit)
{
    // Rows are found by value, not by position, so their order is free. The result is dereferenced
    // with no test for the end, so each LogUnit passed in must have a row.
    return *std::find_if(std::begin(kUnits), std::end(kUnits),
                         [unit](const LogUnitInfo &info) { return info.unit == unit; });
}

const LogEventInfo &logEvent(LogEvent event)
{
    // The same rule holds for events: a new LogEvent has to get its row in kEvents before anything
    // looks it up. The reference returned points into the table and may be kept.
    return *std::find_if(std::begin(kEvents), std::end(kEvents),
                         [event](const LogEventInfo &info) { return info.event == event; });
}

} // namespace spoold::log
