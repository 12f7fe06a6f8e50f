#pragma once

// The spool on disk: a base directory with groups/<group>/<number> article
// files, the outgoing queues, mailboxes, logs and configuration folders.
// Paths are handled as bytes (POSIX calls), so group names with 8-bit bytes
// work whatever the locale. Reading is safe from any thread; writes are
// serialised inside the store.

#include "spoold/store/messageidhistory.h"
#include "spoold/store/readresults.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <QList>

#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace spoold::store {

class SpoolStore
{
public:
    // Articles larger than this, as a client sends them, are not imported.
    static constexpr qint64 kMaxArticleSize = 8 * 1024 * 1024;
    // Stored articles carry the server's info header on top; files larger
    // than this are neither stored nor served.
    static constexpr qint64 kMaxStoredSize = kMaxArticleSize + 1024;
    // The local group that always exists.
    static constexpr char kLocalGroup[] = "internal.misc";

    // `baseDir` is made absolute; it need not exist yet.
    explicit SpoolStore(const QString &baseDir);
    ~SpoolStore();
    SpoolStore(const SpoolStore &) = delete;
    SpoolStore &operator=(const SpoolStore &) = delete;

    // The number an article file's name stands for: a canonical positive
    // decimal number that fits an int (no sign, no leading zero); else 0.
    static int articleNumber(const QByteArray &name);

    // True when `dir` holds a spool: a "groups" folder.
    static bool isBaseDirectory(const QString &dir);
    // Creates the folders the server writes to (logs, the queues, the local
    // group) and removes temporary files that an interrupted write left.
    // Articles above a group's high-water mark were linked by a batch that a
    // crash interrupted (or put there by hand): their Message-IDs are added
    // to the history and the mark raised over them.
    bool prepare(QString *error);

    // The base directory with a trailing "/".
    QString basePath() const { return m_basePath; }
    QByteArray nativeBase() const { return m_nativeBase; }
    // The Message-IDs of the stored articles (.spoold/history of the base
    // directory, made from the spool when missing).
    MessageIdHistory &history() { return *m_history; }
    QByteArray groupDir(const QByteArray &group) const;

    // A name that stays inside groups/: not empty, no "/", no NUL, no line
    // break, no leading "." (which also rules out "." and ".."), not the
    // outgoing queue.
    static bool isValidGroupName(const QByteArray &name);
    // The newsgroups, sorted by name (bytewise). A group folder that leads
    // outside the base directory (a symbolic link to elsewhere) is no group:
    // it is neither listed, read nor written.
    QByteArrayList groups() const;
    bool hasGroup(const QByteArray &group) const;
    // The regular file of an article inside the base, opened for reading
    // without waiting; -1 when there is none (an article file that is not
    // regular or leads outside the base counts as none).
    int openArticle(const QByteArray &group, int number) const;

    using GroupStats = spoold::store::GroupStats;
    GroupStats stats(const QByteArray &group) const;
    // The numbers of the group's article files, ascending.
    std::vector<int> articleNumbers(const QByteArray &group) const;

    using ReadResult = spoold::store::ReadResult;
    ReadResult readArticle(const QByteArray &group, int number, QByteArray *text) const;

    // Stores `text` as the group's next article, a batch of one (see
    // commit()): written to a temporary file first and then linked under its
    // number, so a crash never leaves part of an article under a number; with
    // `sync` it is on disk when this returns. Returns the number, or 0 with
    // `error` set.
    int appendArticle(const QByteArray &group, const QByteArray &text, bool sync, QString *error);
    // Stores `text` under `number` the same way; fails if the number is taken.
    bool writeArticle(const QByteArray &group, int number, const QByteArray &text, QString *error);

