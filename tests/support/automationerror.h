#pragma once

// The text of an automation error, for tests that expect one.

#include "platform/automation.h"

#include <QString>

#include <functional>

// The message of the AutomationError that `action` raises, or a null string
// when it raises none.
inline QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const platform::AutomationError &error) {
        return error.message();
    }
    return {};
}
