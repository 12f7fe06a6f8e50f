// The D-Bus automation client against a test object in a child process, on the
// private session bus that the test runs under.

#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "tests/support/automationerror.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace platform;

// Runs the D-Bus client against a fixture process and checks values, errors, call series, streams,
// the choice of route and recovery after the server's end. A test starts the fixture, waits until
// it is ready, builds a DBusDispatch and calls fixture methods whose answers tell what the server
// saw: Received lists the numbers given to Count, Route names the way the call came, Unknown lists
// methods asked for in vain. Many tests run twice, with peer mode "offer" over the peer connection
// and "none" over the bus. The tests share one QProcess, so cleanup stops the fixture before the
// next one starts. Variant is made a metatype because test tables hold it in columns.
Q_DECLARE_METATYPE(platform::Variant)

namespace {

const QString Service = QStringLiteral("Corvane.App");
const QString Path = QStringLiteral("/Corvane/App");
// The fixture offers its peer-to-peer address as the Corvane server does.
const QString PeerAddressMethod = QStringLiteral("ControlPeerAddress");

// NUL is left out here because valuesSurvive_data has rows of its own for it. The bytes from 0x80
// up do not form valid UTF-8, so a client that sent them as text would damage them.
QByteArray everyByte()
{
    QByteArray bytes;
    // The counter is an int because an unsigned char could never exceed 255 and the loop would not
    // end.
    for (int b = 1; b <= 255; ++b)
        bytes.append(char(b));
    return bytes;
}

// Works on its own copy of the arguments, so values written back to them are lost. Tests that look
// at by-reference results call invoke with a list they keep.
Variant call(Dispatch &d, const char *method, Arguments args = {})
{
    return d.invoke(QString::fromLatin1(method), args);
}

// Count answers n and fails for the call whose n equals failAt. The default of -1 matches no call
// of a series, as those are numbered from 0.
Arguments countArgs(int n, int failAt = -1)
{
    return {Argument::byValue(int32_t(n)), Argument::byValue(int32_t(failAt))};
}

// Builds the list in the form that Received answers, with the end left out: numbers(0, 5) is
// "0,1,2,3,4".
QByteArray numbers(int from, int to)
{
    QByteArrayList list;
    for (int n = from; n < to; ++n)
        list.append(QByteArray::number(n));
    return list.join(',');
}

// Does nothing when the process has already ended, so cleanup may follow a test that stopped or
// killed the fixture itself. The wait matters because a QProcess that still runs cannot be started
// again.
void stopFixture(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

class DBusDispatchTest : public QObject
{
    Q_OBJECT

private:
    // Holds one server at a time. A test that wants a second one must call stopFixture before
    // startFixture.
    QProcess m_fixture;
    // The test objects' peer sockets: a test object is killed, so it cannot
    // remove its own.
    QTemporaryDir m_sockets;

    // Starts the test object; answers once it owns its name.
    bool startFixture(const QStringList &args)
    {
        m_fixture.start(QStringLiteral(AUTOMATION_FIXTURE),
                        args + QStringList{QStringLiteral("--socket-dir"), m_sockets.path()});
        QByteArray out;
        // The output may arrive in pieces, such as "rea" and then "dy\n", so it is collected until
        // the whole line is there. The 20 seconds apply to a single wait, and a fixture that exits
        // or cannot be started ends the loop with false too.
        while (!out.contains("ready\n")) {
            if (!m_fixture.waitForReadyRead(20000))
                return false;
            out += m_fixture.readAllStandardOutput();
        }
        return true;
    }

    // Gives null if the fixture did not become ready, which is why callers check the pointer
    // before using it. The name hides QObject::connect inside this class.
    std::unique_ptr<DBusDispatch> connect(const QString &peerMode)
    {
        if (!startFixture({QStringLiteral("--peer"), peerMode}))
            return nullptr;
        return std::make_unique<DBusDispatch>(QDBusConnection::sessionBus(), Service, Path, Service,
                                              PeerAddressMethod);
    }

    // A table with one row per route: over the peer connection and over the bus.
    static void routeRows(const char *name)
    {
        QTest::addColumn<QString>("peerMode");
        for (const char *mode : {"offer", "none"})
            QTest::addRow("%s/%s", name, mode) << QString::fromLatin1(mode);
    }

    // Connects in the way the current row's "peerMode" says.
    std::unique_ptr<DBusDispatch> connectRow()
    {
        // QFETCH reads the row that is being run, so the table of a test that calls this needs a
        // QString column named "peerMode".
        QFETCH(QString, peerMode);
        return connect(peerMode);
    }

private slots:
    // A failure here makes Qt Test skip the test functions, none of which could give the fixture a
    // usable socket folder.
    void initTestCase() { QVERIFY(m_sockets.isValid()); }
    // Qt Test calls this after each row as well as each function, also when a check failed, so no
    // row meets the server or the recorded calls of the one before.
    void cleanup() { stopFixture(m_fixture); }

    void valuesSurvive_data()
    {
        QTest::addColumn<QString>("peerMode");
        QTest::addColumn<Variant>("value");
        // The lengths are given because a QByteArray made from a plain literal would end at the
        // first NUL: "a\0b\r\n" would shrink from 5 bytes to 1. The empty string is a value to be
        // sent, unlike the empty Variant in emptyArgumentIsNotSent.
        const std::pair<const char *, Variant> values[] = {
            {"every byte 1..255", Variant(everyByte())},
            {"NUL inside", Variant(QByteArray("a\0b\r\n", 5))},
            {"NUL alone", Variant(QByteArray(1, '\0'))},
            {"empty string", Variant(QByteArray())},
            {"int min", Variant(std::numeric_limits<int32_t>::min())},
            {"int max", Variant(std::numeric_limits<int32_t>::max())},
            {"true", Variant(true)},
            {"false", Variant(false)},
        };
        for (const auto &[name, value] : values) {
            for (const char *mode : {"offer", "none"})
                QTest::addRow("%s/%s", name, mode) << QString::fromLatin1(mode) << value;
        }
    }
    void valuesSurvive()
    {
        QFETCH(Variant, value);
        auto d = connectRow();
        QVERIFY(d);
        // Echo returns its argument, so the value has to survive the way to the server and the way
        // back.
        QCOMPARE(call(*d, "Echo", {Argument::byValue(value)}), value);
    }

    void writeBack_data()
    {
        QTest::addColumn<QString>("peerMode");
        QTest::addColumn<bool>("byRef");
        QTest::addColumn<QByteArray>("expected");
        for (const char *mode : {"offer", "none"}) {
            const QString m = QString::fromLatin1(mode);
            // The fixture joins the group, a colon, the old text and a plus sign: 3 + 1 + 5 + 1 =
            // 10 bytes. The NUL inside the old text shows that the write-back goes by length.
            QTest::addRow("by reference/%s", mode) << m << true << QByteArray("gr\xff:old\0x+", 10);
            // The same call with the last argument by value must leave the caller's 5 bytes as
            // they were.
            QTest::addRow("by value/%s", mode) << m << false << QByteArray("old\0x", 5);
        }
    }
    void writeBack()
    {
        QFETCH(bool, byRef);
        QFETCH(QByteArray, expected);
        auto d = connectRow();
        QVERIFY(d);
        const QByteArray group("gr\xff", 3);
        // The first argument is by reference too, so the check on it below shows that this alone
        // does not alter a value.
        Arguments args{Argument::byReference(group), Argument::byValue("article"),
                       Argument{QByteArray("old\0x", 5), byRef}};
        QCOMPARE(d->invoke(QStringLiteral("NewsScoreTest"), args), Variant(int32_t(7)));
        QCOMPARE(args[0].value, Variant(group)); // only the last argument comes back
        QCOMPARE(args[2].value.toString(), expected);
    }

    void errorReply_data() { routeRows("error"); }
    void errorReply()
    {
        auto d = connectRow();
        QVERIFY(d);
        const QString text = QStringLiteral("no group named \u00e4");
        // The text goes out as UTF-8 and must return as the same characters, after the D-Bus error
        // name and ": ". The umlaut would show a wrong decoding.
        QCOMPARE(errorOf([&] { call(*d, "Fail", {Argument::byValue(text.toUtf8())}); }),
                 QStringLiteral("Corvane.App.Error.Test: ") + text);
        // An error reply belongs to its own call; the connection must still serve the next one.
        QCOMPARE(call(*d, "Echo", {Argument::byValue(int32_t(1))}), Variant(int32_t(1)));
    }

    // The kind is sent to BadShape as its argument and picks the malformed reply. The last kind
    // holds more values than the single argument of the request has room for.
    void badReplyShape_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("no arguments") << 0;
        QTest::newRow("string, not a variant") << 1;
        QTest::newRow("variant holding a string") << 2;
        QTest::newRow("variant holding a double") << 3;
        QTest::newRow("more values than arguments") << 4;
    }
    void badReplyShape()
    {
        QFETCH(int, kind);
        auto d = connect(QStringLiteral("none"));
        QVERIFY(d);
        // By reference, so that a reply that is refused only after its values were stored would
        // show in the last check.
        Arguments args{Argument::byReference(int32_t(kind))};
        const QString error = errorOf([&] { d->invoke(QStringLiteral("BadShape"), args); });
        QVERIFY2(error.startsWith(QLatin1String("org.freedesktop.DBus.Error.InvalidSignature: ")),
                 qPrintable(error));
        QCOMPARE(args[0].value, Variant(int32_t(kind)));
    }

    void emptyArgumentIsNotSent()
    {
        auto d = connect(QStringLiteral("offer"));
        QVERIFY(d);
        Arguments args{Argument::byValue(Variant()), Argument::byValue(int32_t(-1))};
        // Any error text will do here; what counts is the empty Received list below, which proves
        // that the refusal came before Count reached the server.
        QVERIFY(!errorOf([&] { d->invoke(QStringLiteral("Count"), args); }).isEmpty());
        QCOMPARE(call(*d, "Received"), Variant(QByteArray()));
    }

    void route_data()
    {
        QTest::addColumn<QString>("peerMode");
        QTest::addColumn<bool>("peer");
        // Of the five modes this is the one that leads to a peer connection. The other four must
        // end on the bus without an error, since failing to get a direct connection must not keep
        // the client from working.
        QTest::newRow("address offered") << QStringLiteral("offer") << true;
        QTest::newRow("empty address") << QStringLiteral("none") << false;
        QTest::newRow("method unknown") << QStringLiteral("unknown") << false;
        QTest::newRow("address not local") << QStringLiteral("tcp") << false;
        QTest::newRow("address unreachable") << QStringLiteral("stale") << false;
    }
    void route()
    {
        QFETCH(QString, peerMode);
        QFETCH(bool, peer);
        auto d = connect(peerMode);
        QVERIFY(d);
        // The route is checked from both sides: by what the client says of itself, and by the way
        // the server saw the call arrive.
        QCOMPARE(d->isPeerToPeer(), peer);
        QCOMPARE(d->peerAddress().isEmpty(), !peer);
        QCOMPARE(call(*d, "Route").toString(), peer ? QByteArray("peer") : QByteArray("bus"));
    }

    void series_data()
    {
        QTest::addColumn<QString>("peerMode");
        QTest::addColumn<int>("window");
        for (const char *mode : {"offer", "none"}) {
            // A window of 1 leaves nothing sent ahead. 7 and 32 do not divide the 1000 calls, so
            // the last window is partly filled (1000 = 31 * 32 + 8), while 500 divides them
            // exactly.
            for (int window : {1, 7, 32, 500})
                QTest::addRow("%s/window %d", mode, window) << QString::fromLatin1(mode) << window;
        }
    }
    void series()
    {
        QFETCH(int, window);
        auto d = connectRow();
        QVERIFY(d);
        const int count = 1000;
        std::vector<int> seen;
        d->invokeSeries(
            QStringLiteral("Count"), count, [](int i) { return countArgs(i); },
            [&](int i, const Variant &v) {
                seen.push_back(i);
                // Returning false ends the series, so a wrong answer to call 10 would leave 11
                // entries in seen and fail the count below.
                return v.toInt() == i;
            },
            window);
        QCOMPARE(int(seen.size()), count);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        // The server saw the same calls in the same order as from a blocking loop.
        const QByteArray pipelined = call(*d, "Received").toString();
        // The qualified name bypasses the override in DBusDispatch and runs the base class
        // version, which serves as the reference.
        d->Dispatch::invokeSeries(
            QStringLiteral("Count"), count, [](int i) { return countArgs(i); },
            [](int, const Variant &) { return true; });
        QCOMPARE(pipelined, call(*d, "Received").toString());
        // Two equal lists could both be wrong, for instance both empty, so one is compared with
        // the known numbers as well.
        QCOMPARE(pipelined, numbers(0, count));
    }

    void seriesEarlyStop()
    {
        auto d = connect(QStringLiteral("offer"));
        QVERIFY(d);
        std::vector<int> seen;
        d->invokeSeries(
            QStringLiteral("Count"), 1000, [](int i) { return countArgs(i); },
            [&](int i, const Variant &) {
                seen.push_back(i);
                return i < 10;
            },
            32);
        // The answer that makes the handler return false is itself delivered: calls 0 to 10 make
        // 11.
        QCOMPARE(int(seen.size()), 11);
        // Replies to the calls sent ahead are dropped, not taken by later calls.
        QCOMPARE(call(*d, "Count", countArgs(5000)), Variant(int32_t(5000)));
        const QByteArrayList received = call(*d, "Received").toString().split(',');
        // At least the 11 answered calls and the 5000 have arrived, which makes 12. At most, 31
        // more were under way in the window of 32 while the answer to call 10 was handled: 11 + 31
        // + 1 = 43.
        QVERIFY(received.size() >= 12 && received.size() <= 11 + 31 + 1);
        // How many calls were sent ahead is left open, but they must be an unbroken run from 0,
        // followed by 5000.
        QCOMPARE(received.mid(0, received.size() - 1).join(','),
                 numbers(0, int(received.size()) - 1));
        QCOMPARE(received.last(), QByteArray("5000"));
    }

    void seriesError_data() { routeRows("error"); }
    void seriesError()
    {
        auto d = connectRow();
        QVERIFY(d);
        int delivered = 0;
        const QString error = errorOf([&] {
            d->invokeSeries(
                QStringLiteral("Count"), 1000, [](int i) { return countArgs(i, 500); },
                [&](int i, const Variant &v) {
                    // Counts an answer when it is the next one due and has the right value. If
                    // answer 3 were missing or wrong, delivered would stay at 3, as no later i
                    // equals it.
                    delivered += (i == delivered && v.toInt() == i);
                    return true;
                });
        });
        // Later calls may already be on their way when number 500 fails, yet the error reported is
        // that of call 500, after the answers 0 to 499.
        QCOMPARE(error, QStringLiteral("Corvane.App.Error.Test: refused call 500"));
        QCOMPARE(delivered, 500);
        QCOMPARE(call(*d, "Count", countArgs(7)), Variant(int32_t(7)));
    }

    void seriesBadArguments()
    {
        auto d = connect(QStringLiteral("offer"));
        QVERIFY(d);
        int delivered = 0;
        const QString error = errorOf([&] {
            d->invokeSeries(
                QStringLiteral("Count"), 100,
                [](int i) {
                    // Call 5 gets an argument without a value, which cannot be sent. The answers
                    // to calls 0 to 4 must still be delivered before the error is raised.
                    return i == 5 ? Arguments{Argument{}, Argument::byValue(-1)} : countArgs(i);
                },
                [&](int, const Variant &) {
                    ++delivered;
                    return true;
                });
        });
        QVERIFY(!error.isEmpty());
        QCOMPARE(delivered, 5);
        QCOMPARE(call(*d, "Received").toString(), numbers(0, 5)); // nothing after the bad call
    }

    // A server of the classic interface answers that it does not know the
    // stream: no stream, no error, and the connection carries on. Each
    // method it did not know is asked once.
    void streamNotOffered_data() { routeRows("stream"); }
    void streamNotOffered()
    {
        auto d = connectRow();
        QVERIFY(d);
        // The second round must be answered from what the client remembers. If it asked again,
        // Unknown would list both names twice.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!d->openStream(QStringLiteral("Stream"), countArgs(1)));
            QVERIFY(!d->openStream(QStringLiteral("PartStream"), countArgs(2)));
        }
        QCOMPARE(call(*d, "Count", countArgs(3)), Variant(int32_t(3)));
        QCOMPARE(call(*d, "Unknown").toString(), QByteArray("Stream,PartStream"));
    }

