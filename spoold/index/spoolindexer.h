#pragma once

// Keeps the trigram index of a spool current and answers which articles a
// search must read.
//
// A thread of its own builds the index in the background: at start it
// compares every group's files with what the index recorded of them (size,
// times, inode) and reads the new and changed ones; afterwards it follows
// the group folders through inotify, so that files that appear, change or
// vanish behind the server's back (another writer, an expiry run, a
// restore) and the server's own imports are read again. Until a file is
// read again it is "dirty", and a dirty number is always a candidate; a
// group whose files have not all been compared yet (the first build, a lost
// inotify event) is searched whole. So the index never hides an article
// that a full walk would match, whatever moment the process was killed at.
//
// The index lives in <base>/.spoold/index.db. One that is missing, damaged
// (found when it is opened, or when a search or a write meets the damage)
// or of another version is made anew, with a log line; searches walk whole
// groups meanwhile. Writes that fail otherwise (a full disk) are tried
// again; binary articles are recorded as always candidates (ArticleScreen).

#include "spoold/index/patternfilter.h"
#include "spoold/index/readerpool.h"
#include "spoold/log/serverlog.h"
#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace spoold::store {
class SpoolStore;
} // namespace spoold::store

namespace spoold::index {

class IndexDb;

class SpoolIndexer
{
public:
    // Progress of a build: articles compared so far and in all.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // `log` may be null.
    SpoolIndexer(const store::SpoolStore &store, log::ServerLog *log);
    // Stops the thread; what it committed stays.
    ~SpoolIndexer();
    SpoolIndexer(const SpoolIndexer &) = delete;
    SpoolIndexer &operator=(const SpoolIndexer &) = delete;

    static QByteArray indexPath(const store::SpoolStore &store);

    // Starts the background thread.
    void start();
    // Compares and indexes every group in the calling thread, without
    // following changes afterwards (`corvane-spoold index`).
    bool buildNow(const Progress &progress, QString *error);

    // The numbers of first..last of `group` that may match `filter` in
    // `scope` (a search of the header asks the headers' table),
    // ascending; nothing (std::nullopt) when every number must be read: the
    // pattern cannot be filtered, the group is not indexed yet, or the index
    // cannot be used.
    // The query of the index gives up after a few seconds, or once `stop`
    // (may be null) is set. A query that finds the index damaged has it made
    // anew in the background.
    std::optional<std::vector<int>> candidates(const QByteArray &group, int first, int last,
                                               const PatternFilter &filter,
                                               streamformat::Scope scope,
                                               const std::atomic_bool *stop = nullptr);

    // Waits until every group is indexed and no file is dirty, at most
    // `timeoutMs`; for tests and benchmarks.
    bool waitUntilCurrent(int timeoutMs);

private:
    struct GroupState
    {
        int id = -1;
        int watch = -1;
        bool compared = false;              // every file compared with the index
        std::map<int, std::uint64_t> dirty; // number -> change counter
    };

    void run();
    // Compares the groups not compared yet and reads the dirty files;
    // `comparedAny` tells whether there were groups to compare.
    bool bringUpToDate(bool *comparedAny, qint64 *done, QString *error);
    bool openIndex(QString *error);
    // Recovery (indexrecovery.cpp): a damaged index is made anew by the
    // thread, which takes the request; failed writes are tried again after
    // a wait that grows with each failure.
    void requestRemake(const QString &damage);
    QString takeRemakeRequest();
    bool remakeIndex(const QString &why, QString *error);
    bool waitToRetry(const QString &why, int *retryMs);
    void watchGroups();
    void watchGroup(const QByteArray &group);
    // Reads what inotify has to say and marks what it names; any thread.
    void takeEvents();
    // A group as a fresh index holds it: its id there, and the changes
    // noted before it was read (so in it).
    struct FreshGroup
    {
        int id = -1;
        std::map<int, std::uint64_t> covered;
    };

    // Compares the group's files with what `db` recorded and reads what
    // changed. With `fresh` (a fresh index, not the one in use), the
    // group's state is left alone and what the swap needs is answered there.
    bool compareGroup(IndexDb &db, const QByteArray &group, qint64 *done, qint64 total,
                      const Progress &progress, QString *error, FreshGroup *fresh = nullptr);
    bool indexDirty(QString *error);
    bool indexFiles(IndexDb &db, int groupId, const QByteArray &group,
                    const std::vector<int> &numbers, size_t filesPerTransaction, QString *error);
    // Builds a fresh index and puts it in the place of the one in use when
    // the stale entries have grown too many.
    bool reclaimIfStale(QString *error);
    // Tells `sentence` to the debug output and `event` to the server's log.
    void log(const QByteArray &sentence, log::LogEvent event, const QList<log::LogField> &fields);
    void giveUp(const QString &why);
    std::vector<QByteArray> groupsToCompare();

    const store::SpoolStore &m_store;
    log::ServerLog *m_log;
    const QByteArray m_path;
    std::unique_ptr<IndexDb> m_db; // the writer's connection: only the indexer's thread
    // Held shared by a search while it reads the file, alone by the indexer
    // while a fresh file (or a new one, for a damaged file) takes the place
    // of the old one.
    std::shared_mutex m_fileLock;
    // The searches' connections; emptied under m_fileLock held alone.
    ReaderPool m_readers{m_path};
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    bool m_wrote = false; // since stale entries were last counted; the indexer's thread
    std::atomic_bool m_usable{false};

    std::mutex m_lock; // guards what follows
    std::condition_variable m_changed;
    std::map<QByteArray, GroupState> m_groups;
    std::map<int, QByteArray> m_watches;
    std::uint64_t m_changes = 0;
    bool m_busy = true;
    QString m_remakeReason; // a search found the index damaged

    std::mutex m_eventsLock; // one reader of the inotify descriptor at a time
    int m_inotify = -1;
    int m_groupsWatch = -1;
};

} // namespace spoold::index
