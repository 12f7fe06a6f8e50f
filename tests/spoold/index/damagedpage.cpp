/*
 * Asks SQLite where a table's root page lies, closes the database, then overwrites 64 bytes there
 * with plain file access. The checkpoint has to come first, since a newer copy of the page in the
 * log would hide the damage.
 */
#include "tests/spoold/index/damagedpage.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

void damageFirstPage(const QByteArray &path, const char *table)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt *find = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size())"
                                 " FROM sqlite_master WHERE name = ?1",
                                 -1, &find, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(find, 1, table, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(find), SQLITE_ROW);
    // Pages count from 1, so root page 3 with pages of 4096 bytes starts at 8192.
    const qint64 offset = (sqlite3_column_int64(find, 0) - 1) * sqlite3_column_int64(find, 1);
    sqlite3_finalize(find);
    sqlite3_close(db);
    QFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(offset));
    ASSERT_EQ(file.write(QByteArray(64, '\xa5')), 64);
}
