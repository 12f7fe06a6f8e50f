#include "spoold/index/spoolindexer.h"

#include "spoold/index/articlescreen.h"
#include "spoold/index/indexdb.h"
#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/store/spoolstore.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace spoold::index {

namespace {

// Files read per transaction: few enough that a search waits little for
// the writer, many enough that commits cost little.
constexpr size_t kFilesPerTransaction = 256;
// A file whose change time lies this close to when it was read may have
// changed again within the same clock tick: it is read again at the next
// comparison.
constexpr qint64 kRacyNs = 2'000'000'000;
constexpr int kProgressEveryMs = 5000;
// One insert into the index takes at most about this many distinct
// trigrams or bytes of text (a bucket's articles are split beyond), so that
// no single write holds the thread or its memory for long.
constexpr int kTrigramsPerInsert = 2 * ArticleScreen::kMaxDistinctTrigrams;
constexpr qsizetype kBytesPerInsert = 8 * 1024 * 1024;
// Buffers larger than this are given back after a transaction.
constexpr qsizetype kKeptBufferBytes = 1024 * 1024;
// The longest a search's query of the index may take; beyond it the search
// reads every article.
constexpr int kQueryMs = 3000;
constexpr std::uint32_t kGroupEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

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
bool readFile(int dirFd, int number, QByteArray *text, FileState *state)
{
    char name[16];
    *std::to_chars(name, name + sizeof name - 1, number).ptr = '\0';
    const FdGuard file(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *state = stateOf(st);
    state->indexedNs = nowNs();
    text->clear();
    if (st.st_size > store::SpoolStore::kMaxStoredSize)
        return true; // indexed by its size alone: always a candidate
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

} // namespace

SpoolIndexer::SpoolIndexer(const store::SpoolStore &store, log::ServerLog *log)
    : m_store(store), m_log(log), m_path(indexPath(store)),
      m_screen(std::make_unique<ArticleScreen>())
{
}

SpoolIndexer::~SpoolIndexer()
{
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
    qCInfo(lcIndex) << sentence;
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
    QString remade;
    m_db = IndexDb::openForWriting(m_path, &remade, error, &m_stop);
    if (!remade.isEmpty())
        log("the search index is made anew: " + remade.toUtf8(), log::LogEvent::IndexRemade,
            {{"reason", remade}});
    return m_db != nullptr;
}

void SpoolIndexer::start()
{
    m_thread = std::thread([this] { run(); });
}

void SpoolIndexer::watchGroups()
{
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
                    event->len ? store::SpoolStore::articleNumber(QByteArray(event->name)) : 0)
                state->second.dirty[number] = ++m_changes;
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
        if (state.watch == -1)
            watchGroup(name);
        if (state.watch >= 0)
            groups.push_back(name);
    }
    return groups;
}

