#pragma once

// The server's log (logs/*.log of a base directory) read back as events:
// "date time unit event key=value ...", values quoted and escaped as
// spoold/README.md says. Tests, benchmarks and scripts read units, events
// and fields, never the wording of a sentence.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <utility>

struct ServerLogEvent
{
    QDateTime when;
    QByteArray unit; // empty for a line that is not in the log's format
    QByteArray event;
    QList<std::pair<QByteArray, QByteArray>> fields; // in the line's order, values unescaped
    QByteArray line;                                 // as it stands in the file

    bool has(const QByteArray &key) const;
    // The value of `key`; empty when the line has no such field.
    QByteArray field(const QByteArray &key) const;
};

// One line of a server log; nothing when it is not in the log's format.
std::optional<ServerLogEvent> parseServerLogLine(const QByteArray &line);

// The events of the server's logs below the base directory `base`, oldest
// log first. With `unit` (and `event`) only those of that unit (and event);
// without, every line, those not in the log's format with an empty unit.
QList<ServerLogEvent> serverLogEvents(const QString &base, const QByteArray &unit = {},
                                      const QByteArray &event = {});

// The events' lines as they stand in the log, one a line: for the message of
// a failed check.
std::string linesOf(const QList<ServerLogEvent> &events);
