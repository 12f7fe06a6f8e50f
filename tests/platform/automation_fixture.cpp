// A small automation object for the D-Bus client's tests. It owns the name
// given on the command line (default "Corvane.App") on the session bus, serves
// a handful of test methods in the shapes of the automation contract and, when
// asked to, a private peer-to-peer address.
//
//   automation_fixture [--name NAME] [--peer offer|none|unknown|tcp|stale]
//                      [--socket-dir DIR]
//   (tcp: a reachable local socket followed by a TCP transport; DIR: where the
//   peer socket goes, for a parent that removes it, as a fixture that is
//   killed cannot; without it, a temporary folder of its own)
//
// Test methods (interface and path follow the name as the client derives them):
//   Echo(x)                 -> v(x), x being b, i or ay
//   Count(i n, i failAt)    -> v(n), records n; an error reply when n == failAt
//   Received()              -> v(ay) the recorded numbers "0,1,2", and forgets them
//   Unknown()               -> v(ay) the names of the methods it was asked for and
//                              does not know, "A,B", and forgets them
//   NewsScoreTest(ay g, ay text, ay result) -> v(i size of text), ay "<g>:<result>+"
//   Fail(ay message)        -> error reply Corvane.App.Error.Test with that message
//   BadShape(i kind)        -> a reply breaking the contract in the way `kind` says
//   Route()                 -> v(ay "peer" or "bus"): how this call arrived
//   Ignore()                -> never answers
//   Die()                   -> the process kills itself before answering
// It prints "ready" once it owns its name and quits when its bus goes away.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServer>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

QVariant wrap(const QVariant &value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

class FixtureObject : public QDBusVirtualObject
{
public:
    FixtureObject(const QString &interface, const QString &peerMode, const QString &peerAddress)
        : m_interface(interface), m_peerMode(peerMode), m_peerAddress(peerAddress)
    {
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != m_interface)
            return false;
        const QList<QVariant> in = message.arguments();
        const QString method = message.member();
        auto reply = [&](const QList<QVariant> &out) {
            connection.send(message.createReply(out));
            return true;
        };
        auto error = [&](const QString &name, const QString &text) {
            connection.send(message.createErrorReply(name, text));
            return true;
        };

        if (method == QLatin1String("ControlPeerAddress")) {
            if (m_peerMode == QLatin1String("unknown"))
                return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                             QStringLiteral("No such method ControlPeerAddress"));
            return reply({m_peerAddress});
        }
        if (method == QLatin1String("Echo") && in.size() == 1)
            return reply({wrap(in.at(0))});
        if (method == QLatin1String("Count") && in.size() == 2) {
            const int n = in.at(0).toInt();
            if (n == in.at(1).toInt())
                return error(QStringLiteral("Corvane.App.Error.Test"),
                             QStringLiteral("refused call %1").arg(n));
            m_received.append(QByteArray::number(n));
            return reply({wrap(n)});
        }
        if (method == QLatin1String("Received")) {
            const QByteArray list = m_received.join(',');
            m_received.clear();
            return reply({wrap(list)});
        }
        if (method == QLatin1String("NewsScoreTest") && in.size() == 3) {
            const QByteArray explanation =
                in.at(0).toByteArray() + ':' + in.at(2).toByteArray() + '+';
            return reply({wrap(int(in.at(1).toByteArray().size())), explanation});
        }
        if (method == QLatin1String("Fail") && in.size() == 1)
            return error(QStringLiteral("Corvane.App.Error.Test"),
                         QString::fromUtf8(in.at(0).toByteArray()));
        if (method == QLatin1String("BadShape") && in.size() == 1)
            return badShape(in.at(0).toInt(), reply);
        if (method == QLatin1String("Route")) {
            const bool viaBus = connection.name() == QDBusConnection::sessionBus().name();
            return reply({wrap(viaBus ? QByteArrayLiteral("bus") : QByteArrayLiteral("peer"))});
        }
        if (method == QLatin1String("Ignore"))
            return true;
        if (method == QLatin1String("Die")) {
            std::raise(SIGKILL);
            return true;
        }
        if (method == QLatin1String("Unknown")) {
            const QByteArray list = m_unknown.join(',');
            m_unknown.clear();
            return reply({wrap(list)});
        }
        m_unknown.append(method.toUtf8());
        return error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                     QStringLiteral("No such method %1").arg(method));
    }

private:
    template <typename Reply> bool badShape(int kind, Reply &reply)
    {
        switch (kind) {
        case 0: // nothing at all
            return reply({});
        case 1: // a plain string instead of a variant
            return reply({QStringLiteral("text")});
        case 2: // a variant holding a type outside the contract
            return reply({wrap(QStringLiteral("text"))});
        case 3: // a variant holding a double
            return reply({wrap(2.5)});
        default: // more written-back values than the call has arguments
            return reply(
                {wrap(1), QByteArrayLiteral("a"), QByteArrayLiteral("b"), QByteArrayLiteral("c")});
        }
    }

    QString m_interface;
    QString m_peerMode;
    QString m_peerAddress;
    QByteArrayList m_received;
    QByteArrayList m_unknown;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char *name, const char *fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString::fromLatin1(fallback);
    };
    const QString name = option("--name", "Corvane.App");
    const QString peerMode = option("--peer", "offer");
    const QString path =
        QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "automation_fixture: no session bus\n");
        return 1;
    }

    std::optional<QTemporaryDir> ownDir; // created 0700
    QString socketDir = option("--socket-dir", "");
    if (socketDir.isEmpty())
        socketDir = ownDir.emplace().path();
    std::unique_ptr<QDBusServer> server;
    QString address;
    if (peerMode == QLatin1String("offer")) {
        server = std::make_unique<QDBusServer>(QStringLiteral("unix:dir=") + socketDir);
        address = server->address();
    } else if (peerMode == QLatin1String("tcp")) {
        server = std::make_unique<QDBusServer>(QStringLiteral("unix:dir=") + socketDir);
        address = server->address() + QStringLiteral(";tcp:host=127.0.0.1,port=9");
    } else if (peerMode == QLatin1String("stale")) {
        address = QStringLiteral("unix:path=") + socketDir + QStringLiteral("/gone");
    }

    FixtureObject object(name, peerMode, address);
    if (server) {
        QObject::connect(
            server.get(), &QDBusServer::newConnection,
            [&object, &path](QDBusConnection peer) { peer.registerVirtualObject(path, &object); });
    }
    if (!bus.registerVirtualObject(path, &object)) {
        std::fprintf(stderr, "automation_fixture: cannot register the object\n");
        return 1;
    }

    // Queue for the name: a fixture killed just before may not have lost it yet.
    QDBusConnectionInterface *busInterface = bus.interface();
    QObject::connect(busInterface, &QDBusConnectionInterface::serviceRegistered, &app,
                     [name](const QString &service) {
                         if (service == name) {
                             std::printf("ready\n");
                             std::fflush(stdout);
                         }
                     });
    const auto registered =
        busInterface->registerService(name, QDBusConnectionInterface::QueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!registered.isValid()) {
        std::fprintf(stderr, "automation_fixture: %s\n", qPrintable(registered.error().message()));
        return 1;
    }

    // QtDBus does not end a program whose bus went away.
    QTimer busWatch;
    QObject::connect(&busWatch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected())
            QCoreApplication::quit();
    });
    busWatch.start(200);
    return app.exec();
}
