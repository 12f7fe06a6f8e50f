#pragma once

// "corvane-spoold import FILE...": hands files to the running server, which
// imports them on its worker threads. Each file is opened here and passed as
// a descriptor, so the server reads only what the caller could read.

#include <QStringList>

namespace spoold {

// Prints a line per file; answers the process exit code: 0 when every file
// was handed over, or with `wait` when every file was read to its end and
// every article in it stored.
int runImportCommand(const QStringList &files, bool wait);

} // namespace spoold
