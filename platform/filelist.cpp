#include "platform/filelist.h"

#include "platform/textfile.h"

#include <QCollator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Code units that stand for single bytes that are not UTF-8.
constexpr char16_t EscapedByteBase = 0xDC00;
constexpr char16_t EscapedFirst = 0xDC80;
constexpr char16_t EscapedLast = 0xDCFF;

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
int utf8Length(const unsigned char *p, qsizetype left, char32_t &codePoint)
{
    const unsigned char lead = p[0];
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return codePoint = lead, 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

// Whether the code unit at `i` stands for a byte that is not UTF-8: a lone
// low surrogate in the escape range.
bool isEscapedByte(const QString &name, qsizetype i)
{
    const char16_t unit = name[i].unicode();
    return name[i].isLowSurrogate() && (i == 0 || !name[i - 1].isHighSurrogate()) &&
           unit >= EscapedFirst && unit <= EscapedLast;
}

} // namespace

QString decodeFileName(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const int length = utf8Length(data + i, bytes.size() - i, codePoint);
        if (length == 0) {
            name += QChar(char16_t(EscapedByteBase + data[i]));
            ++i;
            continue;
        }
        name += QString::fromUcs4(&codePoint, 1);
        i += length;
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool escaped = i < name.size() && isEscapedByte(name, i);
        if (i < name.size() && !escaped)
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        if (escaped)
            bytes += char(name[i].unicode() - EscapedByteBase);
        start = i + 1;
    }
    return bytes;
}

QString readableFileName(const QString &name)
{
    QString readable;
    readable.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (isEscapedByte(name, i))
            readable +=
                QStringLiteral("\\x%1").arg(unit - EscapedByteBase, 2, 16, QLatin1Char('0'));
        else if (unit < 0x20 || unit == 0x7F)
            readable += QStringLiteral("\\x%1").arg(unit, 2, 16, QLatin1Char('0'));
        else
            readable += name[i];
    }
    return readable;
}

namespace {

// Calls `take` with the name and status of each entry of `directory` whose
// name does not start with "." and whose status (of what a link points to)
// can be read. Read with readdir: the names as bytes, whatever their
// encoding, and a reason when the folder cannot be read.
template <typename Take> void forEachEntry(const QString &directory, Take take)
{
    DIR *handle = ::opendir(encodeFileName(directory).constData());
    if (!handle)
        throw FileError(
            QStringLiteral("Cannot list the folder \"%1\": %2")
                .arg(readableFileName(directory), QString::fromLocal8Bit(std::strerror(errno)))
                .toStdString());
    const auto closeFolder = qScopeGuard([handle] { ::closedir(handle); });
    while (const dirent *entry = ::readdir(handle)) {
        struct stat status = {};
        if (entry->d_name[0] != '.' && ::fstatat(::dirfd(handle), entry->d_name, &status, 0) == 0)
            take(entry->d_name, status);
    }
}

} // namespace

std::vector<FileStatus> listFileStatus(const QString &directory)
{
    std::vector<FileStatus> files;
    forEachEntry(directory, [&](const char *name, const struct stat &status) {
        // Regular files and links to them: no pipes, sockets, devices or
        // dangling links.
        if (S_ISREG(status.st_mode))
            files.push_back(
                {decodeFileName(QByteArray(name)), qint64(status.st_size),
                 qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000});
    });
    return files;
}

QStringList listFolderNames(const QString &directory)
{
    QStringList names;
    forEachEntry(directory, [&](const char *name, const struct stat &status) {
        if (S_ISDIR(status.st_mode))
            names << decodeFileName(QByteArray(name));
    });
    return names;
}

QStringList listFiles(const QString &directory)
{
    QStringList names;
    for (FileStatus &file : listFileStatus(directory))
        names << std::move(file.name);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    // Names the collation finds equal keep a fixed order.
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

} // namespace platform
