#include "tests/support/buswait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

bool waitForBusName(const QString &name, std::chrono::milliseconds timeout)
{
    return waitForBusName(
        QDBusConnection::sessionBus(), name, [] { return false; }, timeout);
}

bool waitForBusName(const QDBusConnection &bus, const QString &name,
                    const std::function<bool()> &giveUp, std::chrono::milliseconds timeout)
{
    QDBusConnectionInterface *interface = bus.interface();
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (interface && interface->isServiceRegistered(name))
            return true;
        if (deadline.hasExpired() || giveUp())
            return false;
        QThread::msleep(50);
    }
}
