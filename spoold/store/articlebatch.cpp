#include "spoold/store/articlebatch.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace spoold::store {

ArticleBatch::ArticleBatch(SpoolStore &store, bool toDisk) : m_store(store), m_toDisk(toDisk) {}

ArticleBatch::~ArticleBatch()
{
    drop();
}

void ArticleBatch::drop()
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
    const QByteArray temp = m_store.writeCopy(group, text, false, error);
    if (temp.isEmpty())
        return false;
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
    QList<Stored> results;
    if (!m_toDisk || flushFiles(&flushError)) {
        results = m_store.commit(m_copies, m_toDisk);
    } else {
        // Only what is on disk gets a number.
        for (const Copy &copy : m_copies)
            results << Stored{copy.group, 0, flushError};
        drop();
    }
    m_copies.clear();
    return results;
}

} // namespace spoold::store
