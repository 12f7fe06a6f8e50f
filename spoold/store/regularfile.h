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

// The same for a path relative to `baseFd` that must not lead outside it,
// through ".." or a symbolic link, as openat2's RESOLVE_BENEATH has it;
// errno EXDEV for one that does.
int openRegularBeneath(int baseFd, const char *path);

// Whether `path` (relative to `baseFd`) names something that stays inside it.
bool staysBeneath(int baseFd, const char *path);

// The same for a QFile, which then owns the descriptor.
bool openRegular(QFile &file, const QByteArray &path);

} // namespace spoold::store
