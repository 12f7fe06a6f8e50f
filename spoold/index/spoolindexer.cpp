#include "spoold/index/spoolindexer.h"

#include "spoold/index/articlescreen.h"
#include "spoold/index/indexdb.h"
#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/store/spoolstore.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace spoold::index {

namespace {

// Files read per transaction: few enough that a search waits little for
// the writer, many enough that commits cost little.
constexpr size_t kFilesPerTransaction = 1024;
// A comparison of a group's files (a build) commits less often: each
// commit writes a segment of FTS5's, and fewer segments need less merging.
// The group is searched whole until it is compared.
constexpr size_t kFilesPerBuildTransaction = 8 * kFilesPerTransaction;
// A thread of the tokenizing pool is worth it for this many articles.
constexpr size_t kArticlesPerThread = 32;
// A file whose change time lies this close to when it was read may have
// changed again within the same clock tick: it is read again at the next
// comparison.
constexpr qint64 kRacyNs = 2'000'000'000;
constexpr int kProgressEveryMs = 5000;
// Files compared and read between two looks at progress and inotify.
constexpr size_t kFilesPerProgress = 2 * kFilesPerBuildTransaction;
// A fresh index is built once the stale entries pass this share of the
// articles (and this count): the file then stays within about that much of
// the size of a fresh one.
constexpr qint64 kStalePercent = 15;
constexpr qint64 kMinStale = 64;
// The texts' signatures are read when the buckets let through less than
// (n-1)/n of a range: beyond that, what matches is about everything, and
// reading them would only add to the time. The headers' are always read (a
// header holds far fewer words than its text).
constexpr qint64 kSignedShare = 4;
// The fresh index while it is built, beside the one in use.
constexpr char kFreshSuffix[] = ".fresh";
// One insert into the index takes at most this many trigrams (a bucket's
// are split beyond), so that no single write holds the thread or its
// memory for long.
constexpr size_t kTrigramsPerInsert = 2 * ArticleScreen::kMaxDistinctTrigrams;
// Articles larger than this leave buffers that are given back after their
// transaction.
constexpr qint64 kKeptBufferBytes = 1024 * 1024;
// The longest a search's query of the index may take; beyond it the search
// reads every article.
constexpr int kQueryMs = 3000;
// IN_MODIFY marks a file at its first write, not only when the writer closes it, and IN_ATTRIB
// catches changes that touch only the inode. IN_ONLYDIR is no event: it makes adding the watch
// fail when the path is not a folder.
constexpr std::uint32_t kGroupEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;

// The seconds are widened to 64 bits before they are multiplied. For example 1 s and 500,000,000
// ns give 1,500,000,000.
qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Wall clock time, because the result is compared with the change times of files; a monotonic
// clock would have another zero point.
qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The time of indexing stays 0 here, since a bare stat says nothing of it; readFile fills it in.
FileState stateOf(const struct stat &st)
{
    return {qint64(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
            quint64(st.st_ino), 0};
}

// The article numbers of a group's folder.
std::vector<int> numbersIn(int dirFd)
{
    std::vector<int> numbers;
    const int copy = ::dup(dirFd);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return numbers;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (const int number = store::SpoolStore::articleNumber(QByteArray(entry->d_name)))
            numbers.push_back(number);
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Owns a descriptor and closes it at the end of the scope. A negative one, from a failed open, may
// be held and is left alone; a copy would close the same descriptor twice.
class FdGuard
{
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads a whole regular file; false when it is gone or not a regular file.
// A file over the size limit is not read: `text` is empty then.
bool readFile(int dirFd, int number, QByteArray *text, FileState *state)
{
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, number).ptr = '\0';
    const FdGuard file(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *state = stateOf(st);
    state->indexedNs = nowNs();
    text->clear();
    if (st.st_size > store::SpoolStore::kMaxStoredSize)
        return true;
    text->resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < text->size()) {
        const ssize_t got = ::read(file.get(), text->data() + done, size_t(text->size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    text->truncate(done);
    return true;
}

// An article file as the tokenizing threads leave it for the writer.
struct ReadArticle
{
    int number = 0;
    bool present = false; // a regular file: else it is forgotten
    bool always = false;  // not indexed: a candidate of every search
    FileState state;
    IndexDb::Signatures signatures;
};

// The articles of one bucket and the trigrams of their texts, in inserts
// of at most kTrigramsPerInsert.
struct ReadBucket
{
    int bucket = 0;
    std::vector<ReadArticle> articles;
    std::vector<Trigrams> inserts;
    bool done = false; // else the reading was stopped before it was whole
};

// `trigrams` in parts of at most kTrigramsPerInsert.
std::vector<Trigrams> insertsOf(Trigrams trigrams)
{
    std::vector<Trigrams> inserts;
    if (trigrams.size() <= kTrigramsPerInsert) {
        inserts.push_back(std::move(trigrams));
        return inserts;
    }
    for (size_t start = 0; start < trigrams.size(); start += kTrigramsPerInsert)
        inserts.emplace_back(trigrams.begin() + qsizetype(start),
                             trigrams.begin() +
                                 qsizetype(std::min(trigrams.size(), start + kTrigramsPerInsert)));
    return inserts;
}

// Reads and tokenizes the files of `numbers` (ascending) on `threads`
// threads, a bucket at a time; the writer only stores what they leave.
// Files over the size limit and binary ones (see ArticleScreen) are always
// candidates. `stop` is looked at after every article.
std::vector<ReadBucket> readBuckets(int dirFd, const std::vector<int> &numbers, int threads,
                                    const std::atomic_bool &stop)
{
    std::vector<ReadBucket> read;
    for (const int number : numbers) {
        if (read.empty() || read.back().bucket != IndexDb::bucketOf(number))
            read.push_back({IndexDb::bucketOf(number), {}, {}, false});
        read.back().articles.push_back({number, false, false, {}, {}});
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        TrigramCollector collector;
        ArticleScreen screen;
        QByteArray text;
        for (size_t i = next++; i < read.size() && !stop; i = next++) {
            bool stopped = false;
            for (ReadArticle &article : read[i].articles) {
                if (stop) {
                    stopped = true;
                    break;
                }
                article.present =
                    dirFd >= 0 && readFile(dirFd, article.number, &text, &article.state);
                if (!article.present)
                    continue;
                int distinct = 0;
                article.always = article.state.size > store::SpoolStore::kMaxStoredSize ||
                                 !screen.indexable(text, &distinct);
                if (article.always)
                    continue;
                collector.addArticle(text, &article.signatures.text, &article.signatures.header);
            }
            read[i].inserts = insertsOf(collector.take());
            read[i].done = !stopped;
        }
    };
    const size_t helpers =
        std::min(size_t(std::max(threads, 1)) - 1, numbers.size() / kArticlesPerThread);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread &thread : pool)
        thread.join();
    return read;
}

// Frees what was read; the allocator keeps what large articles took unless
// asked to give it back.
void giveBack(std::vector<ReadBucket> *read)
{
    const bool large = std::any_of(read->begin(), read->end(), [](const ReadBucket &bucket) {
        return std::any_of(
            bucket.articles.begin(), bucket.articles.end(),
            [](const ReadArticle &article) { return article.state.size > kKeptBufferBytes; });
    });
    std::vector<ReadBucket>().swap(*read);
    if (large)
        ::malloc_trim(0);
}

} // namespace

SpoolIndexer::SpoolIndexer(const store::SpoolStore &store, log::ServerLog *log)
    : m_store(store), m_log(log), m_path(indexPath(store))
{
}

SpoolIndexer::~SpoolIndexer()
{
    // The order matters: the thread polls and reads the inotify descriptor, so it must have ended
    // before the descriptor is closed. Joining takes at most the running transaction or poll, as
    // the flag is looked at between them. No other thread may still be in candidates().
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

QByteArray SpoolIndexer::indexPath(const store::SpoolStore &store)
{
    return store.nativeBase() + ".spoold/index.db";
}

void SpoolIndexer::log(const QByteArray &sentence, log::LogEvent event,
                       const QList<log::LogField> &fields)
{
    qCInfo(lcIndex).noquote() << sentence; // a sentence of its own, not a value
    if (m_log)
        m_log->write(event, fields);
}

void SpoolIndexer::giveUp(const QString &why)
{
    m_usable = false;
    log("the search index is not used: " + why.toUtf8() + "; searches read every article",
        log::LogEvent::IndexUnused, {{"error", why}});
    const std::lock_guard<std::mutex> lock(m_lock);
    m_busy = false;
    m_changed.notify_all();
}

bool SpoolIndexer::openIndex(QString *error)
{
    ::mkdir((m_store.nativeBase() + ".spoold").constData(), 0700);
    IndexDb::removeFiles(m_path + kFreshSuffix); // left by a build that was cut short
    QString remade;
    m_db = IndexDb::openForWriting(m_path, &remade, error, &m_stop);
    if (!remade.isEmpty())
        log("the search index is made anew: " + remade.toUtf8(), log::LogEvent::IndexRemade,
            {{"reason", remade}});
    return m_db != nullptr;
}

// To be called once at most: assigning to a std::thread that still runs ends the program.
void SpoolIndexer::start()
{
    m_thread = std::thread([this] { run(); });
}

void SpoolIndexer::watchGroups()
{
    // The folder of groups is watched before the groups are listed. A group made in between shows
    // up in the list, as an event, or in both, and watching it twice does no harm; in the other
    // order it could be missed.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0)
        m_groupsWatch =
            ::inotify_add_watch(m_inotify, (m_store.nativeBase() + "groups").constData(),
                                IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const QByteArray &group : m_store.groups())
        watchGroup(group);
}

void SpoolIndexer::watchGroup(const QByteArray &group)
{
    // The caller holds m_lock, which is not recursive, so it must not be taken here. Dirty marks
    // and the id of a known group are kept; only the comparison is asked for again. A watch of 0
    // or more is a live descriptor, -1 means it has to be set again, and -2 that the group is not
    // followed.
    GroupState &state = m_groups[group];
    state.compared = false;
    if (m_inotify < 0 || m_groupsWatch < 0) {
        state.watch = -2; // not followed: searched whole
        return;
    }
    const int watch =
        ::inotify_add_watch(m_inotify, m_store.groupDir(group).constData(), kGroupEvents);
    state.watch = watch >= 0 ? watch : -2;
    if (watch >= 0)
        m_watches[watch] = group;
    else
        qCWarning(lcIndex) << "cannot follow the changes of" << group << std::strerror(errno);
}

void SpoolIndexer::takeEvents()
{
    if (m_inotify < 0)
        return;
    const std::lock_guard<std::mutex> reading(m_eventsLock);
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0)
            return;
        const std::lock_guard<std::mutex> lock(m_lock);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: every group is compared anew.
                for (auto &[name, state] : m_groups)
                    state.compared = false;
                continue;
            }
            if (event->wd == m_groupsWatch) {
                const QByteArray name(event->len ? event->name : "");
                if (!(event->mask & IN_ISDIR) || !store::SpoolStore::isValidGroupName(name))
                    continue;
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    watchGroup(name);
                else
                    m_groups.erase(name);
                continue;
            }
            const auto watched = m_watches.find(event->wd);
            if (watched == m_watches.end())
                continue;
            const auto state = m_groups.find(watched->second);
            if (event->mask & IN_IGNORED) {
                m_watches.erase(watched);
                if (state != m_groups.end()) {
                    state->second.watch = -1; // watched again when compared
                    state->second.compared = false;
                }
                continue;
            }
            if (state == m_groups.end())
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                state->second.compared = false;
                continue;
            }
            if (const int number =
                    event->len ? store::SpoolStore::articleNumber(QByteArray(event->name)) : 0) {
                state->second.dirty[number] = ++m_changes;
                m_busy = true;
            }
        }
    }
}

