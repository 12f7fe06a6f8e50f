/*
 * Keeps the trigram index in SQLite and tells from it which articles a search still has to read. A
 * writer opens the database, replacing one it cannot use, and makes its changes between begin and
 * commit; the counts of articles and stale entries gather in memory meanwhile and reach the meta
 * table just before the commit. A search takes two steps: candidates turns matching buckets into
 * article numbers, then keepCandidates narrows these by the signatures stored per article. Group
 * and number share one 64-bit rowid, so both steps read plain rowid ranges.
 */
#include "spoold/index/indexdb.h"

#include "spoold/index/sqlitebounds.h"
#include "spoold/index/trigramtext.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unistd.h>
#include <utility>

namespace spoold::index {

namespace {

// The longest the check for damage may hold up an index being opened.
constexpr int kDamageCheckMs = 3000;

// A prepared statement, finalized on every way out.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        // A statement that does not prepare stays null, which operator bool reports; finalizing
        // null does nothing, so the destructor needs no check.
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// A statement of the connection's cache, reset and unbound on every way out,
// so that the indexer's statements are prepared once, not per article.
class CachedUse
{
public:
    explicit CachedUse(sqlite3_stmt *statement) : m_statement(statement) {}
    ~CachedUse()
    {
        // Ends the statement's read, which could otherwise hold an old snapshot open and keep the
        // journal from being cut back.
        sqlite3_reset(m_statement);
        // A reset keeps bound values, so they are cleared apart: record leaves parameters unbound
        // to store NULL, and buffers bound as SQLITE_STATIC may be gone by the next use.
        sqlite3_clear_bindings(m_statement);
    }
    CachedUse(const CachedUse &) = delete;
    CachedUse &operator=(const CachedUse &) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement;
};

// Extended codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff gives 11, SQLITE_CORRUPT. Failures such as a full disk do not count as damage.
bool isDamage(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// On failure returns null with `error` set and leaves no connection open. SQLITE_OPEN_NOMUTEX
// drops SQLite's own locking of the connection, so two threads must not use it at the same time.
sqlite3 *openConnection(const QByteArray &path, int flags, QString *error)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails: it must be closed, and only
        // after its message has been copied.
        sqlite3_close(db);
        return nullptr;
    }
    // Readers and the writer take turns on locks for moments only.
    sqlite3_busy_timeout(db, 10000);
    // A tokenizer is registered with a connection, not stored in the file: without this,
    // statements on the trigrams table would fail here.
    if (!registerTrigramTokenizer(db)) {
        *error = QStringLiteral("this SQLite has no FTS5");
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Leaves SQLITE_OK in `rc` only when the key was found; a missing key leaves SQLITE_DONE, so
// callers that test for SQLITE_OK see it as a failure.
QByteArray metaValue(sqlite3 *db, const char *key, int *rc)
{
    Statement read(db, "SELECT value FROM meta WHERE key = ?1");
    if (!read) {
        *rc = sqlite3_errcode(db);
        return {};
    }
    sqlite3_bind_text(read.get(), 1, key, -1, SQLITE_STATIC);
    *rc = sqlite3_step(read.get());
    if (*rc != SQLITE_ROW)
        return {};
    *rc = SQLITE_OK;
    // Copies the bytes, as SQLite's pointer ends with the statement, which is finalized on return.
    return QByteArray(static_cast<const char *>(sqlite3_column_blob(read.get(), 0)),
                      sqlite3_column_bytes(read.get(), 0));
}

} // namespace

// Goes round at most twice: when the first attempt finds an index it cannot use, it notes why in
// `remade`, removes the files and lets the second attempt start from nothing. An index returned
// with `remade` set is therefore empty. A connection that does not open at all ends the attempt at
// once and removes nothing.
std::unique_ptr<IndexDb> IndexDb::openForWriting(const QByteArray &path, QString *remade,
                                                 QString *error, const std::atomic_bool *stop)
{
    remade->clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (!db)
            return nullptr;
        // From here the object owns the connection, so each return and each new attempt closes it.
        std::unique_ptr<IndexDb> index(new IndexDb(db));
        // WAL: searches read while the indexer writes. Commits need not reach
        // the disk at once: an index that lost its last commits sees those
        // files as new at the next start and reads them again.
        // The journal is cut back after each write-back: it would keep the
        // size of the largest burst of writes (a build) for good.
        int rc = sqlite3_exec(db,
                              "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                              " PRAGMA journal_size_limit=4194304",
                              nullptr, nullptr, nullptr);
        bool fresh = false;
        if (rc == SQLITE_OK) {
            // Opening does not yet read the file, so a file that is no database shows up in these
            // first statements. A new or empty file has no meta table and still needs its schema.
            Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE name = 'meta'");
            rc = tables ? sqlite3_step(tables.get()) : sqlite3_errcode(db);
            if (rc == SQLITE_ROW) {
                fresh = sqlite3_column_int(tables.get(), 0) == 0;
                rc = SQLITE_OK;
            }
        }
        QString why;
        if (rc != SQLITE_OK) {
            why = QStringLiteral("the index file is damaged or no database (%1)")
                      .arg(QString::fromUtf8(sqlite3_errstr(rc)));
        } else if (!fresh) {
            // The cheap comparisons come first, the check of the pages last. The second read
            // overwrites the code of the first, but a version that could not be read comes back
            // empty and so differs from kVersion.
            const QByteArray version = metaValue(db, "version", &rc);
            const QByteArray folding = metaValue(db, "folding", &rc);
            if (rc != SQLITE_OK)
                why = QStringLiteral("the index file is damaged (%1)")
                          .arg(QString::fromUtf8(sqlite3_errstr(rc)));
            else if (version != QByteArray::number(kVersion))
                why = QStringLiteral("the index was made by another version");
            else if (folding != ByteFolding::matcher().table())
                why = QStringLiteral("the index was made for another PCRE library");
            else if (const QString damage = damageFound(db, kDamageCheckMs, stop);
                     !damage.isEmpty())
                why = QStringLiteral("the index file is damaged (%1)").arg(damage);
        }
        if (why.isEmpty()) {
            if (fresh && !index->createSchema(error))
                return nullptr;
            return index;
        }
        // The connection is closed before its files go, so that nothing still writes to the old
        // ones while the next attempt makes new ones under the same names.
        index.reset();
        *remade = why;
        removeFiles(path);
    }
    *error = QStringLiteral("the index could not be made anew");
    return nullptr;
}

// The journal files go with the database: a log left behind must not meet a new database of the
// same name. Connections to the index have to be closed first. Files that do not exist are passed
// over, as unlink's result is ignored.
void IndexDb::removeFiles(const QByteArray &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + suffix).constData());
}

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. Version and
// folding are not compared here: that is done when the writer opens the index.
std::unique_ptr<IndexDb> IndexDb::openForReading(const QByteArray &path, QString *error)
{
    sqlite3 *db = openConnection(path, SQLITE_OPEN_READWRITE, error);
    if (!db)
        return nullptr;
    return std::unique_ptr<IndexDb>(new IndexDb(db));
}

