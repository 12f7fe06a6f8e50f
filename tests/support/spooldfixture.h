#pragma once

// A corvane-spoold process of its own for each test, on a temporary base
// directory, on the private session bus the test runs under.

#include "platform/automation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace spooltest {

// Polls `condition` until it holds, for at most about 20 seconds.
bool eventually(const std::function<bool()> &condition);

class ServerProcess
{
public:
    ServerProcess(const QStringList &arguments, const QProcessEnvironment &environment);
    ~ServerProcess();

    // Starts the server and waits until it owns its bus name (true) or ends (false).
    bool startAndWait(const QDBusConnection &bus);
    // Starts the server and waits until it ends; answers its exit code.
    int runToExit();
    void kill();
    void terminate();
    bool waitForExit();
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QString errorOutput() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QStringList m_arguments;
};

class SpoolBusTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's environment: the test's runtime folder (or, with
    // withPeer false, a runtime "folder" that is a file, so the server can
    // offer no peer-to-peer door and every call goes through the bus).
    QProcessEnvironment serverEnvironment(bool withPeer = true) const;
    QString base() const { return m_dir.path() + QStringLiteral("/base"); }
    QString basePath(const char *relative) const
    {
        return base() + QLatin1Char('/') + QLatin1String(relative);
    }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/runtime"); }

    // Starts a server on base() and connects the automation object to it.
    void startServer(bool withPeer = true);
    void startServerWith(const QStringList &arguments, bool withPeer = true);
    void stopServer();

    platform::Variant call(const char *method, platform::Arguments args = {});
    platform::Variant call(const char *method, const platform::Variant &a);
    platform::Variant call(const char *method, const platform::Variant &a,
                           const platform::Variant &b);
    int32_t openGroup(const QByteArray &name) { return call("NewsGrpOpen", name).toInt(); }
    // A call on the session bus as it is, for what a Dispatch cannot pass (file descriptors).
    QDBusMessage rawCall(const char *method, const QVariantList &args);

    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<platform::Dispatch> m_object;
};

} // namespace spooltest
