#pragma once

// The connections that searches read the index through, kept open between
// searches: opening one costs more than most queries (SQLite reads the
// schema, FTS5 its configuration, and a fresh connection starts with an
// empty page cache), and a search of every group asks once per stream.
//
// A search takes a connection for the length of its query and gives it
// back; at most kKept idle ones are kept. Whoever replaces the index file
// empties the pool first, while no search reads the file, so that no
// connection to the old file outlives it.

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace spoold::index {

class IndexDb;

class ReaderPool
{
public:
    // Idle connections kept at most: as many as the streams that search at
    // once in a common run.
    static constexpr size_t kKept = 16;

    explicit ReaderPool(QByteArray path);
    ~ReaderPool();
    ReaderPool(const ReaderPool &) = delete;
    ReaderPool &operator=(const ReaderPool &) = delete;

    // A connection given back to the pool when it goes.
    class Reader
    {
    public:
        Reader(ReaderPool &pool, std::unique_ptr<IndexDb> db);
        ~Reader();
        Reader(Reader &&other) noexcept;
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        Reader &operator=(Reader &&) = delete;

        IndexDb *get() const { return m_db.get(); }
        IndexDb *operator->() const { return m_db.get(); }
        explicit operator bool() const { return m_db != nullptr; }

    private:
        ReaderPool &m_pool;
        std::unique_ptr<IndexDb> m_db;
    };

    // An idle connection, or a new one; empty (with `error` set) when the
    // file cannot be opened.
    Reader take(QString *error);
    // Closes the idle connections.
    void clear();
    size_t idle();

private:
    void giveBack(std::unique_ptr<IndexDb> db);

    const QByteArray m_path;
    std::mutex m_lock;
    std::vector<std::unique_ptr<IndexDb>> m_idle;
};

} // namespace spoold::index
