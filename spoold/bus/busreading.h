#pragma once

#include <QDBusConnection>

namespace spoold::bus {

// libdbus stops reading a connection while the messages it has received and
// nobody has released yet exceed a limit (63 MiB by default), and reads again
// once enough are released. QtDBus releases a message on the thread that
// handled it but can switch reading on only from its own connection thread,
// so after one message over the limit the connection stayed deaf for good.
// This raises the limit far above what clients have in flight (the protocol
// caps one message at 128 MiB), so reading never stops; the methods refuse
// oversize arguments themselves.
void keepReading(const QDBusConnection &connection);

} // namespace spoold::bus
