#pragma once

// The server's configuration file: what a server started on demand (by the
// bus's activation, a systemd unit) serves. One option a line, with the names
// of the command line and without their dashes; blank lines and lines
// starting with "#" are left out:
//
//   # ~/.config/corvane-spoold.conf
//   base = /srv/corvane
//   no-index
//
// It names a base directory (or a news server); the demo is never started
// from it, so that a server that is not set up cannot pass demo figures off
// as the real ones.

#include <QString>
#include <QStringList>

#include <optional>

namespace spoold {

// $XDG_CONFIG_HOME/corvane-spoold.conf (usually ~/.config/corvane-spoold.conf).
QString defaultConfigFile();

// The options of the configuration file `path` as command-line arguments
// ("--base", "/srv/corvane", "--no-index"). Nothing, with `error` saying what
// to do, when the file is missing or unreadable, names an option that it may
// not hold (the demo's, the commands') or one it does not know, or names
// neither a base directory nor a news server.
std::optional<QStringList> configArguments(const QString &path, QString *error);

} // namespace spoold
