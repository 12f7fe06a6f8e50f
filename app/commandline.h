#pragma once

// The options zedora answers before any window exists, so that --help and
// --version work without a display. Everything else on the command line is
// left to Qt (-platform, -style, ...).

#include <QStringList>

#include <cstdio>
#include <optional>

namespace app {

// Prints the help or the version to `out` when `arguments` (the program's
// name first) ask for one and answers the exit status; nothing when the
// window is to open.
std::optional<int> answerInfoOptions(const QStringList &arguments, std::FILE *out);

// The command line as main() gets it, before QApplication has read it.
QStringList argumentsOf(int argc, char *argv[]);

} // namespace app
