#pragma once

// The application's idle hook. It reports `idle` when the event loop has
// emptied its queue after a burst of events from outside the program (input,
// window-system events) and is about to sleep: never from a timer, never inside
// a nested event loop (a modal dialog, a message box), and once per burst
// however often the loop passes by before it really sleeps (the glib event
// loop signals about-to-block between the steps of zero-time timers too).

#include <QObject>

namespace widgets {

class IdleMonitor : public QObject
{
    Q_OBJECT
public:
    explicit IdleMonitor(QObject *parent = nullptr);

    // Starts watching the event loop that runs at `loopLevel` (1 for the
    // application's own loop).
    void start(int loopLevel = 1);
    void stop();

signals:
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void aboutToBlock();

    int m_level = 0;
    bool m_woken = true;
    bool m_running = false;
};

} // namespace widgets