    // A server found anew after a lost peer connection may know what the
    // one before did not: it is asked again.
    void unknownStreamAskedAgainAfterRestart()
    {
        auto d = connect(QStringLiteral("offer"));
        QVERIFY(d);
        QVERIFY(!d->openStream(QStringLiteral("Stream"), {}));
        stopFixture(m_fixture);
        // The first call after the loss fails, and with it the client learns that its peer
        // connection is gone.
        QVERIFY(!errorOf([&] { call(*d, "Route"); }).isEmpty());
        QVERIFY(startFixture({QStringLiteral("--peer"), QStringLiteral("offer")}));
        QVERIFY(!d->openStream(QStringLiteral("Stream"), {}));
        // The new process starts with an empty list, so finding "Stream" in it proves that this
        // server was asked.
        QCOMPARE(call(*d, "Unknown").toString(), QByteArray("Stream"));
    }

    void serverKilled_data()
    {
        QTest::addColumn<QString>("peerMode");
        QTest::addColumn<bool>("duringCall");
        QTest::addColumn<QString>("errorName");
        const QString any = QStringLiteral("org.freedesktop.DBus.Error.");
        // Over the bus, the bus daemon answers for the vanished server with NoReply. Over a peer
        // connection there is nobody in between, so the loss of the connection itself is reported.
        QTest::newRow("during a call/bus") << QStringLiteral("none") << true
                                           << QStringLiteral("org.freedesktop.DBus.Error.NoReply");
        QTest::newRow("during a call/peer")
            << QStringLiteral("offer") << true
            << QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
        // The bus may see the server's end before or after the call arrives.
        QTest::newRow("between calls/bus") << QStringLiteral("none") << false << any;
        QTest::newRow("between calls/peer")
            << QStringLiteral("offer") << false
            << QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
    }
    void serverKilled()
    {
        QFETCH(QString, peerMode);
        QFETCH(bool, duringCall);
        QFETCH(QString, errorName);
        auto d = connect(peerMode);
        QVERIFY(d);
        QCOMPARE(call(*d, "Echo", {Argument::byValue(int32_t(1))}), Variant(int32_t(1)));
        if (!duringCall)
            stopFixture(m_fixture);
        const QString error = errorOf([&] { call(*d, duringCall ? "Die" : "Route"); });
        QVERIFY2(error.startsWith(errorName), qPrintable(error));
        // The error name and ": " must be followed by some message text; a bare name would tell a
        // user nothing.
        QVERIFY2(error.size() > error.indexOf(QLatin1String(": ")) + 2, qPrintable(error));
    }