IndexDb::~IndexDb()
{
    // The bound takes its handler off the connection, so it has to end while the connection is
    // still open.
    m_bound.reset();
    // Finalized before closing: with statements left, sqlite3_close_v2 would only put off the real
    // close.
    for (const auto &[sql, statement] : m_cache)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

// The map compares the pointers, not the text, so `sql` must be a literal that lives as long as
// the connection; equal text at another address is prepared again. A failed statement leaves a
// null entry, and the next call tries anew.
sqlite3_stmt *IndexDb::cached(const char *sql)
{
    sqlite3_stmt *&statement = m_cache[sql];
    if (!statement && sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                         nullptr) != SQLITE_OK)
        statement = nullptr;
    return statement;
}

// Call it right after the failing call, since a later SQLite call on the connection replaces code
// and message. The damage mark is not cleared again, so damaged() still answers after other errors
// have followed.
QString IndexDb::lastError()
{
    const int code = sqlite3_extended_errcode(m_db);
    if (isDamage(code))
        m_damaged = true;
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool IndexDb::exec(const char *sql, QString *error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = lastError();
    return false;
}

bool IndexDb::createSchema(QString *error)
{
    // Tables and meta rows appear together or not at all. openForWriting takes the meta table as
    // the sign of a finished schema, so a process ended halfway leaves an index that is simply
    // made again.
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    const bool made =
        exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB)", error) &&
        exec("CREATE TABLE groups(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE)", error) &&
        exec("CREATE TABLE articles(id INTEGER PRIMARY KEY, size INTEGER, mtime INTEGER,"
             " ctime INTEGER, inode INTEGER, indexed INTEGER, always INTEGER NOT NULL,"
             " text BLOB, header BLOB)",
             error) &&
        exec("CREATE INDEX articles_always ON articles(id) WHERE always", error) &&
        // No sizes of entries either (columnsize=0): nothing ranks the
        // matches, and each entry would cost a row of its own.
        exec("CREATE VIRTUAL TABLE trigrams USING fts5(t, tokenize='bytetrigram',"
             " content='', detail='none', columnsize=0)",
             error) &&
        // FTS5 merges its segments once 8 of a size are there, not 4: a
        // build merges less often (a build of 200,000 articles about 10 %
        // quicker), a query looks up a few more segments.
        exec("INSERT INTO trigrams(trigrams, rank) VALUES ('automerge', 8)", error);
    if (made) {
        Statement put(m_db, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
        const QByteArray version = QByteArray::number(kVersion);
        const QByteArray folding = ByteFolding::matcher().table();
        // Version and folding are what openForWriting compares at the next start. The two counts
        // need their rows from the beginning, because addToCount only updates: without a row it
        // would change nothing and report no error.
        for (const auto &[key, value] : {std::pair{"version", version},
                                         {"folding", folding},
                                         {"articles", "0"},
                                         {"stale", "0"}}) {
            sqlite3_bind_text(put.get(), 1, key, -1, SQLITE_STATIC);
            sqlite3_bind_blob(put.get(), 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(put.get()) != SQLITE_DONE) {
                *error = lastError();
                exec("ROLLBACK", error);
                return false;
            }
            // New values can be bound only after a reset.
            sqlite3_reset(put.get());
        }
        return exec("COMMIT", error);
    }
    // Goes to a string of its own, so that `error` keeps the message of the statement that failed.
    QString ignored;
    exec("ROLLBACK", &ignored);
    return false;
}

void IndexDb::boundQueries(QDeadlineTimer deadline, const std::atomic_bool *stop)
{
    // Assigning the new bound directly would construct it before the old one ends, and the old
    // one's end would then take away the new handler.
    m_bound.reset(); // its end removes the handler
    m_bound = std::make_unique<ProgressBound>(m_db, deadline, stop);
}

// An id made inside a transaction that is later rolled back is gone with it, and must not be used
// afterwards.
int IndexDb::groupId(const QByteArray &group)
{
    {
        Statement find(m_db, "SELECT id FROM groups WHERE name = ?1");
        if (!find)
            return -1;
        sqlite3_bind_blob(find.get(), 1, group.constData(), int(group.size()), SQLITE_STATIC);
        if (sqlite3_step(find.get()) == SQLITE_ROW)
            return sqlite3_column_int(find.get(), 0);
    }
    Statement make(m_db, "INSERT INTO groups(name) VALUES (?1)");
    if (!make)
        return -1;
    sqlite3_bind_blob(make.get(), 1, group.constData(), int(group.size()), SQLITE_STATIC);
    if (sqlite3_step(make.get()) != SQLITE_DONE)
        return -1;
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    // The id becomes the high half of a signed 64-bit rowid: below 2^31 it keeps rowids positive
    // and fits an int.
    return id > 0 && id < (qint64(1) << 31) ? int(id) : -1;
}

// `out` is cleared first, and after a failure may hold only a part of the group.
bool IndexDb::files(int groupId, std::map<int, FileState> *out, QString *error)
{
    out->clear();
    Statement read(m_db, "SELECT id, size, mtime, ctime, inode, indexed FROM articles"
                         " WHERE id BETWEEN ?1 AND ?2");
    if (!read) {
        *error = lastError();
        return false;
    }
    // Group 3, for example, spans rowids 12884901888 (3 << 32) to 15032385535; masking the low 32
    // bits of a rowid gives the article number back.
    sqlite3_bind_int64(read.get(), 1, rowidOf(groupId, 0));
    sqlite3_bind_int64(read.get(), 2, rowidOf(groupId, 0x7fffffff));
    int rc;
    while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
        const int number = int(sqlite3_column_int64(read.get(), 0) & 0xffffffff);
        (*out)[number] = FileState{
            sqlite3_column_int64(read.get(), 1), sqlite3_column_int64(read.get(), 2),
            sqlite3_column_int64(read.get(), 3), quint64(sqlite3_column_int64(read.get(), 4)),
            sqlite3_column_int64(read.get(), 5)};
    }
    if (rc != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    return true;
}

// Takes the write lock at once, so a wait for another writer happens here and not in the middle of
// the work.
bool IndexDb::begin(QString *error)
{
    m_counted = {};
    return exec("BEGIN IMMEDIATE", error);
}

// The counts are written in the same transaction as the rows they count, so they cannot drift
// apart. They are emptied whatever the outcome; if any step fails, everything since begin is
// rolled back.
bool IndexDb::commit(QString *error)
{
    const Counts counted = std::exchange(m_counted, {});
    if (addToCount("articles", counted.articles, error) &&
        addToCount("stale", counted.stale, error) && exec("COMMIT", error))
        return true;
    // After some errors SQLite has already rolled back by itself and this fails; the first error
    // is the one to report.
    QString ignored;
    exec("ROLLBACK", &ignored);
    return false;
}

void IndexDb::rollback()
{
    m_counted = {};
    QString ignored;
    exec("ROLLBACK", &ignored);
}

bool IndexDb::addToCount(const char *key, qint64 count, QString *error)
{
    if (count == 0)
        return true;
    // The count is stored as text, so it is cast to a number and back: "12" with -1 added becomes
    // "11". Leaving out a zero count above spares a write to meta.
    const CachedUse bump(cached("UPDATE meta SET value = CAST(CAST(value AS INTEGER) + ?2 AS TEXT)"
                                " WHERE key = ?1"));
    if (!bump) {
        *error = lastError();
        return false;
    }
    sqlite3_bind_text(bump.get(), 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(bump.get(), 2, count);
    if (sqlite3_step(bump.get()) != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    return true;
}

// Inserts under the bucket's rowid even when it already has an entry, so this adds to the entry
// and replaces nothing. The low half of the rowid is the bucket here, not the article number as in
// articles.
bool IndexDb::addTrigrams(int groupId, int bucket, const Trigrams &trigrams, QString *error)
{
    if (trigrams.empty())
        return true;
    const CachedUse terms(cached("INSERT INTO trigrams(rowid, t) VALUES (?1, ?2)"));
    if (!terms) {
        *error = lastError();
        return false;
    }
    const QByteArray document = trigramDocument(trigrams);
    sqlite3_bind_int64(terms.get(), 1, rowidOf(groupId, bucket));
    sqlite3_bind_blob(terms.get(), 2, document.constData(), int(document.size()), SQLITE_STATIC);
    if (sqlite3_step(terms.get()) != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    return true;
}

bool IndexDb::record(int groupId, int number, const FileState &state, bool always,
                     const Signatures &signatures, QString *error)
{
    const qint64 id = rowidOf(groupId, number);
    bool replaced = false;
    {
        // Asked beforehand, because INSERT OR REPLACE reports one changed row whether or not it
        // replaced one.
        const CachedUse known(cached("SELECT 1 FROM articles WHERE id = ?1"));
        if (known) {
            sqlite3_bind_int64(known.get(), 1, id);
            replaced = sqlite3_step(known.get()) == SQLITE_ROW;
        }
    }
    const CachedUse row(cached("INSERT OR REPLACE INTO articles(id, size, mtime, ctime, inode,"
                               " indexed, always, text, header) VALUES (?1, ?2, ?3, ?4, ?5, ?6,"
                               " ?7, ?8, ?9)"));
    if (!row) {
        *error = lastError();
        return false;
    }
    sqlite3_bind_int64(row.get(), 1, id);
    sqlite3_bind_int64(row.get(), 2, state.size);
    sqlite3_bind_int64(row.get(), 3, state.mtimeNs);
    sqlite3_bind_int64(row.get(), 4, state.ctimeNs);
    // SQLite's integers are signed: an inode above 2^63 - 1 is stored as a negative number, and
    // files() casts it back to the same value.
    sqlite3_bind_int64(row.get(), 5, qint64(state.inode));
    sqlite3_bind_int64(row.get(), 6, state.indexedNs);
    sqlite3_bind_int(row.get(), 7, always ? 1 : 0);
    // For `always` the two signatures stay unbound and are stored as NULL.
    if (!always) {
        sqlite3_bind_blob(row.get(), 8, signatures.text.constData(), int(signatures.text.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(row.get(), 9, signatures.header.constData(),
                          int(signatures.header.size()), SQLITE_STATIC);
    }
    if (sqlite3_step(row.get()) != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    // A replaced row adds no article, but the trigrams of its earlier text may remain in the
    // bucket, so it counts as stale.
    ++(replaced ? m_counted.stale : m_counted.articles);
    return true;
}

bool IndexDb::remove(int groupId, int number, QString *error)
{
    const CachedUse drop(cached("DELETE FROM articles WHERE id = ?1"));
    if (!drop) {
        *error = lastError();
        return false;
    }
    sqlite3_bind_int64(drop.get(), 1, rowidOf(groupId, number));
    if (sqlite3_step(drop.get()) != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    // Removing a number that was never recorded changes no row and must leave the counts alone.
    // Otherwise there is one article less and one stale entry more, as the bucket keeps its
    // trigrams.
    if (sqlite3_changes(m_db) > 0) {
        --m_counted.articles;
        ++m_counted.stale;
    }
    return true;
}

bool IndexDb::candidates(int groupId, int first, int last, const QByteArray &match,
                         std::vector<int> *out, QString *error)
{
    out->clear();
    // A negative start becomes 0, and a range that ends before it starts shrinks to its first
    // number.
    first = std::max(first, 0);
    last = std::max(last, first);
    // Both statements stay prepared with the connection, which searches
    // keep open from one query to the next.
    const CachedUse buckets(cached("SELECT rowid FROM trigrams WHERE trigrams MATCH ?1"
                                   " AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid"));
    // Told at once: preparing the next statement would clear the error.
    if (!buckets) {
        *error = lastError();
        return false;
    }
    // Files over the size limit and binary articles are not read for
    // trigrams: they are always candidates, so that a search meets them as
    // a full walk does.
    const CachedUse always(cached("SELECT id FROM articles WHERE always AND id BETWEEN ?1 AND ?2"
                                  " ORDER BY id"));
    if (!always) {
        *error = lastError();
        return false;
    }
    sqlite3_bind_text(buckets.get(), 1, match.constData(), int(match.size()), SQLITE_STATIC);
    sqlite3_bind_int64(buckets.get(), 2, rowidOf(groupId, bucketOf(first)));
    sqlite3_bind_int64(buckets.get(), 3, rowidOf(groupId, bucketOf(last)));
    int rc;
    while ((rc = sqlite3_step(buckets.get())) == SQLITE_ROW) {
        const int bucket = int(sqlite3_column_int64(buckets.get(), 0) & 0xffffffff);
        // Cuts the bucket to the range asked for. With 20..40 the buckets are 1 and 2: bucket 1
        // (16..31) gives 20..31, bucket 2 (32..47) gives 32..40. The loop counts in 64 bits, since
        // stepping past the largest int would overflow.
        const qint64 from = std::max<qint64>(qint64(bucket) * kBucketNumbers, first);
        const qint64 to =
            std::min<qint64>(qint64(bucket) * kBucketNumbers + kBucketNumbers - 1, last);
        for (qint64 number = from; number <= to; ++number)
            out->push_back(int(number));
    }
    if (rc != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    sqlite3_bind_int64(always.get(), 1, rowidOf(groupId, first));
    sqlite3_bind_int64(always.get(), 2, rowidOf(groupId, last));
    std::vector<int> alwaysOnes;
    while ((rc = sqlite3_step(always.get())) == SQLITE_ROW)
        alwaysOnes.push_back(int(sqlite3_column_int64(always.get(), 0) & 0xffffffff));
    if (rc != SQLITE_DONE) {
        *error = lastError();
        return false;
    }
    if (!alwaysOnes.empty()) {
        std::vector<int> both;
        // Both lists are ascending, which set_union needs and which the ORDER BY clauses provide.
        // A number found both ways appears once, and the result stays ascending for
        // keepCandidates.
        std::set_union(out->begin(), out->end(), alwaysOnes.begin(), alwaysOnes.end(),
                       std::back_inserter(both));
        out->swap(both);
    }
    return true;
}

bool IndexDb::keepCandidates(int groupId, Signed which,
                             const std::function<bool(const QByteArray &signature)> &admits,
                             std::vector<int> *numbers, QString *error)
{
    const CachedUse read(cached(
        which == Signed::Text ? "SELECT id, text FROM articles WHERE id BETWEEN ?1 AND ?2"
                              : "SELECT id, header FROM articles WHERE id BETWEEN ?1 AND ?2"));
    if (!read) {
        *error = lastError();
        return false;
    }
    // One range per run of consecutive numbers: a bucket's numbers are one.
    std::vector<int> kept;
    QByteArray signature;
    // Numbers 16, 17, 18 and 40 make two runs and so two queries, 16..18 and 40..40.
    for (size_t i = 0; i < numbers->size();) {
        size_t end = i + 1;
        while (end < numbers->size() && (*numbers)[end] == (*numbers)[end - 1] + 1)
            ++end;
        // The statement has run for the run before, and takes new bounds only after a reset.
        sqlite3_reset(read.get());
        sqlite3_bind_int64(read.get(), 1, rowidOf(groupId, (*numbers)[i]));
        sqlite3_bind_int64(read.get(), 2, rowidOf(groupId, (*numbers)[end - 1]));
        int rc;
        // Numbers without a row (not indexed) are kept, as are rows
        // without a signature.
        size_t at = i;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            const int number = int(sqlite3_column_int64(read.get(), 0) & 0xffffffff);
            // Walks rows and numbers side by side, relying on rows in ascending order. For 16..19
            // with rows for 17 and 19 only, 16 and 18 are kept unasked, while `admits` decides on
            // 17 and 19.
            for (; at < end && (*numbers)[at] < number; ++at)
                kept.push_back((*numbers)[at]);
            if (at == end || (*numbers)[at] != number)
                continue;
            ++at;
            // Wraps SQLite's buffer without copying. It is valid only until the next step, so
            // `admits` must not hold on to it.
            signature = QByteArray::fromRawData(
                static_cast<const char *>(sqlite3_column_blob(read.get(), 1)),
                sqlite3_column_bytes(read.get(), 1));
            if (admits(signature))
                kept.push_back(number);
        }
        if (rc != SQLITE_DONE) {
            *error = lastError();
            return false;
        }
        for (; at < end; ++at)
            kept.push_back((*numbers)[at]);
        i = end;
    }
    // Swapped in only at the end: after an error the caller's numbers are unchanged.
    numbers->swap(kept);
    return true;
}

// A count that cannot be read comes out as 0, with no error told. Changes of a transaction still
// open are not included, since they reach meta only in commit.
qint64 IndexDb::articleCount()
{
    int rc = SQLITE_OK;
    return metaValue(m_db, "articles", &rc).toLongLong();
}

qint64 IndexDb::staleCount()
{
    int rc = SQLITE_OK;
    return metaValue(m_db, "stale", &rc).toLongLong();
}

} // namespace spoold::index
