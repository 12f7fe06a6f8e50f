#pragma once

// Waiting for a server process to take its name on the test's session bus.

#include <QString>

#include <chrono>
#include <functional>

class QDBusConnection;

// True once `name` has an owner on the session bus; false after `timeout`.
bool waitForBusName(const QString &name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The same on `bus`; gives up early (false) once `giveUp` holds, e.g. when
// the process that was to take the name has ended.
bool waitForBusName(const QDBusConnection &bus, const QString &name,
                    const std::function<bool()> &giveUp,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
