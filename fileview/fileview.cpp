#include "fileview/fileview.h"

#include "platform/filelist.h"
#include "platform/textfile.h"
#include "text/hugepages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileview {

namespace {

// Files are read in pieces of this size, so that the search for a NUL stops
// early in a large binary file and finds each piece still in the cache.
constexpr qint64 ReadPiece = qint64(1) << 20;
// A file that grew after its size was taken is read on through a piece of
// this size, so that reaching its end does not grow the buffer.
constexpr qint64 GrowPiece = qint64(16) << 10;

using platform::FileError;

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw FileError(QStringLiteral("%1 \"%2\": %3")
                        .arg(what, platform::readableFileName(path), reason)
                        .toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Upper-cases the ASCII letters only, as labels are compared.
QString asciiUpper(const QString &text)
{
    QString upper = text;
    for (QChar &c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

QStringList folderNames(const QString &parent)
{
    // Names as bytes, so that a folder whose name is not UTF-8 is listed and
    // found again; a folder that cannot be read has none.
    QStringList names;
    try {
        names = platform::listFolderNames(parent);
    } catch (const FileError &) {
        return {};
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

QStringList labelledFolders(const QString &parent, const QString &label)
{
    QStringList entries;
    for (const QString &name : folderNames(parent))
        entries << label + QLatin1String(EntrySeparator) + name;
    return entries;
}

[[noreturn]] void noSuchEntry(const QString &entryText)
{
    fail(QStringLiteral("Cannot show"), entryText, QStringLiteral("no such entry"));
}

QString folderOnDisk(const QString &parent, const QString &name, const QString &entryText)
{
    // The name comes from the entry text: it must stay one folder below its
    // parent.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QChar()))
        noSuchEntry(entryText);
    // By its bytes: a name that is not UTF-8 names its own folder.
    struct stat status = {};
    if (::stat(platform::encodeFileName(joinPath(parent, name)).constData(), &status) == 0 &&
        S_ISDIR(status.st_mode))
        return joinPath(parent, name);
    const QStringList names = folderNames(parent);
    const auto found = std::find_if(names.cbegin(), names.cend(), [&](const QString &n) {
        return n.compare(name, Qt::CaseInsensitive) == 0;
    });
    return joinPath(parent, found != names.cend() ? *found : name);
}

// Reads up to `size` bytes, again after an interruption by a signal.
qint64 readSome(int fd, char *into, qint64 size, const QString &path)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            fail(QStringLiteral("Cannot read"), path, systemError(errno));
    }
}

} // namespace

QString joinPath(const QString &base, const QString &relative)
{
    if (base.isEmpty())
        return relative;
    if (base.endsWith(QLatin1Char('/')))
        return base + relative;
    return base + QLatin1Char('/') + relative;
}

QStringList serverEntries(const QString &serverPath)
{
    QStringList entries{QStringLiteral("News.Out"), QStringLiteral("Mail.Out")};
    QStringList mailboxes =
        labelledFolders(joinPath(serverPath, QStringLiteral("mails")), QStringLiteral("Mail"));
    // The outgoing mail queue lies under mails/ but has its own entry.
    mailboxes.removeIf([](const QString &entry) {
        return asciiUpper(entry) == QLatin1String("MAIL -> MAIL.OUT");
    });
    entries << mailboxes << QStringLiteral("Logs");
    entries << labelledFolders(joinPath(serverPath, QStringLiteral("server")),
                               QStringLiteral("Server"));
    return entries;
}

QString entryDirectory(const QString &serverPath, const QString &entryText)
{
    // Upper-casing keeps every position, so the name is cut from the text as
    // given, in the case stored on disk.
    const QString upper = asciiUpper(entryText);
    const qsizetype split = upper.indexOf(QLatin1String(EntrySeparator));
    if (split < 0) {
        if (upper == QLatin1String("NEWS.OUT"))
            return joinPath(serverPath, QStringLiteral("groups/news.out"));
        if (upper == QLatin1String("MAIL.OUT"))
            return joinPath(serverPath, QStringLiteral("mails/mail.out"));
        if (upper == QLatin1String("LOGS"))
            return joinPath(serverPath, QStringLiteral("logs"));
        noSuchEntry(entryText);
    }
    const QString label = upper.left(split);
    const QString name = entryText.mid(split + qsizetype(std::strlen(EntrySeparator)));
    if (label == QLatin1String("MAIL"))
        return folderOnDisk(joinPath(serverPath, QStringLiteral("mails")), name, entryText);
    if (label == QLatin1String("SERVER"))
        return folderOnDisk(joinPath(serverPath, QStringLiteral("server")), name, entryText);
    noSuchEntry(entryText);
}

ViewFileText readViewFile(const QString &path, qint64 maxBytes)
{
    const QString cannotOpen = QStringLiteral("Cannot open");
    // Non-blocking: a pipe put in place of the file must not stop the reader.
    const int fd = ::open(platform::encodeFileName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        fail(cannotOpen, path, systemError(errno));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });

    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        fail(cannotOpen, path, systemError(errno));
    if (!S_ISREG(status.st_mode))
        fail(cannotOpen, path, QStringLiteral("not a regular file"));
    ViewFileText result;
    // A writer holding the file exclusively is not waited for. File systems
    // without locks are read unlocked.
    result.beingWritten = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    result.fileSize = status.st_size;
    QByteArray &text = result.text;
    text.reserve(qsizetype(std::min(qint64(status.st_size), maxBytes)));
    text::adviseHugePages(text.data(), text.capacity());
    char grown[GrowPiece];
    while (text.size() < maxBytes) {
        const qsizetype start = text.size();
        const qint64 room = text.capacity() - start;
        qint64 got = 0;
        if (room > 0) {
            const qint64 want = std::min({ReadPiece, maxBytes - start, room});
            text.resize(start + qsizetype(want));
            got = readSome(fd, text.data() + start, want, path);
            text.resize(start + qsizetype(got));
        } else {
            got = readSome(fd, grown, std::min(GrowPiece, maxBytes - start), path);
            text.append(grown, qsizetype(got));
        }
        if (const void *zero = std::memchr(text.constData() + start, 0, size_t(got))) {
            text.truncate(static_cast<const char *>(zero) - text.constData());
            return result;
        }
        if (got == 0)
            return result;
    }
    // The cap was reached: is there more?
    char next = 0;
    const ssize_t more = ::read(fd, &next, 1);
    result.truncated = more > 0 && next != 0;
    return result;
}

bool deleteViewFile(const QString &directory, const QString &path)
{
    if (directory.isEmpty() || path.isEmpty())
        return false;
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(QDir(directory).absolutePath()))
        return false;
    const int folder =
        ::open(platform::encodeFileName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    // Looked at and removed through the same folder handle, without following
    // a link.
    const QByteArray entry = platform::encodeFileName(name);
    struct stat status = {};
    if (::fstatat(folder, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return false;
    return ::unlinkat(folder, entry.constData(), 0) == 0;
}

} // namespace fileview