    // Articles are stored in two steps (ArticleBatch does both for many at
    // once): each copy is written to a hidden temporary file of its group's
    // folder, and then the copies are linked under their numbers together.
    struct Copy
    {
        QByteArray group;
        QByteArray tempPath;
        QByteArray messageId; // claimed in the history by the caller; empty for none
    };
    struct Stored
    {
        QByteArray group;
        int number = 0; // 0: not stored, see error
        QString error;
    };
    // Writes `text` as a copy for `group` to a hidden temporary file of the
    // group's folder, flushed to disk with `sync`; its path, or empty with
    // `error` set.
    QByteArray writeCopy(const QByteArray &group, const QByteArray &text, bool sync,
                         QString *error) const;
    // Links each copy under its group's next number and removes its
    // temporary file, then flushes the group folders, keeps the Message-IDs
    // of the copies linked in the history (releasing the others) and last
    // raises the high-water marks, each step flushed before the next with
    // `toDisk` (the copies' files must be on disk by then). A copy whose
    // folder could not be flushed does not count as stored. The results
    // come in the order of `copies`.
    QList<Stored> commit(const std::vector<Copy> &copies, bool toDisk);

private:
    enum class LinkResult
    {
        Stored,
        Exists,
        Failed
    };
    // Puts the temporary file at `tempPath` in place as article `number` of
    // `dir`; Stored: its temporary name is gone, else it stays.
    LinkResult storeAs(const QByteArray &dir, const QByteArray &tempPath, int number,
                       QString *error) const;
    QByteArray writeTemp(const QByteArray &dir, const QByteArray &text, bool sync,
                         QString *error) const;

    // What numbering a group needs, held while an article is linked in.
    struct GroupWrites
    {
        std::mutex lock;
        int next = 0; // 0: not known, read the folder
    };
    GroupWrites &writesOf(const QByteArray &group);
    // Links `tempPath` under the group's next number, which is kept, and the
    // group's folder read again only when that number turns out to be taken;
    // writes to different groups do not wait for each other. 0 with `error`
    // when it cannot.
    int linkNext(const QByteArray &group, const QByteArray &tempPath, QString *error);
    QByteArray messageIdOf(const QByteArray &group, int number) const;
    // Adds the Message-IDs of the articles above each group's high-water mark
    // to the history (the batch that linked them was cut short), then raises
    // the marks over them.
    void coverUnmarkedArticles(const QByteArrayList &groups);
    // Raises each group's mark to the highest number in its folder, so that
    // a group that never had an import (a demo or a restored spool) never
    // gives out the number of a top article deleted later.
    void markHighestNumbers(const QByteArrayList &groups) const;
    // fsync of a folder, so that the names linked or renamed into it last.
    static bool syncFolder(const QByteArray &dir);
    // The steps of commit() after linking, in this order.
    bool syncGroupFolders(const QList<Stored> &results) const;
    void keepIds(const std::vector<Copy> &copies, const QList<Stored> &results, bool toDisk);
    void raiseMarks(const QList<Stored> &results, bool toDisk) const;

    // The highest number each group has given out, kept across restarts in
    // .spoold/high-water/<group> of the base directory: a number is never
    // given twice, even after its article was deleted.
    int highWater(const QByteArray &group) const;
    // With `sync` the mark is on disk once its folder is flushed (syncHighWater).
    void keepHighWater(const QByteArray &group, int number, bool sync = false) const;
    void syncHighWater() const;

    // The last count of each group's folder, kept with the folder's
    // modification time (stats()).
    static constexpr qint64 kSameTickNs = 2'000'000'000;
    struct StatsMemo
    {
        qint64 folderNs = 0;
        GroupStats stats;
    };
    mutable std::mutex m_statsLock;
    mutable std::map<QByteArray, StatsMemo> m_statsMemo;

    // The base directory, opened when first needed (it may not exist yet
    // when the store is made); paths below it are resolved beneath it.
    int baseFd() const;
    // Whether `relative` (to the base) stays inside the base.
    bool staysInBase(const QByteArray &relative) const;

    QString m_basePath;
    QByteArray m_nativeBase; // with trailing "/"
    // The mode new files get: 0666 less the umask, taken when the store is made.
    static mode_t umaskedFileMode();
    const mode_t m_fileMode = umaskedFileMode();
    mutable std::mutex m_baseLock;
    mutable int m_baseFd = -1;
    std::unique_ptr<MessageIdHistory> m_history;
    std::mutex m_groupsLock; // guards m_writes, not the groups in it
    std::map<QByteArray, std::unique_ptr<GroupWrites>> m_writes;
    // Copies are committed one batch at a time: each keeps its IDs in the
    // history before its marks, so every article at or below a mark is in the
    // history.
    std::mutex m_commitLock;
};

} // namespace spoold::store