std::vector<QByteArray> SpoolIndexer::groupsToCompare()
{
    std::vector<QByteArray> groups;
    const std::lock_guard<std::mutex> lock(m_lock);
    for (auto &[name, state] : m_groups) {
        if (state.compared || state.watch == -2)
            continue;
        // The new watch must stand before the files are listed. If it cannot be set, the watch
        // becomes -2 and the group is left out here and in later rounds.
        if (state.watch == -1)
            watchGroup(name);
        if (state.watch >= 0)
            groups.push_back(name);
    }
    return groups;
}

bool SpoolIndexer::indexFiles(IndexDb &db, int groupId, const QByteArray &group,
                              const std::vector<int> &numbers, size_t filesPerTransaction,
                              QString *error)
{
    const FdGuard dir(
        ::open(m_store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int threads = std::max(1, QThread::idealThreadCount());
    const auto readPart = [&](size_t start) {
        const std::vector<int> part(
            numbers.begin() + qsizetype(start),
            numbers.begin() + qsizetype(std::min(numbers.size(), start + filesPerTransaction)));
        return readBuckets(dir.get(), part, threads, m_stop);
    };
    m_wrote = m_wrote || !numbers.empty();
    // The pool reads and tokenizes the next transaction's files while this
    // thread writes the last one's.
    std::future<std::vector<ReadBucket>> reading =
        std::async(std::launch::async, readPart, size_t(0));
    for (size_t start = 0; start < numbers.size() && !m_stop; start += filesPerTransaction) {
        std::vector<ReadBucket> read = reading.get();
        if (start + filesPerTransaction < numbers.size())
            reading = std::async(std::launch::async, readPart, start + filesPerTransaction);
        if (!db.begin(error))
            return false;
        // The articles of one bucket go in as one entry: the trigrams they
        // share are stored once.
        // A bucket whose reading was stopped is left out, as are those
        // after it once the thread is told to stop.
        // The articles' rows come first and every trigram after them, so
        // that FTS5 writes the transaction's trigrams as one segment, not one
        // per bucket (see addTrigrams): a build is several times quicker.
        const auto whole = std::find_if(read.begin(), read.end(), [this](const ReadBucket &bucket) {
            return !bucket.done || m_stop;
        });
        bool ok = true;
        for (auto bucket = read.begin(); bucket != whole; ++bucket) {
            for (const ReadArticle &article : bucket->articles) {
                ok = ok && (article.present ? db.record(groupId, article.number, article.state,
                                                        article.always, article.signatures, error)
                                            : db.remove(groupId, article.number, error));
            }
        }
        for (auto bucket = read.begin(); bucket != whole; ++bucket) {
            for (const Trigrams &insert : bucket->inserts)
                ok = ok && db.addTrigrams(groupId, bucket->bucket, insert, error);
        }
        if (!ok) {
            // Nothing of a failed transaction stays: an article recorded
            // without its trigrams would be hidden from the searches.
            db.rollback();
            if (reading.valid())
                reading.wait();
            return false;
        }
        if (!db.commit(error)) {
            if (reading.valid())
                reading.wait();
            return false;
        }
        giveBack(&read);
    }
    if (reading.valid())
        reading.wait();
    return !m_stop;
}

bool SpoolIndexer::compareGroup(IndexDb &db, const QByteArray &group, qint64 *done, qint64 total,
                                const Progress &progress, QString *error, FreshGroup *fresh)
{
    std::map<int, std::uint64_t> dirtyBefore;
    int id = -1;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        GroupState &state = m_groups[group];
        dirtyBefore = state.dirty;
        if (!fresh)
            id = state.id;
    }
    if (id < 0)
        id = db.groupId(group);
    if (id < 0) {
        *error = QStringLiteral("no id for the group");
        return false;
    }
    std::map<int, FileState> known;
    if (!db.files(id, &known, error))
        return false;

    const FdGuard dir(
        ::open(m_store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<int> toRead;
    if (dir.get() >= 0) {
        for (const int number : numbersIn(dir.get())) {
            char name[16];
            *std::to_chars(name, name + sizeof name - 1, number).ptr = '\0';
            struct stat st;
            const auto entry = known.find(number);
            const bool present =
                fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            if (!present)
                continue; // forgotten below, if it was known
            const bool clean = entry != known.end() && entry->second.sameFile(stateOf(st)) &&
                               entry->second.ctimeNs + kRacyNs < entry->second.indexedNs;
            if (!clean)
                toRead.push_back(number);
            if (entry != known.end())
                known.erase(entry);
        }
    }
    // What is left of the known files is gone; what is read anew replaces
    // its entry.
    std::vector<int> gone;
    gone.reserve(known.size());
    for (const auto &[number, state] : known)
        gone.push_back(number);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (size_t start = 0; start < toRead.size(); start += kFilesPerProgress) {
        const std::vector<int> part(
            toRead.begin() + qsizetype(start),
            toRead.begin() + qsizetype(std::min(toRead.size(), start + kFilesPerProgress)));
        if (!indexFiles(db, id, group, part, kFilesPerBuildTransaction, error))
            return false;
        *done += qint64(part.size());
        takeEvents();
        if (progress && sinceProgress.elapsed() >= kProgressEveryMs) {
            progress(*done, total);
            sinceProgress.restart();
        }
    }
    m_wrote = m_wrote || !gone.empty();
    if (!db.begin(error))
        return false;
    for (const int number : gone) {
        if (!db.remove(id, number, error)) {
            QString ignored;
            db.commit(&ignored);
            return false;
        }
    }
    if (!db.commit(error))
        return false;
    if (fresh) {
        // A fresh index: the one in use and what is known of it stay as
        // they are until it takes its place.
        fresh->id = id;
        fresh->covered = std::move(dirtyBefore);
        return true;
    }

    const std::lock_guard<std::mutex> lock(m_lock);
    const auto state = m_groups.find(group);
    if (state == m_groups.end())
        return true;
    state->second.id = id;
    // Changes noted before the comparison began are in the index now.
    for (const auto &[number, change] : dirtyBefore) {
        const auto dirty = state->second.dirty.find(number);
        if (dirty != state->second.dirty.end() && dirty->second == change)
            state->second.dirty.erase(dirty);
    }
    state->second.compared = true;
    return true;
}

bool SpoolIndexer::indexDirty(QString *error)
{
    for (;;) {
        QByteArray group;
        int id = -1;
        std::vector<std::pair<int, std::uint64_t>> batch;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            for (auto &[name, state] : m_groups) {
                if (!state.compared || state.dirty.empty())
                    continue;
                group = name;
                id = state.id;
                for (const auto &entry : state.dirty) {
                    batch.push_back(entry);
                    if (batch.size() >= kFilesPerTransaction)
                        break;
                }
                break;
            }
        }
        if (batch.empty())
            return true;
        std::vector<int> numbers;
        numbers.reserve(batch.size());
        for (const auto &[number, change] : batch)
            numbers.push_back(number);
        if (!indexFiles(*m_db, id, group, numbers, kFilesPerTransaction, error))
            return false;
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto state = m_groups.find(group);
        if (state == m_groups.end())
            continue;
        for (const auto &[number, change] : batch) {
            const auto dirty = state->second.dirty.find(number);
            if (dirty != state->second.dirty.end() && dirty->second == change)
                state->second.dirty.erase(dirty);
        }
    }
}

bool SpoolIndexer::bringUpToDate(bool *comparedAny, qint64 *done, QString *error)
{
    takeEvents();
    const std::vector<QByteArray> groups = groupsToCompare();
    *comparedAny = !groups.empty();
    for (const QByteArray &group : groups) {
        if (m_stop)
            return false;
        if (!compareGroup(
                *m_db, group, done, 0,
                [this](qint64 read, qint64) {
                    log("indexing: " + QByteArray::number(read) + " articles read so far",
                        log::LogEvent::IndexProgress, {{"read", read}});
                },
                error)) {
            *error = QStringLiteral("%1 (%2)").arg(*error, QString::fromUtf8(group));
            return false;
        }
    }
    return indexDirty(error) && (*comparedAny || reclaimIfStale(error));
}

void SpoolIndexer::run()
{
    QString error;
    if (!openIndex(&error)) {
        giveUp(error);
        return;
    }
    watchGroups();
    m_usable = true;
    bool building = true;
    QElapsedTimer buildTime;
    buildTime.start();
    qint64 done = 0;
    int retryMs = 0;
    while (!m_stop) {
        if (const QString damage = takeRemakeRequest(); !damage.isEmpty()) {
            if (!remakeIndex(damage, &error)) {
                giveUp(error);
                return;
            }
            building = true;
            buildTime.restart();
            done = 0;
        }
        bool comparedAny = false;
        if (!bringUpToDate(&comparedAny, &done, &error)) {
            if (m_stop)
                return;
            if (!m_db) { // a fresh index took the old one's place, and cannot be opened
                giveUp(error);
                return;
            }
            if (m_db->damaged()) {
                requestRemake(error);
                continue;
            }
            // What could not be written stays dirty or not compared, and so
            // is read by every search, until a later attempt succeeds.
            building = true;
            if (!waitToRetry(error, &retryMs))
                return;
            continue;
        }
        retryMs = 0;
        if (building && !comparedAny) {
            building = false;
            const qint64 articles = m_db->articleCount();
            const QByteArray seconds =
                QByteArray::number(static_cast<double>(buildTime.elapsed()) / 1000.0, 'f', 1);
            log("the search index is current: " + QByteArray::number(articles) + " articles (" +
                    QByteArray::number(done) + " read in " + seconds + " s)",
                log::LogEvent::IndexCurrent,
                {{"articles", articles}, {"read", done}, {"seconds", seconds}});
        }
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            bool idle = !comparedAny;
            for (const auto &[name, state] : m_groups)
                idle = idle && (state.compared || state.watch == -2) && state.dirty.empty();
            m_busy = !idle;
            if (idle)
                m_changed.notify_all();
        }
        pollfd wait{m_inotify, POLLIN, 0};
        ::poll(&wait, m_inotify >= 0 ? 1 : 0, 200);
    }
}

bool SpoolIndexer::buildNow(const Progress &progress, QString *error)
{
    if (!openIndex(error))
        return false;
    qint64 total = 0;
    const QByteArrayList groups = m_store.groups();
    for (const QByteArray &group : groups) {
        const FdGuard dir(
            ::open(m_store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            total += qint64(numbersIn(dir.get()).size());
        const std::lock_guard<std::mutex> lock(m_lock);
        m_groups[group].watch = -2;
    }
    qint64 done = 0;
    for (const QByteArray &group : groups) {
        if (!compareGroup(*m_db, group, &done, total, progress, error))
            return false;
    }
    if (progress)
        progress(done, total);
    return true;
}

bool SpoolIndexer::reclaimIfStale(QString *error)
{
    // Counting the articles reads the table: only after writes.
    if (!std::exchange(m_wrote, false))
        return true;
    const qint64 stale = m_db->staleCount();
    const qint64 articles = m_db->articleCount();
    if (stale < kMinStale || stale * 100 < articles * kStalePercent)
        return true;
    // A fresh index beside the one in use, which serves searches until the
    // fresh one takes its place; a kill -9 meanwhile leaves the old one.
    const QByteArray freshPath = m_path + kFreshSuffix;
    IndexDb::removeFiles(freshPath);
    QString remade;
    std::unique_ptr<IndexDb> fresh = IndexDb::openForWriting(freshPath, &remade, error, &m_stop);
    if (!fresh)
        return false;
    QElapsedTimer clock;
    clock.start();
    std::map<QByteArray, FreshGroup> freshGroups;
    qint64 done = 0;
    for (const QByteArray &group : m_store.groups()) {
        FreshGroup &freshGroup = freshGroups[group];
        if (!compareGroup(*fresh, group, &done, 0, {}, error, &freshGroup) || m_stop) {
            fresh.reset();
            IndexDb::removeFiles(freshPath);
            return m_stop;
        }
        takeEvents();
    }
    fresh.reset(); // closed, its journal written back
    {
        const std::unique_lock<std::shared_mutex> swapping(m_fileLock);
        m_readers.clear();
        m_db.reset();
        const bool renamed = ::rename(freshPath.constData(), m_path.constData()) == 0;
        const QString why = QString::fromUtf8(std::strerror(errno));
        if (!renamed)
            IndexDb::removeFiles(freshPath);
        if (!openIndex(error))
            return false;
        if (!renamed) {
            *error = QStringLiteral("the fresh index cannot take the old one's place: %1").arg(why);
            return false;
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        for (auto &[name, state] : m_groups) {
            const auto freshGroup = freshGroups.find(name);
            // A group the fresh index does not hold is compared with it anew.
            if (freshGroup == freshGroups.end()) {
                state.id = -1;
                state.compared = false;
                continue;
            }
            state.id = freshGroup->second.id;
            // Changes noted before the group was read are in the fresh
            // index; later ones are read again into it.
            for (const auto &[number, change] : freshGroup->second.covered) {
                const auto dirty = state.dirty.find(number);
                if (dirty != state.dirty.end() && dirty->second == change)
                    state.dirty.erase(dirty);
            }
        }
    }
    const QByteArray seconds =
        QByteArray::number(static_cast<double>(clock.elapsed()) / 1000.0, 'f', 1);
    log("the search index is made afresh: " + QByteArray::number(stale) + " stale entries of " +
            QByteArray::number(articles) + " articles (" + QByteArray::number(done) + " read in " +
            seconds + " s)",
        log::LogEvent::IndexReclaimed,
        {{"stale", stale}, {"articles", articles}, {"read", done}, {"seconds", seconds}});
    return true;
}

std::optional<std::vector<int>> SpoolIndexer::candidates(const QByteArray &group, int first,
                                                         int last, const PatternFilter &filter,
                                                         streamformat::Scope scope,
                                                         const std::atomic_bool *stop)
{
    if (!m_usable || !filter.filters() || first > last)
        return std::nullopt;
    // Whatever changed before this call is marked dirty before the index is
    // read, so that nothing falls between the two.
    takeEvents();
    // The file and the groups' ids in it stay as they are until the query
    // is answered.
    const std::shared_lock<std::shared_mutex> reading(m_fileLock);
    std::vector<int> dirty;
    int id = -1;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto state = m_groups.find(group);
        if (state == m_groups.end() || !state->second.compared)
            return std::nullopt;
        id = state->second.id;
        for (auto it = state->second.dirty.lower_bound(first);
             it != state->second.dirty.end() && it->first <= last; ++it)
            dirty.push_back(it->first);
    }
    QString error;
    const ReaderPool::Reader reader = m_readers.take(&error);
    if (reader)
        reader->boundQueries(QDeadlineTimer(kQueryMs), stop);
    std::vector<int> matching;
    // What a pattern requires holds for the whole text and so for each of
    // its parts: the whole text's candidates hold those of the body and of
    // the header. Of these the signatures keep the articles themselves that
    // can match: the text's for the whole text and the body, the header's
    // for the header.
    const auto admits = [&filter](const QByteArray &signature) {
        return filter.admits(
            [&signature](std::uint32_t trigram) { return signature::mayHold(signature, trigram); });
    };
    const IndexDb::Signed which =
        scope == streamformat::Scope::HeaderOnly ? IndexDb::Signed::Header : IndexDb::Signed::Text;
    if (!reader || !reader->candidates(id, first, last, filter.expression(), &matching, &error) ||
        ((which == IndexDb::Signed::Header ||
          qint64(matching.size()) * kSignedShare <
              (qint64(last) - first + 1) * (kSignedShare - 1)) &&
         !reader->keepCandidates(id, which, admits, &matching, &error))) {
        qCWarning(lcIndex) << "the search index could not be read:" << error;
        if (reader && reader->damaged())
            requestRemake(error);
        return std::nullopt;
    }
    std::vector<int> result;
    result.reserve(matching.size() + dirty.size());
    std::set_union(matching.begin(), matching.end(), dirty.begin(), dirty.end(),
                   std::back_inserter(result));
    return result;
}

bool SpoolIndexer::waitUntilCurrent(int timeoutMs)
{
    takeEvents(); // what changed before the call counts
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return !m_busy; });
}

} // namespace spoold::index
