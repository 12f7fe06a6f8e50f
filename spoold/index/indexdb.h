#pragma once

// The trigram index on disk: one SQLite database in the base directory's
// .spoold folder. It holds, per article file it has read, the file's size,
// times and inode as they were when read (to notice a file changed behind
// the server's back) and signatures of its text's and its header's
// trigrams, and an FTS5 table of trigrams of the whole texts.
//
// The FTS5 table keeps no copy of the texts (contentless), no positions and
// no columns, and one entry holds the trigrams of a bucket of
// kBucketNumbers consecutive article numbers: neighbouring articles share
// most of their trigrams, so this makes the index several times smaller and
// quicker to build, at the price of reading a whole bucket where one of its
// articles may match. An entry's rowid is the group's id in the high 32
// bits and the bucket in the low ones, so one group's range is one rowid
// range.
//
// Of the articles of the buckets that match, a search keeps those whose
// signature admits the pattern: the text's for a search of the whole text
// or the body, the header's (of the text before the first empty line) for a
// search of the header. So a search reads little more than the articles
// that can match, named one by one, while the table stays small. A
// signature is written anew with its article, so it is never stale.
//
// An article that must always be read (its text is not indexed: a file over
// the size limit, or a binary article, see ArticleScreen) is recorded with
// `always` set and no signature, and adds no trigrams; a search takes such
// articles without asking the table.
//
// An article added to a bucket, or read again after a change, adds its
// trigrams to the bucket's entry (FTS5 keeps the union of what is inserted
// under one rowid); a contentless table cannot forget trigrams, so a
// changed or removed article leaves its old ones behind. The entry then
// lets through more than it should, never less; such stale articles are
// counted, and the indexer builds a fresh index when they grow too many.
//
// One connection per thread: the indexer writes through its own, each
// search takes one to read from the connections kept open for searches
// (ReaderPool; SQLite's WAL lets readers and the writer go on side by side).

#include "spoold/index/sqlitebounds.h"
#include "spoold/index/trigramtext.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace spoold::index {

// A file as it was when it was indexed.
struct FileState
{
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    qint64 indexedNs = 0; // when it was read

    bool sameFile(const FileState &other) const
    {
        return size == other.size && mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs &&
               inode == other.inode;
    }
};

class IndexDb
{
public:
    // Raised with the database's format; an index of another version is
    // made anew.
    static constexpr int kVersion = 3;

    // Opens the index at `path` to write, making it when missing. An index
    // that is not a database, is damaged (SQLite's quick check of its pages,
    // bounded in time), or was made by another version or
    // under another case folding is removed and made anew; `remade` then
    // says why (for the log). Null with `error` set when even a new one
    // cannot be made. The check for damage ends early once `stop` (may be
    // null) is set.
    static std::unique_ptr<IndexDb> openForWriting(const QByteArray &path, QString *remade,
                                                   QString *error,
                                                   const std::atomic_bool *stop = nullptr);
    // Removes the index at `path` with its journal files.
    static void removeFiles(const QByteArray &path);
    // Opens an existing index to read; null with `error` set when it cannot.
    static std::unique_ptr<IndexDb> openForReading(const QByteArray &path, QString *error);

    ~IndexDb();
    IndexDb(const IndexDb &) = delete;
    IndexDb &operator=(const IndexDb &) = delete;

    // Consecutive article numbers that share one entry of trigrams.
    static constexpr int kBucketNumbers = 16;

    static qint64 rowidOf(int groupId, int number) { return (qint64(groupId) << 32) | number; }
    static int bucketOf(int number) { return number / kBucketNumbers; }

    // The id of `group`, made on first use by a writer; -1 when a reader
    // does not know the group or on an error.
    int groupId(const QByteArray &group);

    // The state of every indexed article of the group.
    bool files(int groupId, std::map<int, FileState> *out, QString *error);

    bool begin(QString *error);
    bool commit(QString *error);
    // Ends the transaction without keeping any of its writes.
    void rollback();
    // Within begin()/commit(): adds `trigrams` (of articles of one bucket)
    // to the bucket's entry. FTS5 keeps what is added in memory until the
    // transaction ends, unless a write to another table comes between (its
    // statement's savepoint makes FTS5 write what it holds as a segment of
    // its own): add a transaction's trigrams after its other writes.
    bool addTrigrams(int groupId, int bucket, const Trigrams &trigrams, QString *error);
    // An article's signatures (see signature::ofText and ofHeader).
    struct Signatures
    {
        QByteArray text;
        QByteArray header;
    };
    enum class Signed
    {
        Text,
        Header
    };

    // Within begin()/commit(): notes the article as indexed in `state`
    // with its signatures; `always`: it is a candidate of every search (and
    // has none).
    bool record(int groupId, int number, const FileState &state, bool always,
                const Signatures &signatures, QString *error);
    // Within begin()/commit(): forgets the article (its file is gone).
    bool remove(int groupId, int number, QString *error);
    // From now on, this connection's statements give up (SQLITE_INTERRUPT)
    // once `deadline` has passed or `stop` (may be null) is set.
    void boundQueries(QDeadlineTimer deadline, const std::atomic_bool *stop);

    // The numbers first..last of the group whose buckets satisfy the FTS5
    // expression `match`, and those recorded as `always`, ascending.
    bool candidates(int groupId, int first, int last, const QByteArray &match,
                    std::vector<int> *out, QString *error);
    // Keeps of `numbers` (ascending) those whose signature of `which`
    // `admits` holds for, and those without one.
    bool keepCandidates(int groupId, Signed which,
                        const std::function<bool(const QByteArray &signature)> &admits,
                        std::vector<int> *numbers, QString *error);

    // Articles indexed, and entries indexed again or removed since the
    // index was made (their old trigrams stay behind), as committed.
    qint64 articleCount();
    qint64 staleCount();

    // Whether the last error means the file is damaged.
    bool damaged() const { return m_damaged; }

private:
    explicit IndexDb(sqlite3 *db) : m_db(db) {}
    bool exec(const char *sql, QString *error);
    bool createSchema(QString *error);
    QString lastError();
    // Adds `count` to the count of meta's `key`.
    bool addToCount(const char *key, qint64 count, QString *error);
    // The prepared statement of `sql` (a string literal), kept until the
    // connection closes; null when it does not prepare.
    sqlite3_stmt *cached(const char *sql);

    sqlite3 *m_db;
    std::map<const char *, sqlite3_stmt *> m_cache;
    bool m_damaged = false;
    // What the transaction changed of the counts, written as it commits:
    // counting the rows of the table would read all of it.
    struct Counts
    {
        qint64 articles = 0;
        qint64 stale = 0;
    };
    Counts m_counted;
    std::unique_ptr<ProgressBound> m_bound;
};

} // namespace spoold::index
