/*
 * Polls a D-Bus connection until a service name has an owner, looking about every 50 ms. One wait
 * is bounded by a timeout and a caller's condition, the other also by the life of the server
 * process. Starting the demo server joins the launch with the second wait, so success means that
 * the process runs and its name is taken.
 */
#include "tests/support/buswait.h"
#include "connection/corvaneobject.h"

#include "platform/dbusdispatch.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>

bool waitForBusName(const QString &name, std::chrono::milliseconds timeout)
{
    // This form has no process to watch, so its condition never gives up and only the timeout ends
    // the wait.
    return waitForBusName(
        QDBusConnection::sessionBus(), name, [] { return false; }, timeout);
}

bool waitForBusName(const QDBusConnection &bus, const QString &name,
                    const std::function<bool()> &giveUp, std::chrono::milliseconds timeout)
{
    QDBusConnectionInterface *interface = bus.interface();
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // The name is looked for before the deadline, so even a zero timeout gets one look. A null
        // interface counts as "not there yet".
        if (interface && interface->isServiceRegistered(name))
            return true;
        if (deadline.hasExpired() || giveUp())
            return false;
        QThread::msleep(50);
    }
}

bool waitForServerName(QProcess &server, const QString &name, QDeadlineTimer deadline,
                       const QDBusConnection &bus)
{
    QDBusConnectionInterface *interface = bus.interface();
    for (;;) {
        // Comes before the look at the name, so that a name held by another process does not count
        // once this server has ended.
        if (server.state() == QProcess::NotRunning)
            return false;
        if (interface && interface->isServiceRegistered(name))
            return true;
        if (deadline.hasExpired())
            return false;
        // Also the pause between looks: it notices the end of the process,
        // which a plain sleep would not without an event loop.
        server.waitForFinished(50);
    }
}

bool startDemoServer(QProcess &server, const QString &program, const QString &base, int articles,
                     QDeadlineTimer deadline, const QStringList &extraArguments)
{
    server.start(program, QStringList{QStringLiteral("--base"), base, QStringLiteral("--demo"),
                                      QStringLiteral("--articles"), QString::number(articles)} +
                              extraArguments);
    // The deadline was fixed by the caller before the launch, so time spent starting shortens the
    // wait for the name.
    return server.waitForStarted() &&
           waitForServerName(server, connection::corvaneProgId(), deadline);
}
