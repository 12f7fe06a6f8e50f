/*
 * Forwards a run's calls to the callbacks that are set; calling an empty std::function would
 * throw.
 */
#include "run/observer.h"

namespace run {

void Observer::progress(const QByteArray &text, int64_t done, int64_t total) const
{
    if (onProgress)
        onProgress(text, done, total);
}

void Observer::yield() const
{
    if (onYield)
        onYield();
}

bool Observer::stopRequested() const
{
    return isStopRequested && isStopRequested();
}

} // namespace run
