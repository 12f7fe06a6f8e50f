#pragma once

// How a long run of a page unit (the statistics run, a group's article list,
// the rule tally, the search) and the front end that started it talk: the run
// reports its progress with a status text, gives the front end moments to let
// its event loop run, and asks whether it is to stop. Each unit decides how
// often it does each and writes its own texts; a front end only shows them.
// Errors are no part of it: a run raises them, and one that keeps what it
// counted leaves that where its caller finds it.

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace run {

struct Observer
{
    // A report: the run's status text, and how many of all its parts are done.
    using Progress = std::function<void(const QByteArray &text, int64_t done, int64_t total)>;

    // The front end's parts; any may be left unset: an unset part takes no
    // report, lets nothing run, never stops the run (the braces let a front
    // end name only the parts it sets).
    Progress onProgress{};
    std::function<void()> onYield{};
    std::function<bool()> isStopRequested{};

    // What the run calls.
    void progress(const QByteArray &text, int64_t done, int64_t total) const;
    void yield() const;
    bool stopRequested() const;
};

} // namespace run
