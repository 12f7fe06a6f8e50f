#include "tests/support/buswait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

bool waitForBusName(const QString &name, std::chrono::milliseconds timeout)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (bus && bus->isServiceRegistered(name))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
