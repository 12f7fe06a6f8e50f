#pragma once

// Ctrl+C (SIGINT) and a reader that went away (SIGPIPE), handled so that a
// walk over articles ends cleanly: at its next step, with the server's article
// stream and group closed and what it found written. Afterwards the program
// ends by the signal, so the shell sees the status it expects (130, 141), as
// from grep. Outside a walk Ctrl+C ends the program at once, as by default.
//
// Both signals are blocked in every thread (the object is made before any
// thread starts); a thread of the object's own takes SIGINT with sigwait, so
// no signal handler and no state outside the object are needed. SIGPIPE is
// sent to the thread that wrote: it stays pending there, and the write
// reports EPIPE.

#include <atomic>
#include <memory>

namespace cli {

class StopSignals
{
public:
    // First in main(), before QCoreApplication or anything else starts a thread.
    StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // While one exists, Ctrl+C asks the walk to stop instead of ending the
    // program; when it goes, a Ctrl+C that came ends the program.
    class Walk
    {
    public:
        explicit Walk(StopSignals *owner);
        ~Walk();
        Walk(const Walk &) = delete;
        Walk &operator=(const Walk &) = delete;
        // Ctrl+C came since the walk began.
        bool interrupted() const;

    private:
        StopSignals *m_signals;
    };

    // Ends the program by SIGPIPE when a write of this thread met a closed
    // pipe, as the default action would have; output is flushed first.
    static void endIfOutputClosed();

private:
    struct State
    {
        std::atomic<bool> walking{false};
        std::atomic<bool> interrupted{false};
    };
    std::shared_ptr<State> m_state;
};

} // namespace cli
