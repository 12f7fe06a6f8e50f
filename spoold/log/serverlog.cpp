#include "spoold/log/serverlog.h"

#include "spoold/log/logunits.h"

#include <QLoggingCategory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::log {

ServerLog::ServerLog(const QByteArray &logDir) : m_dir(logDir) {}

QByteArray ServerLog::fileName(const QDate &day)
{
    return "spoold-" + day.toString(QStringLiteral("yyyyMMdd")).toLatin1() + ".log";
}

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0: no overlong forms, no
// surrogates, nothing above U+10FFFF.
int utf8Length(const QByteArray &text, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return uchar(text.at(k)); };
    const uchar lead = byte(i);
    int length = 0;
    uint min = 0;
    uint code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QByteArray ServerLog::escaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const uchar c = uchar(text.at(i));
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (const int length = c >= 0x80 ? utf8Length(text, i) : 0) {
            out += text.mid(i, length);
            i += length;
        } else {
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
            ++i;
        }
    }
    return out;
}

QByteArray ServerLog::value(const QByteArray &text)
{
    QByteArray shown = escaped(text);
    const bool plain =
        !shown.isEmpty() && !shown.contains(' ') && !shown.contains('=') && !shown.contains('"');
    if (plain)
        return shown;
    return '"' + QByteArray(shown).replace('"', "\\\"") + '"';
}

namespace {

// Whether `fields` are keys of the event in its order, some maybe left out.
bool declared(const LogEventInfo &event, const QList<LogField> &fields)
{
    const QByteArrayList keys = QByteArray(event.keys).split(' ');
    qsizetype next = 0;
    for (const LogField &field : fields) {
        while (next < keys.size() && keys.at(next) != field.key)
            ++next;
        if (next == keys.size())
            return false;
        ++next;
    }
    return true;
}

} // namespace

QByteArray ServerLog::line(const QDateTime &when, LogEvent event, const QList<LogField> &fields)
{
    const LogEventInfo &info = logEvent(event);
    if (!declared(info, fields)) {
        qCWarning(lcLog) << "fields that the event" << info.name << "does not declare";
        Q_ASSERT_X(false, "ServerLog::line", "a field that the event does not declare");
    }
    QByteArray out = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + ' ' +
                     logUnit(info.unit).name + ' ' + info.name;
    for (const LogField &field : fields)
        out += ' ' + QByteArray(field.key) + '=' + value(field.value);
    return out + '\n';
}

void ServerLog::write(LogEvent event, const QList<LogField> &fields)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray entry = line(now, event, fields);
    const QByteArray path = m_dir + '/' + fileName(now.date());
    std::lock_guard lock(m_lock);
    // Without waiting, and only a regular file: a FIFO in the log's place
    // would hold every thread that logs.
    const int fd = ::open(path.constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat kind = {};
    if (fd < 0 || ::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        qCWarning(lcLog) << "cannot open the log" << path;
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // A line cut short before (a full disk) gets its end here, so that the
    // new line starts on a line of its own.
    QByteArray text = entry;
    struct stat status = {};
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
        ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        text.prepend('\n');
    // One write() per line keeps lines whole when other processes append too.
    ssize_t n;
    do {
        n = ::write(fd, text.constData(), size_t(text.size()));
    } while (n < 0 && errno == EINTR);
    if (n != text.size())
        qCWarning(lcLog) << "cannot write to the log" << path;
    ::close(fd);
}

} // namespace spoold::log
