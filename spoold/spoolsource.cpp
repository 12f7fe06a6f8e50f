/*
 * Answers for articles by asking the store on each call and keeps no results of its own, so an
 * answer is as current as the store's.
 */
#include "spoold/spoolsource.h"

#include "spoold/spoolstore.h"

namespace spoold {

QString SpoolSource::describe() const
{
    return QStringLiteral("base directory %1").arg(m_store.basePath());
}

QByteArrayList SpoolSource::groups() const
{
    return m_store.groups();
}

bool SpoolSource::hasGroup(const QByteArray &group) const
{
    return m_store.hasGroup(group);
}

GroupStats SpoolSource::stats(const QByteArray &group) const
{
    return m_store.stats(group);
}

ReadResult SpoolSource::readArticle(const QByteArray &group, int number, QByteArray *text) const
{
    return m_store.readArticle(group, number, text);
}

bool SpoolSource::writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                              const std::atomic_bool &stop) const
{
    // Whether the stream was written in full, and how `stop` ends it early, is decided in
    // writeSpoolStream().
    return writeSpoolStream(m_store, group, fd, first, last, stop);
}

} // namespace spoold
