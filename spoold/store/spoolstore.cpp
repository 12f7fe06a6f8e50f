#include "spoold/store/spoolstore.h"

#include "spoold/log/logunits.h"
#include "spoold/store/articletext.h"
#include "spoold/store/regularfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace spoold::store {

namespace {

const QByteArray kTempPrefix = QByteArrayLiteral(".incoming-");

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Kind
{
    Other,
    File,
    Dir
};

// Kind of a directory entry, following symbolic links as the listing of a
// folder does.
Kind entryKind(int dirFd, const dirent *entry)
{
    if (entry->d_type == DT_REG)
        return Kind::File;
    if (entry->d_type == DT_DIR)
        return Kind::Dir;
    // Some file systems leave the type unknown, and a link needs its target looked up; only these
    // cost a stat call.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return Kind::Other;
    struct stat st;
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0)
        return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Dir : Kind::Other;
}

// A folder that cannot be opened yields no entries, the same as an empty one. The entries . and ..
// are passed on too, so callers have to filter by kind and name.
template <typename Fn> void forEachEntry(const QByteArray &path, Fn fn)
{
    DIR *dir = opendir(path.constData());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir))
        fn(QByteArray(entry->d_name), entryKind(dirfd(dir), entry));
    closedir(dir);
}

bool isDirectory(const QByteArray &path)
{
    struct stat st;
    return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDir(const QByteArray &path, QString *error)
{
    // An existing folder, or a link to one, is as good as a new one; a plain file of that name is
    // an error. One level is made per call, so parents have to come first.
    if (mkdir(path.constData(), 0755) == 0 || (errno == EEXIST && isDirectory(path)))
        return true;
    if (error)
        *error = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(path), errnoText());
    return false;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

SpoolStore::SpoolStore(const QString &baseDir)
{
    m_basePath = QDir::cleanPath(QDir(baseDir).absolutePath());
    // cleanPath() drops a trailing slash except for the root, which must not get a second one.
    if (!m_basePath.endsWith(QLatin1Char('/')))
        m_basePath += QLatin1Char('/');
    m_nativeBase = QFile::encodeName(m_basePath);
    // The scan does not run here but when the history is first needed and its file cannot be read.
    // It creates .spoold first because the rebuilt history is written there. An empty group
    // answers 1 to 0, so its loop does not run.
    m_history = std::make_unique<MessageIdHistory>(
        m_nativeBase + ".spoold/history", [this](const auto &found) {
            ::mkdir((m_nativeBase + ".spoold").constData(), 0755);
            for (const QByteArray &group : groups()) {
                const GroupStats range = stats(group);
                for (int number = range.min; number <= range.max && number > 0; ++number) {
                    const QByteArray id = messageIdOf(group, number);
                    if (!id.isEmpty())
                        found(id);
                }
            }
        });
}

mode_t SpoolStore::umaskedFileMode()
{
    // Linux tells the umask without changing it; elsewhere it is set and put
    // back at once, while the server has no other thread that makes files.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            bool ok = false;
            const uint mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return mode_t(0666 & ~mask);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

SpoolStore::~SpoolStore()
{
    if (m_baseFd >= 0)
        ::close(m_baseFd);
}

int SpoolStore::baseFd() const
{
    const std::lock_guard lock(m_baseLock);
    if (m_baseFd < 0)
        m_baseFd = ::open(m_nativeBase.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_baseFd;
}

bool SpoolStore::staysInBase(const QByteArray &relative) const
{
    const int base = baseFd();
    return base >= 0 && staysBeneath(base, relative.constData());
}

int SpoolStore::articleNumber(const QByteArray &name)
{
    // Ten digits always fit the qint64 below, and INT_MAX has ten. So 2147483647 is accepted,
    // while 2147483648, 007 and 12a give 0.
    if (name.isEmpty() || name.size() > 10 || name.at(0) < '1' || name.at(0) > '9')
        return 0;
    qint64 value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX ? int(value) : 0;
}

bool SpoolStore::isBaseDirectory(const QString &dir)
{
    return isDirectory(QFile::encodeName(dir) + "/groups");
}

bool SpoolStore::prepare(QString *error)
{
    for (const char *sub :
         {"groups", "groups/news.out", "mails", "mails/mail.out", "logs", "server"}) {
        if (!makeDir(m_nativeBase + sub, error))
            return false;
    }
    if (!makeDir(groupDir(kLocalGroup), error))
        return false;
    forEachEntry(m_nativeBase + "groups", [&](const QByteArray &name, Kind kind) {
        if (kind == Kind::Dir && isValidGroupName(name) && !staysInBase("groups/" + name))
            qCWarning(lcStore) << "not serving the group" << name
                               << "whose folder leads outside the base directory";
    });
    QByteArrayList folders = groups();
    folders << "news.out";
    for (const QByteArray &group : folders) {
        const QByteArray dir = groupDir(group);
        forEachEntry(dir, [&](const QByteArray &name, Kind kind) {
            if (kind == Kind::File && name.startsWith(kTempPrefix)) {
                qCInfo(lcStore) << "removing the leftover of an interrupted write in" << dir;
                ::unlink((dir + '/' + name).constData());
            }
        });
    }
    coverUnmarkedArticles(groups());
    markHighestNumbers(groups());
    return true;
}

void SpoolStore::markHighestNumbers(const QByteArrayList &groups) const
{
    bool raised = false;
    for (const QByteArray &group : groups) {
        const int top = stats(group).max;
        if (top > highWater(group)) {
            keepHighWater(group, top, true);
            raised = true;
        }
    }
    if (raised)
        syncHighWater();
}

void SpoolStore::coverUnmarkedArticles(const QByteArrayList &groups)
{
    // Without a history there is nothing to catch up: it is made from the
    // whole spool when first needed.
    struct stat history;
    if (::stat((m_nativeBase + ".spoold/history").constData(), &history) != 0)
        return;
    QByteArrayList ids;
    std::map<QByteArray, int> marks;
    for (const QByteArray &group : groups) {
        const int mark = highWater(group);
        QList<int> unmarked;
        forEachEntry(groupDir(group), [&](const QByteArray &name, Kind kind) {
            const int number = kind == Kind::File ? articleNumber(name) : 0;
            if (number > mark)
                unmarked << number;
        });
        for (const int number : unmarked) {
            const QByteArray id = messageIdOf(group, number);
            if (!id.isEmpty())
                ids << id;
        }
        if (!unmarked.isEmpty())
            marks[group] = *std::max_element(unmarked.cbegin(), unmarked.cend());
    }
    if (marks.empty())
        return;
    qCInfo(lcStore) << "adding the Message-IDs of" << ids.size()
                    << "articles above the high-water marks to the history";
    m_history->cover(ids);
    for (const auto &[group, number] : marks)
        keepHighWater(group, number, true);
    syncHighWater();
}

QByteArray SpoolStore::messageIdOf(const QByteArray &group, int number) const
{
    QByteArray text;
    if (readArticle(group, number, &text) != ReadResult::Ok)
        return {};
    return headerField(splitArticle(text).header, "Message-ID").trimmed();
}

QByteArray SpoolStore::groupDir(const QByteArray &group) const
{
    return m_nativeBase + "groups/" + group;
}

bool SpoolStore::isValidGroupName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > NAME_MAX || name.startsWith('.'))
        return false;
    if (name.contains('/') || name.contains('\0') || name.contains('\n') || name.contains('\r'))
        return false;
    return name.compare("news.out", Qt::CaseInsensitive) != 0;
}

QByteArrayList SpoolStore::groups() const
{
    QByteArrayList names;
    forEachEntry(m_nativeBase + "groups", [&](const QByteArray &name, Kind kind) {
        if (kind == Kind::Dir && isValidGroupName(name) && staysInBase("groups/" + name))
            names << name;
    });
    std::sort(names.begin(), names.end());
    return names;
}

bool SpoolStore::hasGroup(const QByteArray &group) const
{
    return isValidGroupName(group) && isDirectory(groupDir(group)) &&
           staysInBase("groups/" + group);
}

SpoolStore::GroupStats SpoolStore::stats(const QByteArray &group) const
{
    GroupStats stats;
    if (!hasGroup(group))
        return stats;
    // A folder whose entries change gets a new modification time, so the
    // last count holds while the time is the one it was taken at. A time
    // that lay within kSameTickNs of the count may hide a later change in
    // the same clock tick: such a count is not kept.
    struct stat folder;
    const bool haveFolder = ::stat(groupDir(group).constData(), &folder) == 0;
    const qint64 folderNs = qint64(folder.st_mtim.tv_sec) * 1'000'000'000 + folder.st_mtim.tv_nsec;
    {
        const std::lock_guard<std::mutex> lock(m_statsLock);
        const auto memo = m_statsMemo.find(group);
        if (haveFolder && memo != m_statsMemo.end() && memo->second.folderNs == folderNs)
            return memo->second.stats;
    }
    const qint64 countedNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    int low = INT_MAX;
    forEachEntry(groupDir(group), [&](const QByteArray &name, Kind kind) {
        const int number = kind == Kind::File ? articleNumber(name) : 0;
        if (number > 0) {
            ++stats.count;
            low = std::min(low, number);
            stats.max = std::max(stats.max, number);
        }
    });
    if (stats.count > 0)
        stats.min = low;
    if (haveFolder && folderNs + kSameTickNs < countedNs) {
        const std::lock_guard<std::mutex> lock(m_statsLock);
        m_statsMemo[group] = {folderNs, stats};
    }
    return stats;
}

int SpoolStore::openArticle(const QByteArray &group, int number) const
{
    const int base = baseFd();
    if (number <= 0 || !isValidGroupName(group) || base < 0)
        return -1;
    return openRegularBeneath(base,
                              ("groups/" + group + '/' + QByteArray::number(number)).constData());
}

std::vector<int> SpoolStore::articleNumbers(const QByteArray &group) const
{
    std::vector<int> numbers;
    if (!hasGroup(group))
        return numbers;
    forEachEntry(groupDir(group), [&](const QByteArray &name, Kind kind) {
        const int number = kind == Kind::File ? articleNumber(name) : 0;
        if (number > 0)
            numbers.push_back(number);
    });
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

SpoolStore::ReadResult SpoolStore::readArticle(const QByteArray &group, int number,
                                               QByteArray *text) const
{
    text->clear();
    const int fd = openArticle(group, number);
    if (fd < 0)
        return ReadResult::Missing;
    struct stat st;
    ReadResult result = ReadResult::Missing;
    if (fstat(fd, &st) == 0) {
        if (st.st_size > kMaxStoredSize) {
            qCWarning(lcStore) << "article" << number << "in" << group << "exceeds the size limit";
            result = ReadResult::TooLarge;
        } else {
            text->resize(qsizetype(st.st_size));
            qsizetype done = 0;
            while (done < text->size()) {
                const ssize_t n = ::read(fd, text->data() + done, size_t(text->size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += n;
            }
            text->truncate(done); // a file that shrank while being read
            result = ReadResult::Ok;
        }
    }
    ::close(fd);
    return result;
}

QByteArray SpoolStore::writeTemp(const QByteArray &dir, const QByteArray &text, bool sync,
                                 QString *error) const
{
    QByteArray path = dir + '/' + kTempPrefix + "XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot create a file in %1: %2")
                     .arg(QFile::decodeName(dir), errnoText());
        return {};
    }
    bool ok = writeAll(fd, text) && (!sync || fdatasync(fd) == 0);
    if (!ok)
        *error = QStringLiteral("cannot write to %1: %2").arg(QFile::decodeName(dir), errnoText());
    // mkostemp makes the file 0600; it gets the mode every other file of
    // the server gets, the one the umask leaves of 0666.
    fchmod(fd, m_fileMode);
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = QStringLiteral("cannot write to %1: %2").arg(QFile::decodeName(dir), errnoText());
    }
    if (!ok) {
        ::unlink(path.constData());
        return {};
    }
    return path;
}

namespace {

QByteArray highWaterDir(const QByteArray &nativeBase)
{
    return nativeBase + ".spoold/high-water";
}

} // namespace

int SpoolStore::highWater(const QByteArray &group) const
{
    QFile file;
    if (!openRegular(file, highWaterDir(m_nativeBase) + '/' + group))
        return 0;
    bool ok = false;
    const int number = file.read(16).trimmed().toInt(&ok);
    return ok && number > 0 ? number : 0;
}

// Writes the number as given, even a lower one, so callers have to compare with highWater() first.
void SpoolStore::keepHighWater(const QByteArray &group, int number, bool sync) const
{
    // Written whole and renamed into place, so that a reader never sees half
    // a number; a mark that is lost in a crash is taken from the folder again.
    const QByteArray dir = highWaterDir(m_nativeBase);
    if (::mkdir((m_nativeBase + ".spoold").constData(), 0755) != 0 && errno != EEXIST)
        return;
    if (::mkdir(dir.constData(), 0755) != 0 && errno != EEXIST)
        return;
    QString error;
    const QByteArray temp = writeTemp(dir, QByteArray::number(number) + '\n', sync, &error);
    if (temp.isEmpty())
        return;
    if (::rename(temp.constData(), (dir + '/' + group).constData()) != 0)
        ::unlink(temp.constData());
}

bool SpoolStore::syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void SpoolStore::syncHighWater() const
{
    // One flush covers the renames of all marks written before it, so it is enough to call this
    // once after the last group.
    syncFolder(highWaterDir(m_nativeBase));
}

SpoolStore::LinkResult SpoolStore::storeAs(const QByteArray &dir, const QByteArray &tempPath,
                                           int number, QString *error) const
{
    // Neither replaces an existing article, as a plain rename() would. The
    // rename is one change of the folder instead of two (link and unlink),
    // and the article's inode does not change after it appears (unlinking
    // the temporary name would change its ctime, and the search index
    // would find it changed and read it again).
    const QByteArray target = dir + '/' + QByteArray::number(number);
    if (::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return LinkResult::Stored;
    // A file system without the flag: a link, then the temporary name goes.
    if ((errno == EINVAL || errno == ENOSYS) &&
        ::link(tempPath.constData(), target.constData()) == 0) {
        ::unlink(tempPath.constData());
        return LinkResult::Stored;
    }
    if (errno == EEXIST) {
        *error = QStringLiteral("article %1 exists already").arg(QFile::decodeName(target));
        return LinkResult::Exists;
    }
    *error = QStringLiteral("cannot store %1: %2").arg(QFile::decodeName(target), errnoText());
    return LinkResult::Failed;
}

SpoolStore::GroupWrites &SpoolStore::writesOf(const QByteArray &group)
{
    std::lock_guard lock(m_groupsLock);
    // The lock covers just the lookup. The reference stays good after it, since the object is held
    // by pointer and does not move when the map grows.
    std::unique_ptr<GroupWrites> &writes = m_writes[group];
    if (!writes)
        writes = std::make_unique<GroupWrites>();
    return *writes;
}

int SpoolStore::linkNext(const QByteArray &group, const QByteArray &tempPath, QString *error)
{
    GroupWrites &writes = writesOf(group);
    std::lock_guard lock(writes.lock);
    // Someone else may drop a file into the group meanwhile; read the folder
    // again then and take the next free number.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (writes.next == 0) {
            const int max = std::max(stats(group).max, highWater(group));
            if (max == INT_MAX) {
                *error = QStringLiteral("the group has no free article number");
                return 0;
            }
            writes.next = max + 1;
        }
        const LinkResult result = storeAs(groupDir(group), tempPath, writes.next, error);
        if (result == LinkResult::Stored) {
            const int number = writes.next;
            writes.next = number == INT_MAX ? 0 : number + 1;
            return number;
        }
        if (result != LinkResult::Exists)
            return 0;
        const int taken = std::exchange(writes.next, 0);
        if (std::max(stats(group).max, highWater(group)) < taken && taken < INT_MAX) {
            // Not an article that the folder holds: a folder, a dangling
            // link or a named pipe under the number. Passed over, or it
            // would refuse every article of the group.
            qCWarning(lcStore) << "passing over" << taken << "in" << group
                               << "which is taken by something that is not an article";
            writes.next = taken + 1;
        }
    }
    return 0;
}

