#pragma once

// Bounds on the time SQLite spends for the index: a statement that runs
// past its deadline, or while the server is ending, is interrupted
// (SQLITE_INTERRUPT) instead of holding its thread; and the check of an
// index file for damage when it is opened.

#include <QDeadlineTimer>
#include <QString>

#include <atomic>

struct sqlite3;

namespace spoold::index {

// While it lives, the statements of `db` are interrupted once `deadline`
// has passed or `stop` (may be null) is set. One at a time per connection.
class ProgressBound
{
public:
    ProgressBound(sqlite3 *db, QDeadlineTimer deadline, const std::atomic_bool *stop = nullptr);
    ~ProgressBound();
    ProgressBound(const ProgressBound &) = delete;
    ProgressBound &operator=(const ProgressBound &) = delete;

    // Whether the bound interrupted a statement.
    bool expired() const { return m_expired; }

private:
    static int check(void *self);

    sqlite3 *m_db;
    QDeadlineTimer m_deadline;
    const std::atomic_bool *m_stop;
    bool m_expired = false;
};

// SQLite's quick_check of the whole file (the structure of every page and
// table), for at most `budgetMs`: the damage it found, empty when it found
// none or ran out of time first (a large file is then checked only in part;
// damage elsewhere is found when a query meets it).
// Ends early, finding nothing, once `stop` (may be null) is set.
QString damageFound(sqlite3 *db, int budgetMs, const std::atomic_bool *stop = nullptr);

} // namespace spoold::index
