#include "cli/stopsignals.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace cli {

namespace {

// Ends the program by `signal` with its default action. Only the thread that
// writes the output may flush it: another would wait for it forever while it
// waits for a full pipe.
[[noreturn]] void endBy(int signal, bool flush)
{
    if (flush)
        std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // A signal that was pending is delivered on the unblock already.
    std::_Exit(128 + signal);
}

bool pending(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigpending(&set);
    return sigismember(&set, signal) == 1;
}

} // namespace

StopSignals::StopSignals() : m_state(std::make_shared<State>())
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // The waiter lives as long as the process; it shares the state, so it
    // never reaches into an object that is gone.
    std::thread([state = m_state] {
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        for (;;) {
            int signal = 0;
            if (sigwait(&interrupt, &signal) != 0)
                continue;
            state->interrupted = true;
            if (!state->walking)
                endBy(SIGINT, false);
        }
    }).detach();
}

StopSignals::Walk::Walk(StopSignals *owner) : m_signals(owner)
{
    if (m_signals) {
        m_signals->m_state->interrupted = false;
        m_signals->m_state->walking = true;
    }
}

StopSignals::Walk::~Walk()
{
    if (!m_signals)
        return;
    m_signals->m_state->walking = false;
    if (m_signals->m_state->interrupted)
        endBy(SIGINT, true);
}

bool StopSignals::Walk::interrupted() const
{
    return m_signals && m_signals->m_state->interrupted;
}

void StopSignals::endIfOutputClosed()
{
    if (pending(SIGPIPE))
        endBy(SIGPIPE, false);
}

} // namespace cli
