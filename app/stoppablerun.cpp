/*
 * Keeps the state of one long run: start() marks it running and returns a guard whose end calls
 * finish(). In between, yield() lets in events that may ask for a stop, which the observer passes
 * on to the unit doing the work.
 */
#include "app/stoppablerun.h"

#include <QCoreApplication>
#include <QTimer>

namespace app {

StoppableRun::StoppableRun(QWidget &window, std::function<void(bool running)> setRunning)
    : m_window(&window), m_setRunning(std::move(setRunning))
{
}

StoppableRun::Scope StoppableRun::start()
{
    m_running = true;
    m_stopRequested = false;
    m_setRunning(true);
    return Scope(*this);
}

void StoppableRun::yield()
{
    QCoreApplication::processEvents();
}

run::Observer StoppableRun::observer(run::Observer::Progress progress)
{
    return {.onProgress = std::move(progress),
            .onYield = [this] { yield(); },
            .isStopRequested = [this] { return m_stopRequested; }};
}

bool StoppableRun::deferClose()
{
    if (!m_running)
        return false;
    // Kept until finish(), which clears it and only then closes the window.
    m_closeWhenDone = true;
    m_stopRequested = true;
    return true;
}

void StoppableRun::finish()
{
    m_running = false;
    m_setRunning(false);
    // The close comes from the event loop, once the handler has unwound.
    if (std::exchange(m_closeWhenDone, false) && m_window)
        QTimer::singleShot(0, m_window.data(), &QWidget::close);
}

} // namespace app
