/*
 * Lays out, reads back and dates files for tests, and clears their temporary folder. Reading and
 * writing go through QString paths, while dating and clearing use the file system's own bytes and
 * so reach names that are not UTF-8.
 */
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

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
    // A failed write gives -1, which equals no size.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool setModified(const QByteArray &nativePath, qint64 secsSinceEpoch)
{
    // Access time left as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(secsSinceEpoch), 0}};
    return ::utimensat(AT_FDCWD, nativePath.constData(), times, 0) == 0;
}

TemporaryFolder::~TemporaryFolder()
{
    if (!isValid())
        return;
    // By the file system's own bytes; QTemporaryDir then finds nothing left.
    std::error_code ignored;
    // With an error code remove_all reports failures there instead of throwing out of the
    // destructor.
    std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
}
