#pragma once

// The options zedora answers before any window exists, so that --help and
// --version work without a display. Everything else on the command line is
// left to Qt (-platform, -style, ...).

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace app {

// Prints the help or the version to `out` when `arguments` (the program's
// name first) ask for one and answers the exit status; nothing when the
// window is to open.
std::optional<int> answerInfoOptions(const QStringList &arguments, std::FILE *out);

// What to say instead of opening the window when there is no display to open
// it on: no X11 or Wayland display named in the environment, and no other
// platform chosen (QT_QPA_PLATFORM or -platform, such as offscreen).
std::optional<QString> missingDisplay(const QStringList &arguments);

// The command line as main() gets it, before QApplication has read it.
QStringList argumentsOf(int argc, char *argv[]);

} // namespace app
