/*
 * Sets up the main window on a demo server and times a command and a page of that window in
 * alternation, keeping the fastest turn of each. The measurements come in as callables, and a turn
 * counts only if both report success and the window's recorded dialogs are still empty.
 */
#include "bench/support/windowturns.h"

#include "bench/support/benchbus.h"
#include "connection/corvaneobject.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace bench {

void offscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

app::ShellServices BenchWindow::servicesFor(const DemoServer &server,
                                            widgets::ScriptedDialogs &dialogs)
{
    app::ShellServices services;
    services.factory = connection::corvaneFactory();
    services.dialogs = &dialogs;
    services.launcher = [](const QUrl &) { return false; };
    services.programPath = QCoreApplication::applicationFilePath();
    services.settingsFile = server.filePath(QStringLiteral("zedora.ini"));
    return services;
}

// The shell gets a pointer to m_dialogs, which is declared before m_shell and so is constructed
// before it and destroyed after it.
BenchWindow::BenchWindow(const DemoServer &server) : m_shell(servicesFor(server, m_dialogs))
{
    window().show();
}

Timing commandTiming(const QString &program, const QStringList &arguments)
{
    const ProgramRun run = runProgram(program, arguments);
    return {run.seconds, run.lines, run.ok};
}

BestTurns bestOfTurns(const char *benchmark, int rounds, const BenchWindow &window,
                      const std::function<Timing()> &command, const std::function<Timing()> &page)
{
    // The warm-up timings are dropped, but a dialog raised here still fails the first turn.
    command();
    page();
    BestTurns best;
    for (int i = 0; i < rounds; ++i) {
        const Timing c = command();
        const Timing p = page();
        if (!c.ok || !p.ok || !window.dialogTexts().isEmpty()) {
            std::fprintf(stderr, "%s: a run failed %s\n", benchmark,
                         qPrintable(window.dialogTexts()));
            return best;
        }
        // Turn 0 sets the figure without comparing, since the default of 0 seconds would beat a
        // real time.
        if (i == 0 || c.seconds < best.command.seconds)
            best.command = c;
        if (i == 0 || p.seconds < best.window.seconds)
            best.window = p;
    }
    best.ok = true;
    return best;
}

} // namespace bench
