#pragma once

// What the benchmarks of a page of the window beside zedora-cli share: the
// main window on the demo server's bus (offscreen unless a display is given),
// with dialogs that only record, and the turns of the two measurements.

#include "app/ZDMain.h"
#include "app/shell.h"
#include "bench/support/demoserver.h"
#include "tests/support/scripteddialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace bench {

// Before the QApplication: offscreen when there is no display.
void offscreenWithoutDisplay();

class BenchWindow
{
public:
    // The shell's main window, shown, its settings beside `server`'s spool.
    explicit BenchWindow(const DemoServer &server);

    TMainForm &window() { return m_shell.mainForm(); }
    // What the dialogs showed, joined: empty when no run failed.
    QString dialogTexts() const { return m_dialogs.texts().join(QLatin1Char(' ')); }

private:
    static app::ShellServices servicesFor(const DemoServer &server,
                                          widgets::ScriptedDialogs &dialogs);

    widgets::ScriptedDialogs m_dialogs;
    app::ZedoraShell m_shell;
};

struct Timing
{
    double seconds = 0;
    qint64 listed = 0;
    bool ok = false;
};

// zedora-cli with `arguments` as a whole command: its time and the lines it
// printed.
Timing commandTiming(const QString &program, const QStringList &arguments);

struct BestTurns
{
    Timing command;
    Timing window;
    bool ok = false;
};

// One warm-up run of each, then `rounds` turns of the two; the best of each
// counts. Not ok, said on standard error under `benchmark`, when a run
// failed or a dialog was shown.
BestTurns bestOfTurns(const char *benchmark, int rounds, const BenchWindow &window,
                      const std::function<Timing()> &command, const std::function<Timing()> &page);

} // namespace bench
