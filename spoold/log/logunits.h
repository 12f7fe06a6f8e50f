#pragma once

// The server's units and the events they write to its log. Each unit has a
// debug category of its own, corvane.spoold.<unit>, defined here and nowhere
// else; the events are all that the server's log (ServerLog) holds, each with
// its fields in a fixed order. spoold/README.md lists both tables, and a test
// holds it to them.

#include <QLoggingCategory>

#include <span>

Q_DECLARE_LOGGING_CATEGORY(lcDemo)
Q_DECLARE_LOGGING_CATEGORY(lcHistory)
Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcIndex)
Q_DECLARE_LOGGING_CATEGORY(lcJobs)
Q_DECLARE_LOGGING_CATEGORY(lcLog)
Q_DECLARE_LOGGING_CATEGORY(lcNntp)
Q_DECLARE_LOGGING_CATEGORY(lcPeer)
Q_DECLARE_LOGGING_CATEGORY(lcPost)
Q_DECLARE_LOGGING_CATEGORY(lcRules)
Q_DECLARE_LOGGING_CATEGORY(lcServer)
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcStream)

namespace spoold::log {

enum class LogUnit
{
    Demo,
    History,
    Import,
    Index,
    Jobs,
    Log,
    Nntp,
    Peer,
    Post,
    Rules,
    Server,
    Service,
    Store,
    Stream,
};

enum class LogEvent
{
    ServerStarted,
    ServerStopped,
    ServerNoPeerDoor,
    ServerBusGone,
    JobsQueued,
    JobsEnded,
    ImportAccepted,
    ImportRefused,
    ImportStoreFailed,
    PostPosted,
    PostRefused,
    RulesProblem,
    RulesGaveUp,
    IndexUnused,
    IndexRemade,
    IndexProgress,
    IndexCurrent,
    IndexReclaimed,
    IndexPaused,
    NntpConnected,
    NntpRefused,
    NntpFailed,
    NntpReconnecting,
    NntpStreamReconnecting,
    NntpStreamEnded,
    NntpStreamFewerConnections,
};

struct LogUnitInfo
{
    LogUnit unit;
    const char *name; // the last part of the category, the unit of a log line
    const QLoggingCategory &(*category)();
};

struct LogEventInfo
{
    LogEvent event;
    LogUnit unit;
    const char *name;
    const char *keys; // the fields' keys, in their order, separated by blanks
};

// Every unit, in the order of their names.
std::span<const LogUnitInfo> logUnits();
// Every event, unit by unit.
std::span<const LogEventInfo> logEvents();

const LogUnitInfo &logUnit(LogUnit unit);
const LogEventInfo &logEvent(LogEvent event);

} // namespace spoold::log
