#pragma once

// Where the Corvane server's automation object is found: its ProgID (the
// well-known name "Corvane.App" on the session bus) and the method through
// which it offers a peer-to-peer address of its own.

#include "platform/automation.h"

#include <QString>

#include <memory>

class QDBusConnection;

namespace connection {

// The ProgID of the Corvane server's automation object.
QString corvaneProgId();

// The server's automation object on the user's session bus, or on `bus`,
// reached peer-to-peer where the server offers it. Raises
// platform::AutomationError as platform::createAutomationObject does.
std::unique_ptr<platform::Dispatch> createCorvaneObject();
std::unique_ptr<platform::Dispatch> createCorvaneObject(const QDBusConnection &bus);

// A factory of createCorvaneObject(), for TCorvane::Create.
platform::DispatchFactory corvaneFactory();

} // namespace connection