int SpoolStore::appendArticle(const QByteArray &group, const QByteArray &text, bool sync,
                              QString *error)
{
    const QByteArray temp = writeCopy(group, text, sync, error);
    if (temp.isEmpty())
        return 0;
    const Stored stored = commit({{group, temp, {}}}, sync).value(0);
    if (stored.number == 0)
        *error = stored.error;
    return stored.number;
}

bool SpoolStore::writeArticle(const QByteArray &group, int number, const QByteArray &text,
                              QString *error)
{
    if (number <= 0 || text.size() > kMaxStoredSize || !hasGroup(group)) {
        *error = QStringLiteral("invalid group, number or article size");
        return false;
    }
    const QByteArray dir = groupDir(group);
    const QByteArray temp = writeTemp(dir, text, false, error);
    if (temp.isEmpty())
        return false;
    bool ok = false;
    {
        std::lock_guard commit(m_commitLock); // the mark only ever rises
        GroupWrites &writes = writesOf(group);
        std::lock_guard lock(writes.lock);
        ok = storeAs(dir, temp, number, error) == LinkResult::Stored;
        if (ok && number > highWater(group))
            keepHighWater(group, number);
    }
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

QByteArray SpoolStore::writeCopy(const QByteArray &group, const QByteArray &text, bool sync,
                                 QString *error) const
{
    if (text.size() > kMaxStoredSize) {
        *error = QStringLiteral("the article exceeds the size limit");
        return {};
    }
    if (!hasGroup(group)) {
        *error = QStringLiteral("no such group");
        return {};
    }
    return writeTemp(groupDir(group), text, sync, error);
}

QList<SpoolStore::Stored> SpoolStore::commit(const std::vector<Copy> &copies, bool toDisk)
{
    std::lock_guard lock(m_commitLock);
    QList<Stored> results;
    results.reserve(qsizetype(copies.size()));
    for (const Copy &copy : copies) {
        Stored stored{copy.group, 0, {}};
        stored.number = linkNext(copy.group, copy.tempPath, &stored.error);
        if (stored.number == 0)
            ::unlink(copy.tempPath.constData());
        results << stored;
    }
    const bool foldersSynced = !toDisk || syncGroupFolders(results);
    keepIds(copies, results, toDisk);
    raiseMarks(results, toDisk);
    if (!foldersSynced) {
        // The links may not survive a power loss, so they do not count as stored.
        for (Stored &stored : results) {
            if (stored.number > 0)
                stored.error = QStringLiteral("cannot flush the folder of %1")
                                   .arg(QString::fromUtf8(stored.group));
            stored.number = 0;
        }
    }
    return results;
}

bool SpoolStore::syncGroupFolders(const QList<Stored> &results) const
{
    QSet<QByteArray> groups;
    for (const Stored &stored : results) {
        if (stored.number > 0)
            groups.insert(stored.group);
    }
    bool ok = true;
    for (const QByteArray &group : groups)
        ok = syncFolder(groupDir(group)) && ok;
    return ok;
}

void SpoolStore::keepIds(const std::vector<Copy> &copies, const QList<Stored> &results, bool toDisk)
{
    // The history covers every linked article, even one whose folder could
    // not be flushed: it is there, and importing it again must not copy it.
    QSet<QByteArray> linked;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results.at(i).number > 0)
            linked.insert(copies[size_t(i)].messageId);
    }
    QByteArrayList kept;
    QSet<QByteArray> seen;
    for (const Copy &copy : copies) {
        if (copy.messageId.isEmpty() || seen.contains(copy.messageId))
            continue;
        seen.insert(copy.messageId);
        if (linked.contains(copy.messageId))
            kept << copy.messageId;
        else
            history().release(copy.messageId);
    }
    history().keep(kept, toDisk);
}

void SpoolStore::raiseMarks(const QList<Stored> &results, bool toDisk) const
{
    std::map<QByteArray, int> highest;
    for (const Stored &stored : results) {
        if (stored.number > 0) {
            int &top = highest[stored.group];
            top = std::max(top, stored.number);
        }
    }
    for (const auto &[group, top] : highest) {
        if (top > highWater(group))
            keepHighWater(group, top, toDisk);
    }
    if (toDisk && !highest.empty())
        syncHighWater();
}

} // namespace spoold::store
