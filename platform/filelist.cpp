#include "platform/filelist.h"

#include "platform/textfile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace platform {

QStringList listFiles(const QString &directory)
{
    // QDir cannot tell a missing directory from an empty one, nor say why a
    // directory cannot be read: opendir can.
    DIR *handle = ::opendir(QFile::encodeName(directory).constData());
    if (!handle)
        throw FileError(QStringLiteral("Cannot list the folder \"%1\": %2")
                            .arg(directory, QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
    ::closedir(handle);

    // Without QDir::System: no pipes, sockets, devices or dangling links.
    QStringList names =
        QDir(directory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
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