    void serverRestarted_data() { routeRows("restart"); }
    void serverRestarted()
    {
        QFETCH(QString, peerMode);
        auto d = connect(peerMode);
        QVERIFY(d);
        const QString oldAddress = d->peerAddress();
        stopFixture(m_fixture);
        // The call that meets the dead server reports its error; the one after the restart must
        // work on the same client object.
        QVERIFY(!errorOf([&] { call(*d, "Route"); }).isEmpty());
        QVERIFY(startFixture({QStringLiteral("--peer"), peerMode}));
        const QByteArray expected = peerMode == QLatin1String("offer") ? "peer" : "bus";
        QCOMPARE(call(*d, "Route").toString(), expected);
        QCOMPARE(d->isPeerToPeer(), expected == "peer");
        // In mode "none" both addresses are empty, so they can be compared only on the peer route.
        // A different address there shows that the new server was asked for its own.
        if (d->isPeerToPeer())
            QVERIFY(d->peerAddress() != oldAddress);
    }

    void timeout()
    {
        auto d = connect(QStringLiteral("offer"));
        QVERIFY(d);
        d->setTimeout(300);
        const QString error = errorOf([&] { call(*d, "Ignore"); });
        QVERIFY2(error.startsWith(QLatin1String("org.freedesktop.DBus.Error.NoReply: ")),
                 qPrintable(error));
        QVERIFY(d->isPeerToPeer()); // a slow answer is no reason to give up the connection
        // Still under the short time limit, and the answer must be that of Echo, not one belonging
        // to the call given up.
        QCOMPARE(call(*d, "Echo", {Argument::byValue(int32_t(3))}), Variant(int32_t(3)));
    }

