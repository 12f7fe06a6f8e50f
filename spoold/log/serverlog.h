#pragma once

// The server's own log in <base>/logs: one file per day (spoold-YYYYMMDD.log),
// one line per event, "YYYY-MM-DD hh:mm:ss unit event key=value ...", the
// events and their keys those of logunits.h. Article contents are never
// logged. Safe to use from several threads.

#include "spoold/log/logunits.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <concepts>
#include <mutex>

namespace spoold::log {

// One field of a log line: one of its event's keys, and the value.
struct LogField
{
    LogField(const char *eventKey, QByteArray text) : key(eventKey), value(std::move(text)) {}
    LogField(const char *eventKey, const char *text) : key(eventKey), value(text) {}
    LogField(const char *eventKey, const QString &text) : key(eventKey), value(text.toUtf8()) {}
    template <std::integral Number>
    LogField(const char *eventKey, Number number) : key(eventKey), value(QByteArray::number(number))
    {
    }

    const char *key;
    QByteArray value;
};

class ServerLog
{
public:
    explicit ServerLog(const QByteArray &logDir);

    // Writes `event` with `fields`: keys of the event, in the event's order;
    // a field that does not apply is left out.
    void write(LogEvent event, const QList<LogField> &fields = {});

    static QByteArray fileName(const QDate &day);
    static QByteArray line(const QDateTime &when, LogEvent event,
                           const QList<LogField> &fields = {});
    // Text as the log shows it: valid UTF-8 stays as it is; control bytes
    // (line breaks too) and bytes that are not UTF-8 become \xHH, and a
    // backslash becomes \\, so the log stays one readable line per event.
    static QByteArray escaped(const QByteArray &text);
    // A field's value as the log shows it: escaped, and in double quotes
    // (with \" for a quote inside) when it is empty or holds a blank, "=" or
    // a quote, so that blanks part the fields and the first "=" of a field
    // ends its key.
    static QByteArray value(const QByteArray &text);

private:
    QByteArray m_dir;
    std::mutex m_lock;
};

} // namespace spoold::log
