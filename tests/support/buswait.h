#pragma once

// Waiting for a server process to take its name on the test's session bus.

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QDBusConnection;

class QProcess;

// True once `name` has an owner on the session bus; false after `timeout`.
bool waitForBusName(const QString &name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// True once `name` has an owner on `bus` while `server` runs; false as soon as
// `server` has ended (it will never take the name then) or at `deadline`.
bool waitForServerName(QProcess &server, const QString &name,
                       QDeadlineTimer deadline = QDeadlineTimer(std::chrono::seconds(30)),
                       const QDBusConnection &bus = QDBusConnection::sessionBus());

// Starts `program` (corvane-spoold) on a demo base directory of `articles`
// generated articles in `base` and waits until it serves the automation
// object; false when it did not start, ended first or missed `deadline`.
// The caller chooses where the server's output goes. `extraArguments` go to
// the server after the others (--no-index).
bool startDemoServer(QProcess &server, const QString &program, const QString &base, int articles,
                     QDeadlineTimer deadline = QDeadlineTimer(std::chrono::seconds(30)),
                     const QStringList &extraArguments = {});
// The same on `bus`; gives up early (false) once `giveUp` holds, e.g. when
// the process that was to take the name has ended.
bool waitForBusName(const QDBusConnection &bus, const QString &name,
                    const std::function<bool()> &giveUp,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
