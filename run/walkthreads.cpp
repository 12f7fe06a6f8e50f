/*
 * Picks a thread count; a negative request counts as none.
 */
#include "run/walkthreads.h"

#include <QThread>

#include <algorithm>

namespace run {

int walkThreads(int asked)
{
    return std::clamp(asked > 0 ? asked : QThread::idealThreadCount(), 1, kMaxWalkThreads);
}

} // namespace run
