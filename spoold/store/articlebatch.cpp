#include "spoold/store/articlebatch.h"

#include "spoold/store/spoolstore.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace spoold {

ArticleBatch::ArticleBatch(SpoolStore &store, bool toDisk) : m_store(store), m_toDisk(toDisk) {}

ArticleBatch::~ArticleBatch()
{
    QSet<QByteArray> released;
    for (const Copy &copy : m_copies) {
        ::unlink(copy.tempPath.constData());
        if (!copy.messageId.isEmpty() && !released.contains(copy.messageId)) {
            m_store.history().release(copy.messageId);
            released.insert(copy.messageId);
        }
    }
}

bool ArticleBatch::add(const QByteArray &group, const QByteArray &text, const QByteArray &messageId,
                       QString *error)
{
    if (text.size() > SpoolStore::kMaxStoredSize) {
        *error = QStringLiteral("the article exceeds the size limit");
        return false;
    }
    if (!m_store.hasGroup(group)) {
        *error = QStringLiteral("no such group");
        return false;
    }
    const QByteArray temp = m_store.writeTemp(m_store.groupDir(group), text, false, error);
    if (temp.isEmpty())
        return false;
    m_copies.push_back({group, temp, messageId});
    return true;
}

bool ArticleBatch::flushFiles(QString *error) const
{
    // One syncfs for the whole batch: an fdatasync per new file waits for a
    // journal commit each (about ten times slower here, bench_import).
    const int fd = ::open(m_store.nativeBase().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (!ok)
        *error = QStringLiteral("cannot flush the spool to disk: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

QList<ArticleBatch::Stored> ArticleBatch::commit()
{
    QList<Stored> results;
    results.reserve(size());
    QString flushError;
    const bool flushed = !m_toDisk || flushFiles(&flushError);

    std::lock_guard lock(m_store.m_commitLock);
    std::map<QByteArray, int> highest; // per group
    QSet<QByteArray> storedIds;
    for (const Copy &copy : m_copies) {
        Stored stored{copy.group, 0, flushError};
        // Only what is on disk gets a number.
        if (flushed)
            stored.number = m_store.linkNext(copy.group, copy.tempPath, &stored.error);
        ::unlink(copy.tempPath.constData());
        if (stored.number > 0) {
            int &top = highest[copy.group];
            top = std::max(top, stored.number);
            if (!copy.messageId.isEmpty())
                storedIds.insert(copy.messageId);
        }
        results << stored;
    }
    bool foldersSynced = true;
    if (m_toDisk) {
        for (const auto &entry : highest)
            foldersSynced = SpoolStore::syncFolder(m_store.groupDir(entry.first)) && foldersSynced;
    }
    // The history covers every linked article, even one whose folder could
    // not be flushed: it is there, and importing it again must not copy it.
    QByteArrayList kept;
    QSet<QByteArray> seen;
    for (const Copy &copy : m_copies) {
        if (copy.messageId.isEmpty() || seen.contains(copy.messageId))
            continue;
        seen.insert(copy.messageId);
        if (storedIds.contains(copy.messageId))
            kept << copy.messageId;
        else
            m_store.history().release(copy.messageId);
    }
    m_store.history().keep(kept, m_toDisk);
    for (const auto &[group, top] : highest) {
        if (top > m_store.highWater(group))
            m_store.keepHighWater(group, top, m_toDisk);
    }
    if (m_toDisk && !highest.empty())
        m_store.syncHighWater();
    if (!foldersSynced) {
        // The links may not survive a power loss, so they do not count as stored.
        for (Stored &stored : results) {
            if (stored.number > 0)
                stored.error = QStringLiteral("cannot flush the folder of %1")
                                   .arg(QString::fromUtf8(stored.group));
            stored.number = 0;
        }
    }
    m_copies.clear();
    return results;
}

} // namespace spoold
