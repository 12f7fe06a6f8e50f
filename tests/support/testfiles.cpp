/*
 * Lays out files for tests and reads them and the server logs back, signalling failure only by an
 * empty or false result, so an unreadable file looks like an empty one to the caller.
 */
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool setModified(const QByteArray &nativePath, qint64 secsSinceEpoch)
{
    // Access time left as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(secsSinceEpoch), 0}};
    // With no flags given the call follows a symbolic link and changes the time of its target.
    return ::utimensat(AT_FDCWD, nativePath.constData(), times, 0) == 0;
}

QList<QByteArray> serverLogLines(const QString &base, const QByteArray &text)
{
    QList<QByteArray> found;
    const QDir logs(base + QStringLiteral("/logs"));
    // Sorting is by file name, so the order is by age only while the names sort by age.
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        for (const QByteArray &line : readFile(logs.filePath(name)).split('\n')) {
            if (line.contains(text))
                found << line;
        }
    }
    return found;
}
