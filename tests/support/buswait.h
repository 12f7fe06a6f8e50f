#pragma once

// Waiting for a server process to take its name on the test's session bus.

#include <QString>

#include <chrono>

// True once `name` has an owner on the session bus; false after `timeout`.
bool waitForBusName(const QString &name,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
