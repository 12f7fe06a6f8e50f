/*
 * Tracks Message-IDs in two sets under one lock: those known to be stored and those claimed by an
 * import in progress. A claim loads the history on first use, then ends in keep, which moves the
 * ID to the known set and appends it to the file, or in release, which frees it. Claims live only
 * in memory.
 */
#include "spoold/store/messageidhistory.h"

#include "spoold/store/regularfile.h"

#include "spoold/log/logunits.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace spoold::store {

MessageIdHistory::MessageIdHistory(QByteArray path, SpoolScan scan)
    : m_path(std::move(path)), m_scan(std::move(scan))
{
}

void MessageIdHistory::loadLocked()
{
    if (std::exchange(m_loaded, true))
        return;
    QFile file;
    if (openRegular(file, m_path)) {
        // A last line without its end was cut by a crash: its article may
        // not have been stored, so it does not count.
        const QByteArray text = file.readAll();
        // With no line end at all this is 0 and nothing is read; "<a>\n<b" gives 4, so only <a>
        // counts.
        const qsizetype end = text.lastIndexOf('\n') + 1;
        for (const QByteArray &line : QByteArray::fromRawData(text.constData(), end).split('\n')) {
            if (!line.isEmpty())
                m_known.insert(line);
        }
        return;
    }
    // Made anew from the spool, and written whole before it is used.
    m_scan([this](const QByteArray &id) { m_known.insert(id); });
    QByteArray text;
    for (const QByteArray &id : m_known)
        text += id + '\n';
    QSaveFile rebuilt(QFile::decodeName(m_path));
    // A failed write is only logged; the IDs found by the scan still serve from memory.
    if (!rebuilt.open(QIODevice::WriteOnly) || rebuilt.write(text) != text.size() ||
        !rebuilt.flush() || !rebuilt.commit())
        qCWarning(lcHistory) << "cannot write the history" << m_path;
    qCInfo(lcHistory) << "history made from the spool:" << m_known.size() << "Message-IDs";
}

bool MessageIdHistory::claim(const QByteArray &id)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    // Test and insertion share one lock, so of two imports offering the same ID only one gets
    // true.
    if (m_known.contains(id) || m_claimed.contains(id))
        return false;
    m_claimed.insert(id);
    return true;
}

// Relies on an earlier claim having loaded the history: appending first could create the file, and
// a later load would take it for the complete history.
void MessageIdHistory::keep(const QByteArrayList &ids, bool sync)
{
    std::lock_guard lock(m_lock);
    for (const QByteArray &id : ids) {
        m_claimed.remove(id);
        m_known.insert(id);
    }
    appendLocked(ids, sync);
}

void MessageIdHistory::cover(const QByteArrayList &ids)
{
    std::lock_guard lock(m_lock);
    loadLocked();
    QByteArrayList missing;
    for (const QByteArray &id : ids) {
        if (!m_known.contains(id)) {
            // Inserting at once also keeps an ID repeated in the list from being appended twice.
            m_known.insert(id);
            missing << id;
        }
    }
    appendLocked(missing, true);
}

void MessageIdHistory::appendLocked(const QByteArrayList &ids, bool sync)
{
    if (ids.isEmpty())
        return;
    const int fd = ::open(m_path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCWarning(lcHistory) << "cannot open the history" << m_path;
        return;
    }
    // The last ID gets a line end too, since loading ignores an unfinished line.
    const QByteArray lines = ids.join('\n') + '\n';
    qsizetype done = 0;
    // A write may take only part of the data, so it continues from what was accepted.
    while (done < lines.size()) {
        const ssize_t n = ::write(fd, lines.constData() + done, size_t(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    if (done != lines.size() || (sync && ::fdatasync(fd) != 0))
        qCWarning(lcHistory) << "cannot write to the history" << m_path;
    ::close(fd);
}

void MessageIdHistory::release(const QByteArray &id)
{
    std::lock_guard lock(m_lock);
    // Known IDs are untouched, and an ID that was not claimed changes nothing.
    m_claimed.remove(id);
}

} // namespace spoold::store
