#pragma once

// A long run inside a click handler that lets the event loop run now and then,
// so that its Stop button and the window stay usable: the rule tally and the
// search. Closing the window during the run stops it first; the window closes
// once the run has unwound.

#include "run/observer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace app {

class StoppableRun
{
public:
    // `setRunning` puts the page's controls in the running or the idle state.
    StoppableRun(QWidget &window, std::function<void(bool running)> setRunning);

    // Ends the run on every path out of the handler that started it.
    class Scope
    {
    public:
        explicit Scope(StoppableRun &run) : m_run(run) {}
        ~Scope() { m_run.finish(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        StoppableRun &m_run;
    };
    [[nodiscard]] Scope start();

    bool isRunning() const { return m_running; }
    void requestStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }
    // True while a close of the window waits for the run to end.
    bool closePending() const { return m_closeWhenDone; }

    // Lets the event loop run: the Stop button, repainting, a close request.
    void yield();
    // The observer to hand to the unit that does the run: `progress` shows
    // its reports, its yields let the event loop run, and a stop asked for
    // (Stop, a close of the window) ends it.
    run::Observer observer(run::Observer::Progress progress);
    // A close request while the run goes on: stops the run and answers true
    // (the window closes when it has ended); false when nothing runs.
    bool deferClose();

private:
    void finish();

    QPointer<QWidget> m_window;
    std::function<void(bool)> m_setRunning;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_closeWhenDone = false;
};

} // namespace app
