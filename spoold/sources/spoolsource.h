#pragma once

// The spool on disk as the automation object's source of articles.

#include "spoold/sources/articlesource.h"

namespace spoold::store {
class SpoolStore;
} // namespace spoold::store

namespace spoold::index {
class SpoolIndexer;
} // namespace spoold::index

namespace spoold::sources {

// Writes the stream of `part` of first..last straight from the group's
// article files, read on `readers` threads (see stream::ChunkHelper).
bool writeSpoolStream(const store::SpoolStore &store, const QByteArray &group, int fd, qint64 first,
                      qint64 last, streamformat::Part part, const std::atomic_bool &stop,
                      int readers = 2);

class SpoolSource : public ArticleSource
{
public:
    explicit SpoolSource(const store::SpoolStore &store) : m_store(store) {}

    // Search streams send only the articles that `indexer` lets through;
    // without one (or where it cannot tell) they send every article.
    void useIndex(index::SpoolIndexer *indexer) { m_indexer = indexer; }
    // The threads that read the files of one stream (2 unless set).
    void setReaders(int readers) { m_readers = readers; }

    QString describe() const override;
    QByteArrayList groups() const override;
    bool hasGroup(const QByteArray &group) const override;
    store::GroupStats stats(const QByteArray &group) const override;
    store::ReadResult readArticle(const QByteArray &group, int number,
                                  QByteArray *text) const override;
    bool writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                     streamformat::Part part, const std::atomic_bool &stop) const override;
    bool writeSearchStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                           const QByteArray &pattern, streamformat::Scope scope,
                           const std::atomic_bool &stop) const override;

private:
    const store::SpoolStore &m_store;
    index::SpoolIndexer *m_indexer = nullptr;
    int m_readers = 2;
};

} // namespace spoold::sources