bool SpoolIndexer::indexFiles(int groupId, const QByteArray &group, const std::vector<int> &numbers,
                              QString *error)
{
    const FdGuard dir(
        ::open(m_store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArray text;
    QByteArray bucketText;
    size_t i = 0;
    while (i < numbers.size() && !m_stop) {
        if (!m_db->begin(error))
            return false;
        const size_t end = std::min(numbers.size(), i + kFilesPerTransaction);
        // The articles of one bucket go in as one text: the tokenizer gives
        // each of their trigrams once. A zero byte between two articles keeps
        // the trigrams across the seam few.
        bool ok = true;
        while (ok && i < end && !m_stop) {
            const int bucket = IndexDb::bucketOf(numbers[i]);
            bucketText.clear();
            int bucketTrigrams = 0;
            for (; ok && i < numbers.size() && IndexDb::bucketOf(numbers[i]) == bucket && !m_stop;
                 ++i) {
                FileState state;
                if (dir.get() < 0 || !readFile(dir.get(), numbers[i], &text, &state)) {
                    ok = m_db->remove(groupId, numbers[i], error);
                    continue;
                }
                int distinct = 0;
                const bool indexable = m_screen->indexable(text, &distinct);
                if (indexable && !bucketText.isEmpty() &&
                    (bucketTrigrams + distinct > kTrigramsPerInsert ||
                     bucketText.size() + text.size() > kBytesPerInsert)) {
                    ok = m_db->addTrigrams(groupId, bucket, bucketText, error);
                    bucketText.clear();
                    bucketTrigrams = 0;
                }
                if (indexable) {
                    bucketText += text;
                    bucketText += '\0';
                    bucketTrigrams += distinct;
                }
                ok = ok && m_db->record(groupId, numbers[i], state, error) &&
                     m_db->markAlwaysCandidate(groupId, numbers[i], !indexable, error);
            }
            if (ok && !bucketText.isEmpty())
                ok = m_db->addTrigrams(groupId, bucket, bucketText, error);
        }
        if (!ok) {
            QString ignored;
            m_db->commit(&ignored);
            return false;
        }
        if (!m_db->commit(error))
            return false;
        giveBack(&text, &bucketText);
    }
    return !m_stop;
}

void SpoolIndexer::giveBack(QByteArray *text, QByteArray *bucketText)
{
    if (text->capacity() <= kKeptBufferBytes && bucketText->capacity() <= kKeptBufferBytes)
        return;
    *text = QByteArray();
    *bucketText = QByteArray();
    // The allocator keeps what large articles took unless asked.
    ::malloc_trim(0);
}

bool SpoolIndexer::compareGroup(const QByteArray &group, qint64 *done, qint64 total,
                                const Progress &progress, QString *error)
{
    std::map<int, std::uint64_t> dirtyBefore;
    int id = -1;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        GroupState &state = m_groups[group];
        dirtyBefore = state.dirty;
        id = state.id;
    }
    if (id < 0)
        id = m_db->groupId(group);
    if (id < 0) {
        *error = QStringLiteral("no id for the group");
        return false;
    }
    std::map<int, FileState> known;
    if (!m_db->files(id, &known, error))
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
    for (size_t start = 0; start < toRead.size(); start += kFilesPerTransaction) {
        const std::vector<int> part(
            toRead.begin() + qsizetype(start),
            toRead.begin() + qsizetype(std::min(toRead.size(), start + kFilesPerTransaction)));
        if (!indexFiles(id, group, part, error))
            return false;
        *done += qint64(part.size());
        takeEvents();
        if (progress && sinceProgress.elapsed() >= kProgressEveryMs) {
            progress(*done, total);
            sinceProgress.restart();
        }
    }
    if (!m_db->begin(error))
        return false;
    for (const int number : gone) {
        if (!m_db->remove(id, number, error)) {
            QString ignored;
            m_db->commit(&ignored);
            return false;
        }
    }
    if (!m_db->commit(error))
        return false;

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
        if (!indexFiles(id, group, numbers, error))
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
                group, done, 0,
                [this](qint64 read, qint64) {
                    log("indexing: " + QByteArray::number(read) + " articles read so far",
                        log::LogEvent::IndexProgress, {{"read", read}});
                },
                error)) {
            *error = QStringLiteral("%1 (%2)").arg(*error, QString::fromUtf8(group));
            return false;
        }
    }
    return indexDirty(error);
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
        if (!compareGroup(group, &done, total, progress, error))
            return false;
    }
    if (progress)
        progress(done, total);
    return true;
}

std::optional<std::vector<int>> SpoolIndexer::candidates(const QByteArray &group, int first,
                                                         int last, const PatternFilter &filter,
                                                         const std::atomic_bool *stop)
{
    if (!m_usable || !filter.filters() || first > last)
        return std::nullopt;
    // Whatever changed before this call is marked dirty before the index is
    // read, so that nothing falls between the two.
    takeEvents();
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
    const std::unique_ptr<IndexDb> reader = IndexDb::openForReading(m_path, &error);
    if (reader)
        reader->boundQueries(QDeadlineTimer(kQueryMs), stop);
    std::vector<int> matching;
    if (!reader || !reader->candidates(id, first, last, filter.expression(),
                                       store::SpoolStore::kMaxStoredSize, &matching, &error)) {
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
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return !m_busy; });
}

} // namespace spoold::index
