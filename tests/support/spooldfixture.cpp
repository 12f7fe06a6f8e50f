/*
 * Runs the server binary as a child process for each test and talks to it over the session bus.
 * SetUp() prepares the folders and the spool, a test then calls startServer() before call(), and
 * TearDown() stops the server and waits for its bus name to be free. All servers take the same
 * name, so two tests sharing one bus cannot overlap.
 */
#include "tests/support/spooldfixture.h"
#include "connection/corvaneobject.h"

#include "platform/dbusdispatch.h"
#include "tests/support/buswait.h"
#include "tests/support/spooltestutil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QThread>

namespace spooltest {

namespace {
const QString kService = QStringLiteral("Corvane.App");
} // namespace

// 1000 rounds of 20 ms make the 20 seconds, not counting the time the condition itself takes; one
// last check follows the final sleep.
bool eventually(const std::function<bool()> &condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        QThread::msleep(20);
    }
    return condition();
}

ServerProcess::ServerProcess(const QStringList &arguments, const QProcessEnvironment &environment)
    : m_arguments(arguments)
{
    m_process.setProcessEnvironment(environment);
    // Standard output passes through to the test's own, while standard error stays captured for
    // errorOutput().
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
}

// Kills a server that is still running, so a test that fails halfway leaves no process behind.
ServerProcess::~ServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool ServerProcess::startAndWait(const QDBusConnection &bus)
{
    m_process.start(QStringLiteral(SPOOLD_BINARY), m_arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // A server that ends (it refused to start) will never take the name.
    return waitForBusName(
               bus, kService, [this] { return m_process.state() == QProcess::NotRunning; },
               std::chrono::seconds(20)) &&
           m_process.state() == QProcess::Running;
}

int ServerProcess::runToExit()
{
    m_process.start(QStringLiteral(SPOOLD_BINARY), m_arguments);
    m_process.waitForFinished(60000);
    // A server that crashed has no meaningful exit code and is reported as -1.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ServerProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

void ServerProcess::terminate()
{
    m_process.terminate();
}

bool ServerProcess::waitForExit()
{
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20000);
}

void SpoolBusTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(runtimeDir()));
    // Gives the runtime folder mode 0700, access for its owner alone, as is required of an
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeSpool(base(), {QStringLiteral("alt.test"), QStringLiteral("comp.lang.c"),
                       QStringLiteral("de.test")});
}

void SpoolBusTest::TearDown()
{
    stopServer();
}

QProcessEnvironment SpoolBusTest::serverEnvironment(bool withPeer) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString runtime = runtimeDir();
    if (!withPeer) {
        runtime = m_dir.path() + QStringLiteral("/not-a-folder");
        writeFile(runtime, "");
    }
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

void SpoolBusTest::startServer(bool withPeer)
{
    startServerWith({QStringLiteral("--base"), base()}, withPeer);
}

void SpoolBusTest::startServerWith(const QStringList &arguments, bool withPeer)
{
    m_server = std::make_unique<ServerProcess>(arguments, serverEnvironment(withPeer));
    // ASSERT_TRUE returns from this function on failure, so no object is created for a server that
    // did not come up.
    ASSERT_TRUE(m_server->startAndWait(QDBusConnection::sessionBus()))
        << m_server->errorOutput().toStdString();
    m_object = connection::createCorvaneObject();
}

void SpoolBusTest::stopServer()
{
    // The object goes first, so none is left over for a server that is about to end.
    m_object.reset();
    if (m_server) {
        m_server->terminate();
        // EXPECT_TRUE carries on after a failure, so reset() still runs and the destructor kills a
        // server that ignored terminate().
        EXPECT_TRUE(m_server->waitForExit());
        m_server.reset();
    }
    // The name must be free before the next test starts its server.
    ASSERT_TRUE(eventually([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value();
    }));
}

// The arguments are a copy, so values written back by the server do not reach the test; one that
// needs them calls m_object->invoke() itself.
platform::Variant SpoolBusTest::call(const char *method, platform::Arguments args)
{
    return m_object->invoke(QLatin1String(method), args);
}

platform::Variant SpoolBusTest::call(const char *method, const platform::Variant &a)
{
    return call(method, platform::Arguments{platform::Argument::byValue(a)});
}

platform::Variant SpoolBusTest::call(const char *method, const platform::Variant &a,
                                     const platform::Variant &b)
{
    return call(method, platform::Arguments{platform::Argument::byValue(a),
                                            platform::Argument::byValue(b)});
}

// The service name doubles as the interface name. A failure comes back as an error message in the
// reply, not as an exception, and the wait ends after 20 seconds.
QDBusMessage SpoolBusTest::rawCall(const char *method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/Corvane/App"),
                                                          kService, QLatin1String(method));
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
}

} // namespace spooltest
