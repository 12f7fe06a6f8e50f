/*
 * Takes article copies from temporary files to numbered ones as one unit. add() writes and
 * remembers a copy, commit() flushes and links them all, and the steps after linking work from its
 * list of results. That list has one entry per copy, in the same order, so the copies may be
 * cleared only when those steps are done.
 */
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
    // Copies of one article for several groups share an ID, whose claim is released once. After
    // commit() the list is empty and nothing happens here.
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
    // The temporary file lies in the group's own folder, because a hard link cannot cross file
    // systems.
    const QByteArray temp = m_store.writeTemp(m_store.groupDir(group), text, false, error);
    if (temp.isEmpty())
        return false;
    // Only from here on does the batch answer for the ID: after a refused copy, neither commit()
    // nor the destructor releases it on that copy's account.
    m_copies.push_back({group, temp, messageId});
    return true;
}

bool ArticleBatch::flushFiles(QString *error) const
{
    // An fdatasync of a new file waits for a journal commit of its own: for
    // a full batch one syncfs is about ten times faster (bench_import), for
    // a few files it would wait for everything else the file system holds.
    constexpr size_t kSyncfsFrom = 16;
    const auto failed = [&](const QByteArray &dir, int code) {
        *error = QStringLiteral("cannot flush %1 to disk: %2")
                     .arg(QFile::decodeName(dir), QString::fromLocal8Bit(std::strerror(code)));
        return false;
    };
    // 15 copies are flushed one by one, 16 by a single call on the base directory.
    if (m_copies.size() >= kSyncfsFrom) {
        const QByteArray base = m_store.nativeBase();
        const int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::syncfs(fd) == 0;
        // Saved before close(), which may change errno.
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        return ok || failed(base, code);
    }
    for (const Copy &copy : m_copies) {
        // Reading rights are enough: fdatasync() flushes the file's data, whichever descriptor
        // wrote it.
        const int fd = ::open(copy.tempPath.constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fdatasync(fd) == 0;
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            return failed(m_store.groupDir(copy.group), code);
    }
    return true;
}

QList<ArticleBatch::Stored> ArticleBatch::commit()
{
    QString flushError;
    // Runs before the lock is taken, so that other commits need not wait for this flush.
    const bool flushed = !m_toDisk || flushFiles(&flushError);

    std::lock_guard lock(m_store.m_commitLock);
    QList<Stored> results;
    results.reserve(size());
    for (const Copy &copy : m_copies) {
        // Starts as a failure: if the flush failed, each copy keeps number 0 and that error.
        Stored stored{copy.group, 0, flushError};
        // Only what is on disk gets a number.
        if (flushed)
            stored.number = m_store.linkNext(copy.group, copy.tempPath, &stored.error);
        ::unlink(copy.tempPath.constData());
        // Failed copies are listed too; keepIds() matches results to copies by index.
        results << stored;
    }
    const bool foldersSynced = syncFolders(results);
    // Both calls tell linked copies by their number, so they must come before the loop below sets
    // the numbers to 0.
    keepIds(results);
    raiseMarks(results);
    if (!foldersSynced) {
        // The links may not survive a power loss, so they do not count as stored.
        for (Stored &stored : results) {
            // One folder that fails makes the whole batch count as not stored, but a copy that was
            // never linked keeps its own error.
            if (stored.number > 0)
                stored.error = QStringLiteral("cannot flush the folder of %1")
                                   .arg(QString::fromUtf8(stored.group));
            stored.number = 0;
        }
    }
    m_copies.clear();
    return results;
}

bool ArticleBatch::syncFolders(const QList<Stored> &results) const
{
    if (!m_toDisk)
        return true;
    QSet<QByteArray> groups;
    for (const Stored &stored : results) {
        if (stored.number > 0)
            groups.insert(stored.group);
    }
    bool ok = true;
    // The call stands before `&& ok`, so a failure does not keep the remaining folders from being
    // flushed.
    for (const QByteArray &group : groups)
        ok = SpoolStore::syncFolder(m_store.groupDir(group)) && ok;
    return ok;
}

void ArticleBatch::keepIds(const QList<Stored> &results) const
{
    // The history covers every linked article, even one whose folder could
    // not be flushed: it is there, and importing it again must not copy it.
    QSet<QByteArray> linked;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results.at(i).number > 0)
            linked.insert(m_copies[size_t(i)].messageId);
    }
    QByteArrayList kept;
    QSet<QByteArray> seen;
    for (const Copy &copy : m_copies) {
        if (copy.messageId.isEmpty() || seen.contains(copy.messageId))
            continue;
        seen.insert(copy.messageId);
        // One linked copy is enough: if an article got number 12 in one group and 0 in another,
        // its ID is kept, once.
        if (linked.contains(copy.messageId))
            kept << copy.messageId;
        else
            m_store.history().release(copy.messageId);
    }
    m_store.history().keep(kept, m_toDisk);
}

void ArticleBatch::raiseMarks(const QList<Stored> &results) const
{
    std::map<QByteArray, int> highest;
    for (const Stored &stored : results) {
        if (stored.number > 0) {
            int &top = highest[stored.group];
            // Numbers 41, 43 and 42 in one group give 43, so its mark is written at most once per
            // batch.
            top = std::max(top, stored.number);
        }
    }
    for (const auto &[group, top] : highest) {
        // A mark never goes down here.
        if (top > m_store.highWater(group))
            m_store.keepHighWater(group, top, m_toDisk);
    }
    if (m_toDisk && !highest.empty())
        m_store.syncHighWater();
}

} // namespace spoold
