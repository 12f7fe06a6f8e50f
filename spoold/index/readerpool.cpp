/*
 * Lends out index connections: take() reuses an idle one or opens another, and the Reader's
 * destructor passes it to giveBack(), which keeps or closes it. The mutex guards just the idle
 * list; connections are opened and closed outside it.
 */
#include "spoold/index/readerpool.h"

#include "spoold/index/indexdb.h"

namespace spoold::index {

ReaderPool::ReaderPool(QByteArray path) : m_path(std::move(path)) {}

ReaderPool::~ReaderPool() = default;

ReaderPool::Reader::Reader(ReaderPool &pool, std::unique_ptr<IndexDb> db)
    : m_pool(pool), m_db(std::move(db))
{
}

ReaderPool::Reader::Reader(Reader &&other) noexcept
    : m_pool(other.m_pool), m_db(std::move(other.m_db))
{
}

ReaderPool::Reader::~Reader()
{
    // Null after a move or a failed open: nothing to give back then.
    if (m_db)
        m_pool.giveBack(std::move(m_db));
}

ReaderPool::Reader ReaderPool::take(QString *error)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_idle.empty()) {
            std::unique_ptr<IndexDb> db = std::move(m_idle.back());
            m_idle.pop_back();
            return Reader(*this, std::move(db));
        }
    }
    return Reader(*this, IndexDb::openForReading(m_path, error));
}

void ReaderPool::clear()
{
    // Outlives the locked block below, so take() and giveBack() need not wait while the
    // connections close.
    std::vector<std::unique_ptr<IndexDb>> closing;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        closing.swap(m_idle);
    }
}

size_t ReaderPool::idle()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_idle.size();
}

void ReaderPool::giveBack(std::unique_ptr<IndexDb> db)
{
    // A connection that met damage is not used again: the file is about to
    // be made anew.
    if (db->damaged())
        return;
    const std::lock_guard<std::mutex> lock(m_lock);
    // With 16 already idle, a 17th stays in `db` and closes on return.
    if (m_idle.size() < kKept)
        m_idle.push_back(std::move(db));
}

} // namespace spoold::index
