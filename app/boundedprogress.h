#pragma once

// Progress of a long run passed on at a bounded rate: a run that reports each
// of 30,000 articles would spend its time drawing the status bar. While it
// lives, it stands in for a progress handler (the connection's) and passes on a
// report when `intervalMs` have gone by since the last one it passed on, and
// the last report of all when it ends (finish), so the status shows what was
// last reported.

#include "connection/zbCorvane.h"

#include <QElapsedTimer>

class BoundedProgress
{
public:
    BoundedProgress(TProgressEvent &handler, int intervalMs);
    ~BoundedProgress();
    BoundedProgress(const BoundedProgress &) = delete;
    BoundedProgress &operator=(const BoundedProgress &) = delete;

    // Passes on the last report if it was held back, and gives the handler back.
    void finish();

private:
    bool report(const QByteArray &text, int32_t total, int32_t current);

    TProgressEvent &m_slot;   // where the handler is called from
    TProgressEvent m_handler; // the one it stands in for
    int m_intervalMs;
    bool m_finished = false;
    QElapsedTimer m_sincePassed;
    struct
    {
        QByteArray text;
        int32_t total = 0;
        int32_t current = 0;
        bool held = false;
    } m_last;
};