    void createFromProgId()
    {
        // No peer mode is given, and the route checked below shows that the fixture then offers
        // its address.
        QVERIFY(startFixture({}));
        std::unique_ptr<Dispatch> d = createAutomationObject(Service, PeerAddressMethod);
        QCOMPARE(call(*d, "Route").toString(), QByteArray("peer"));
        // The factory yields a callable, hence the second pair of parentheses. The new client is
        // created before the assignment destroys the old one, so both exist for a moment.
        d = connection::corvaneFactory()();
        QCOMPARE(call(*d, "Echo", {Argument::byValue("x")}), Variant("x"));
    }

    // No fixture runs for these rows. "Corvane.Absent" is a well-formed bus name without an owner,
    // so the error has a D-Bus name. "Corvane" lacks the dot that a bus name needs and the last
    // one has slashes, so both get the plain text instead.
    void createFails_data()
    {
        QTest::addColumn<QString>("progId");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("no such service")
            << QStringLiteral("Corvane.Absent")
            << QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: ");
        QTest::newRow("not a name")
            << QStringLiteral("Corvane") << QStringLiteral("Invalid class string");
        QTest::newRow("path characters")
            << QStringLiteral("Corvane.App/../x") << QStringLiteral("Invalid class string");
    }
    void createFails()
    {
        QFETCH(QString, progId);
        QFETCH(QString, errorStart);
        const QString error = errorOf([&] { createAutomationObject(progId); });
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
    }

