#pragma once

// Files under the base directory are opened without waiting: a FIFO or a
// device put where an article, a mark or the history belongs would otherwise
// hold the opening thread (and the server's end) until something opened its
// other side. Anything that is not a regular file counts as absent.

#include <QByteArray>

class QFile;

namespace spoold::store {

// Opens `path` (relative to `dirFd`, or absolute with AT_FDCWD) for reading
// when it is a regular file; else -1, with errno ENOENT for another kind of
// file.
int openRegularAt(int dirFd, const char *path);

// The same for a QFile, which then owns the descriptor.
bool openRegular(QFile &file, const QByteArray &path);

} // namespace spoold::store
