/*
 * Raises libdbus's limits on received bytes and descriptors, if the connection has a libdbus
 * connection behind it.
 */
#include "spoold/bus/busreading.h"

#include <dbus/dbus.h>

namespace spoold::bus {

namespace {
// 1 GiB, room for eight messages of 128 MiB.
constexpr long kMaxReceivedBytes = 1024L * 1024 * 1024;
constexpr long kMaxReceivedDescriptors = 1 << 20;
} // namespace

void keepReading(const QDBusConnection &connection)
{
    auto *raw = static_cast<DBusConnection *>(connection.internalPointer());
    if (!raw)
        return;
    dbus_connection_set_max_received_size(raw, kMaxReceivedBytes);
    dbus_connection_set_max_received_unix_fds(raw, kMaxReceivedDescriptors);
}

} // namespace spoold::bus