    // A bus whose service folder names the test object: creating the object
    // starts it by activation.
    void createStartsService()
    {
        // The service file, the bus configuration and the sockets share this folder, apart from
        // the session bus of the other tests.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("services")));
        QFile service(dir.filePath(QStringLiteral("services/Corvane.App.service")));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=Corvane.App\nExec=" AUTOMATION_FIXTURE
                      " --socket-dir " +
                      QFile::encodeName(dir.path()) + "\n");
        // Closing writes out what QFile still buffers; the daemon must find both files complete
        // when it starts.
        service.close();
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
            "<type>session</type>\n<listen>unix:dir=" +
            dir.path().toUtf8() + "</listen>\n<servicedir>" + dir.path().toUtf8() +
            "/services</servicedir>\n<policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>\n</busconfig>\n");
        config.close();

        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(),
                      QStringLiteral("--print-address")});
        // The daemon prints its address once it listens, so this wait also makes sure that the
        // connection below can succeed.
        QVERIFY(daemon.waitForReadyRead(20000));
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());
        {
            // The inner block ends the life of the client and of this handle before
            // disconnectFromBus, because Qt keeps a connection open while copies of it are in use.
            const QDBusConnection bus =
                QDBusConnection::connectToBus(address, QStringLiteral("activation"));
            QVERIFY(bus.isConnected());
            std::unique_ptr<Dispatch> d = createAutomationObject(Service, bus, PeerAddressMethod);
            // This test never calls startFixture, so an answer can only come from a server that
            // the bus started.
            QCOMPARE(call(*d, "Route").toString(), QByteArray("peer"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("activation"));
        daemon.terminate();
        daemon.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(DBusDispatchTest)
#include "tst_dbusdispatch.moc"
