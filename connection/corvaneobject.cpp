#include "connection/corvaneobject.h"

#include "platform/dbusdispatch.h"

namespace connection {

namespace {

// The server's answer is the address as a string, empty when it offers none.
QString peerAddressMethod()
{
    return QStringLiteral("ControlPeerAddress");
}

} // namespace

QString corvaneProgId()
{
    return QStringLiteral("Corvane.App");
}

std::unique_ptr<platform::Dispatch> createCorvaneObject()
{
    return platform::createAutomationObject(corvaneProgId(), peerAddressMethod());
}

std::unique_ptr<platform::Dispatch> createCorvaneObject(const QDBusConnection &bus)
{
    return platform::createAutomationObject(corvaneProgId(), bus, peerAddressMethod());
}

platform::DispatchFactory corvaneFactory()
{
    return [] { return createCorvaneObject(); };
}

} // namespace connection
