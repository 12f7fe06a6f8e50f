/*
 * Limits how long SQLite may work on a connection by having its progress handler poll a deadline
 * and a stop flag; damageFound() runs a quick check of the database under such a limit.
 */
#include "spoold/index/sqlitebounds.h"

#include <sqlite3.h>

namespace spoold::index {

namespace {

// Virtual machine steps between two looks at the clock: a few microseconds.
constexpr int kStepsPerCheck = 1000;

} // namespace

ProgressBound::ProgressBound(sqlite3 *db, QDeadlineTimer deadline, const std::atomic_bool *stop)
    : m_db(db), m_deadline(deadline), m_stop(stop)
{
    sqlite3_progress_handler(m_db, kStepsPerCheck, &ProgressBound::check, this);
}

ProgressBound::~ProgressBound()
{
    // SQLite holds a bare pointer to this object, so the handler has to go before the object does.
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
}

int ProgressBound::check(void *self)
{
    auto *bound = static_cast<ProgressBound *>(self);
    if ((bound->m_stop && *bound->m_stop) || bound->m_deadline.hasExpired())
        bound->m_expired = true;
    return bound->m_expired ? 1 : 0;
}

QString damageFound(sqlite3 *db, int budgetMs, const std::atomic_bool *stop)
{
    const ProgressBound bound(db, QDeadlineTimer(budgetMs), stop);
    sqlite3_stmt *check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
    QString damage;
    if (rc == SQLITE_OK)
        rc = sqlite3_step(check);
    if (rc == SQLITE_ROW) {
        const auto *answer = reinterpret_cast<const char *>(sqlite3_column_text(check, 0));
        if (!answer || qstrcmp(answer, "ok") != 0)
            damage = QString::fromUtf8(answer ? answer : "no answer");
    } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
        // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, gives
        // 11, SQLITE_CORRUPT. Other failures, an interrupt included, leave the damage empty.
        damage = QString::fromUtf8(sqlite3_errstr(rc));
    }
    sqlite3_finalize(check);
    return damage;
}

} // namespace spoold::index
