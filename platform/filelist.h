#pragma once

// The files of one directory as a file list box shows them: regular files only
// (no subdirectories, no names starting with ".", no pipes, sockets or
// devices), sorted by name without regard to case in the user's locale.

#include <QString>
#include <QStringList>

namespace platform {

// The file names of `directory`, sorted. Raises FileError naming the
// directory and the reason when it does not exist or cannot be read.
QStringList listFiles(const QString &directory);

} // namespace platform
