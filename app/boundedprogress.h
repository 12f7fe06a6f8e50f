#pragma once

// Progress of a long run passed on at a bounded rate: a run that reports each
// of 30,000 articles would spend its time drawing the status bar. It passes a
// run's report on to a progress handler (the window's) when `intervalMs` have
// gone by since the last one it passed on, and the last report of all when the
// run ends (finish), so the status shows what was last reported.

#include "connection/zbCorvane.h"
#include "run/observer.h"

#include <QElapsedTimer>

namespace app {

class BoundedProgress
{
public:
    BoundedProgress(TProgressEvent handler, int intervalMs);
    BoundedProgress(const BoundedProgress &) = delete;
    BoundedProgress &operator=(const BoundedProgress &) = delete;

    // The observer to hand to the run; it must not outlive this object.
    run::Observer observer();
    // Passes on the last report if it was held back. A run that ends by an
    // error does not call it: its held report is dropped.
    void finish();

private:
    void report(const QByteArray &text, int64_t done, int64_t total);

    TProgressEvent m_handler;
    int m_intervalMs;
    QElapsedTimer m_sincePassed;
    struct
    {
        QByteArray text;
        int32_t total = 0;
        int32_t current = 0;
        bool held = false;
    } m_last;
};

} // namespace app
