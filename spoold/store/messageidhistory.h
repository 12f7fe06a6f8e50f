#pragma once

// The Message-IDs of the articles the spool holds, as a news server keeps its
// history: an article whose Message-ID is known is a duplicate and is not
// stored again (a batch imported twice, or again after an interrupted
// import). Kept in a file of one ID per line, appended to as articles are
// stored (a batch of them at a time); when the file is missing or cannot be
// read it is made anew from the articles in the spool.

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>

#include <functional>
#include <mutex>

namespace spoold::store {

class MessageIdHistory
{
public:
    // Calls `found` with the Message-ID of every article in the spool.
    using SpoolScan = std::function<void(const std::function<void(const QByteArray &)> &found)>;

    MessageIdHistory(QByteArray path, SpoolScan scan);

    // Takes `id` for an article about to be stored: false when the spool
    // holds it already or another import is storing it now.
    bool claim(const QByteArray &id);
    // The articles of the claimed `ids` are stored: their IDs are kept, on
    // disk once `sync` has flushed them (one flush for all).
    void keep(const QByteArrayList &ids, bool sync);
    // The article of a claimed `id` was not stored: the ID is free again.
    void release(const QByteArray &id);
    // Adds those of `ids` it lacks (articles found in the spool that a crash
    // kept out of the history), flushed to disk.
    void cover(const QByteArrayList &ids);

private:
    void loadLocked();
    void appendLocked(const QByteArrayList &ids, bool sync);

    QByteArray m_path;
    SpoolScan m_scan;
    std::mutex m_lock;
    bool m_loaded = false;
    QSet<QByteArray> m_known;
    QSet<QByteArray> m_claimed;
};

} // namespace spoold::store
