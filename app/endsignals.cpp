/*
 * Turns SIGTERM and SIGHUP into a callback in the event loop: the constructor blocks both and
 * opens a signalfd, and watch() attaches the notifier that reads it.
 */
#include "app/endsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace app {

namespace {

sigset_t endSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

EndSignals::EndSignals()
{
    const sigset_t set = endSignals();
    // New threads inherit this mask; one without it could take a signal's default action and end
    // the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

EndSignals::~EndSignals()
{
    // The notifier goes first, while the descriptor it watches is still open.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void EndSignals::watch(std::function<void()> onEnd)
{
    if (m_fd < 0)
        return;
    m_onEnd = std::move(onEnd);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info;
        bool came = false;
        // Reads until the non-blocking descriptor is empty, so both signals pending together give
        // one call.
        while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info))
            came = true;
        if (came && m_onEnd)
            m_onEnd();
    });
}

} // namespace app
