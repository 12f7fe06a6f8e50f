#pragma once

// Plain socket helpers for the test news servers: a listening socket on a
// free loopback port, writing everything, reading CR LF lines.

#include <QByteArray>

#include <functional>

namespace loopback {

// A listening socket on 127.0.0.1 and a free port; -1 on failure.
int listen(quint16 *port);
// Waits up to `ms` for a connection; -1 when none came.
int accept(int listenFd, int ms);
void sendAll(int fd, const QByteArray &bytes);
// One line without its CR LF, the rest kept in `pending`; false when the
// peer closed or `goOn` says to stop (asked while waiting).
bool readLine(int fd, QByteArray &pending, QByteArray *line, const std::function<bool()> &goOn);

} // namespace loopback
