/*
 * Appends time-stamped entries, one line each, to a log file per day. write() takes the time once,
 * so an entry's stamp and the file it goes to agree even around midnight. A log that cannot be
 * opened or written costs only a warning; the caller learns nothing of it.
 */
#include "serverlog.h"

#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLog, "corvane.spoold.log", QtInfoMsg)

namespace spoold {

ServerLog::ServerLog(const QByteArray &logDir) : m_dir(logDir) {}

QByteArray ServerLog::fileName(const QDate &day)
{
    // 5 March 2024 gives "spoold-20240305.log", so names sort by date.
    return "spoold-" + day.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ".log";
}

QByteArray ServerLog::line(const QDateTime &when, const char *unit, const QByteArray &message)
{
    QByteArray text = message;
    // One event, one line, whatever a group name or file name holds.
    text.replace('\r', ' ').replace('\n', ' ');
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + " [" + unit + "] " +
           text + '\n';
}

void ServerLog::write(const char *unit, const QByteArray &message)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray entry = line(now, unit, message);
    const QByteArray path = m_dir + '/' + fileName(now.date());
    std::lock_guard lock(m_lock);
    // Opened anew for each entry: the first entry of a day creates that day's file.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCWarning(lcLog) << "cannot open the log" << path;
        return;
    }
    // One write() per line keeps lines whole when other processes append too.
    ssize_t n;
    // Retries only a call interrupted before it wrote anything.
    do {
        n = ::write(fd, entry.constData(), size_t(entry.size()));
    } while (n < 0 && errno == EINTR);
    if (n != entry.size())
        qCWarning(lcLog) << "cannot write to the log" << path;
    ::close(fd);
}

} // namespace spoold
