/*
 * Reads small system texts and picks single facts out of them. The parsing functions take the text
 * as an argument and touch no file, while distributionName() and memoryStatus() choose the path
 * and pass on what readSmallFile() returns. Failures are not reported: an unreadable file becomes
 * empty text, which the parsers turn into an empty name or zeros.
 */
#include "platform/systeminfo.h"

#include <QFile>
#include <QList>

#include <sys/utsname.h>

namespace platform {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Undoes the shell quoting that os-release allows: double quotes with
// backslash escapes, single quotes taken literally, or a bare word.
QByteArray unquoteShellValue(const QByteArray &value)
{
    // The length test keeps a lone quote character from serving as both ends. Nothing inside
    // single quotes is an escape, so backslashes stay.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return value.mid(1, value.size() - 2);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value;
    QByteArray result;
    const QByteArray inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\' && i + 1 < inner.size())
            ++i;
        result += inner[i];
    }
    return result;
}

} // namespace

QString kernelVersion()
{
    utsname name{};
    if (uname(&name) != 0)
        return {};
    return QString::fromLocal8Bit(name.sysname) + QLatin1Char(' ') +
           QString::fromLocal8Bit(name.release);
}

QString prettyNameFromOsRelease(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The 12 is the length of "PRETTY_NAME=". The first such line decides, even when its value
        // is empty.
        if (trimmed.startsWith("PRETTY_NAME="))
            return QString::fromUtf8(unquoteShellValue(trimmed.mid(12)));
    }
    return {};
}

QString distributionName()
{
    for (const QString &path :
         {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}) {
        // The first path that exists is the only one read; the second counts only when the first
        // is missing.
        if (QFile::exists(path))
            return prettyNameFromOsRelease(readSmallFile(path));
    }
    return {};
}

MemoryStatus memoryStatusFromMemInfo(const QByteArray &text)
{
    MemoryStatus status;
    const struct
    {
        const char *key;
        uint64_t MemoryStatus::*field;
    } fields[] = {{"MemAvailable:", &MemoryStatus::physicalAvailable},
                  {"MemTotal:", &MemoryStatus::physicalTotal},
                  {"SwapFree:", &MemoryStatus::swapFree},
                  {"SwapTotal:", &MemoryStatus::swapTotal}};
    for (const QByteArray &line : text.split('\n')) {
        for (const auto &field : fields) {
            if (!line.startsWith(field.key))
                continue;
            // "MemTotal:       24683500 kB": the kernel counts in kibibytes.
            const QList<QByteArray> parts =
                line.mid(static_cast<qsizetype>(qstrlen(field.key))).simplified().split(' ');
            // A key with nothing after it gives an empty or missing part, which converts to 0
            // instead of failing.
            status.*field.field = parts.value(0).toULongLong();
        }
    }
    return status;
}

MemoryStatus memoryStatus()
{
    return memoryStatusFromMemInfo(readSmallFile(QStringLiteral("/proc/meminfo")));
}

} // namespace platform
