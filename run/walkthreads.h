#pragma once

// How many threads a walk over articles (the search, the detailed
// statistics, ...) uses: each reads a stream of its own, and the server
// serves at most 64 streams to all of its clients together, so that one
// client keeps within a quarter of them.

namespace run {

// The most threads, and so streams at once, that one walk takes.
inline constexpr int kMaxWalkThreads = 16;

// The threads of a walk: `asked` bounded to 1..kMaxWalkThreads, or, for 0
// (none asked), as many as the machine has cores (QThread::idealThreadCount)
// within that bound.
int walkThreads(int asked = 0);

} // namespace run
