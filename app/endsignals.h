#pragma once

// SIGTERM and SIGHUP, what a logout or `kill` sends, end the window as a
// close does, so that the settings are saved on the way out. Made first in
// main(), before any thread starts: the two signals are blocked in every
// thread and read from a signalfd in the event loop, so no signal handler
// and no state outside the object are needed.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace app {

class EndSignals : public QObject
{
public:
    EndSignals();
    ~EndSignals() override;
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // Once the event loop can run: `onEnd` runs at the first of the signals.
    void watch(std::function<void()> onEnd);

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_onEnd;
};

} // namespace app
