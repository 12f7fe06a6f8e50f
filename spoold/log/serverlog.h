#pragma once

// The server's own log in <base>/logs: one file per day (spoold-YYYYMMDD.log),
// one line per event, "YYYY-MM-DD hh:mm:ss [unit] message". Article contents
// are never logged. Safe to use from several threads.

#include <QByteArray>
#include <QDateTime>

#include <mutex>

namespace spoold {

class ServerLog
{
public:
    explicit ServerLog(const QByteArray &logDir);

    void write(const char *unit, const QByteArray &message);

    static QByteArray fileName(const QDate &day);
    static QByteArray line(const QDateTime &when, const char *unit, const QByteArray &message);
    // The message as the log shows it: valid UTF-8 stays as it is; control
    // bytes (line breaks too) and bytes that are not UTF-8 become \xHH, and
    // a backslash becomes \\, so the log stays one readable line per event.
    static QByteArray escaped(const QByteArray &message);

private:
    QByteArray m_dir;
    std::mutex m_lock;
};

} // namespace spoold
