/*
 * Wraps an observer's progress and stop callbacks in one handler.
 */
#include "run/connectionprogress.h"

namespace run {

TProgressEvent progressEventOf(const Observer &observer)
{
    if (!observer.onProgress && !observer.isStopRequested)
        return {};
    return [&observer](const QByteArray &text, int32_t total, int32_t current) {
        // The handler gets the total first, the observer the done count.
        observer.progress(text, current, total);
        return !observer.stopRequested();
    };
}

} // namespace run
