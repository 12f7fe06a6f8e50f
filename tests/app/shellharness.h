#pragma once

// The program's windows against a scripted server and scripted dialogs, with
// the settings file in the test's own configuration folder.

#include "app/ZDMain.h"
#include "app/ZDShowMessage.h"
#include "app/appinfo.h"
#include "app/shell.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/scripteddispatch.h"
#include "widgets/dialogs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

// A scripted server: every connection the factory makes answers from the
// fields below, read at the moment of the call.
struct ScriptedServer
{
    QList<QByteArray> groups{"alt.test", "comp.lang.c", "internal.misc"};
    bool idle = true;
    int threads = 0;
    QByteArray article;
    // The base directory that ControlGetPath reports.
    QByteArray serverPath = "/srv/corvane/";
    // Refuses the connection with this message when set, as a bus does when
    // no server runs.
    QString refusal;
    // Fails the first query of a connection with this message when set.
    QString firstCallFailure;
    platform::ScriptedDispatch *current = nullptr;
    int connections = 0;

    platform::DispatchFactory factory()
    {
        return [this]() -> std::unique_ptr<platform::Dispatch> {
            ++connections;
            if (!refusal.isEmpty())
                throw platform::AutomationError(refusal, true);
            auto server = std::make_unique<platform::ScriptedDispatch>();
            server->answer(QStringLiteral("ControlGetPath"), serverPath);
            server->answer(QStringLiteral("ControlGetVersion"), "1.2.3");
            server->answer(QStringLiteral("ControlGetInfo"), "Corvane test server");
            server->on(QStringLiteral("ControlIsIdle"),
                       [this](platform::Arguments &) { return platform::Variant(idle); });
            server->on(QStringLiteral("ControlThreadCount"), [this](platform::Arguments &) {
                return platform::Variant(int32_t(threads));
            });
            server->on(QStringLiteral("NewsGrpCount"), [this](platform::Arguments &) {
                return platform::Variant(int32_t(groups.size()));
            });
            server->on(QStringLiteral("NewsGrpName"), [this](platform::Arguments &args) {
                return platform::Variant(groups.value(args.at(0).value.toInt()));
            });
            server->answer(QStringLiteral("NewsGrpOpen"), int32_t(1));
            server->answer(QStringLiteral("NewsGrpClose"), true);
            server->on(QStringLiteral("NewsArtText"),
                       [this](platform::Arguments &) { return platform::Variant(article); });
            if (!firstCallFailure.isEmpty())
                server->failAt(0, firstCallFailure);
            current = server.get();
            return server;
        };
    }
};

// What the window says of a server that stopped answering, as the scripted
// server's refusal and loss do (they give no bus error name).
inline QString notAnswering()
{
    return QStringLiteral("The Corvane server is not answering: it has stopped or is hung. Start "
                          "it again with \"corvane-spoold --base DIR\" (a demo: \"corvane-spoold "
                          "--demo\"), or name its base directory in "
                          "~/.config/corvane-spoold.conf (\"base = DIR\") for the session bus to "
                          "start it.");
}

struct ShellHarness
{
    ScriptedServer server;
    widgets::ScriptedDialogs dialogs;
    widgets::ScreenFacts screen{QSize(1024, 768), 96, QRect()};
    QList<QUrl> launched;
    QTemporaryFile program;
    QTemporaryDir historyFolder; // the statistics runs of this harness's windows
    std::unique_ptr<app::ZedoraShell> shell;

    // Starts without a settings file and leaves none behind.
    ShellHarness()
    {
        QStandardPaths::setTestModeEnabled(true);
        program.open();
        removeSettings();
    }
    ~ShellHarness()
    {
        end();
        removeSettings();
    }

    static QString settingsFile() { return app::settingsFilePath(); }
    static void removeSettings()
    {
        QFile::remove(settingsFile());
        QDir().rmdir(settingsFile()); // left by a test of an unwritable file
    }

    TMainForm &start()
    {
        app::ShellServices services;
        services.factory = server.factory();
        services.dialogs = &dialogs;
        services.launcher = [this](const QUrl &url) {
            launched << url;
            return true;
        };
        services.programPath = program.fileName();
        services.settingsFile = settingsFile();
        services.historyFolder = historyFolder.path();
        services.screen = [this] { return screen; };
        shell = std::make_unique<app::ZedoraShell>(services);
        return shell->mainForm();
    }

    TMainForm &main() const { return shell->mainForm(); }

    // Closes the main window and ends the program.
    void end()
    {
        if (shell)
            shell->mainForm().close();
        shell.reset();
    }

    template <class T> T *find(const char *name) const
    {
        return shell->mainForm().findChild<T *>(QString::fromLatin1(name));
    }
};
