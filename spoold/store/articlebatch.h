#pragma once

// Articles stored together and flushed to disk once for all of them, rather
// than once each. A copy is written to a hidden temporary file when it is
// added; commit() then flushes the files, links each under its group's next
// number, flushes the group folders, keeps the Message-IDs in the history and
// last the groups' high-water marks, each step flushed before the next. Only
// then is a copy stored. A crash before commit() leaves no part of an article
// under a number (temporary files are removed at the next start); one during
// it leaves whole articles above a group's high-water mark, whose IDs the next
// start adds to the history (SpoolStore::prepare), so that importing the same
// batch again stores each article once.

#include "spoold/store/spoolstore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace spoold::store {

class ArticleBatch
{
public:
    // Without `toDisk` nothing is flushed (tests, and writes that need no promise).
    explicit ArticleBatch(SpoolStore &store, bool toDisk = true);
    // Drops what was not committed: the temporary files go, the IDs are released.
    ~ArticleBatch();
    ArticleBatch(const ArticleBatch &) = delete;
    ArticleBatch &operator=(const ArticleBatch &) = delete;

    // Writes `text` as a copy for `group`. `messageId` (empty for none) is
    // claimed in the store's history by the caller: once added with a copy,
    // commit() keeps it when any of its copies is stored and releases it
    // otherwise. False with `error` when the copy cannot be written.
    bool add(const QByteArray &group, const QByteArray &text, const QByteArray &messageId,
             QString *error);
    int size() const { return int(m_copies.size()); }

    using Stored = SpoolStore::Stored;
    // Stores the copies, in the order they were added, and empties the batch.
    QList<Stored> commit();

private:
    using Copy = SpoolStore::Copy;
    bool flushFiles(QString *error) const;
    // Removes the temporary files and releases the Message-IDs.
    void drop();

    SpoolStore &m_store;
    bool m_toDisk;
    std::vector<Copy> m_copies;
};

} // namespace spoold::store
