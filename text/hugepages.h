#pragma once

// Large buffers backed by huge pages. A buffer of a hundred megabytes filled
// in 4 KiB pages takes some twenty-five thousand page faults, which is most of
// what reading a large file into fresh memory or building a list of a million
// lines costs; in 2 MiB pages it takes some fifty.

#include <QtGlobal>

namespace text {

// Asks the system to back the whole pages of [data, data + bytes) with huge
// pages, where it does so on request (Linux transparent huge pages). Only
// advice, for memory not yet written to: where it is not followed, or for a
// buffer of a few megabytes, nothing changes.
void adviseHugePages(void *data, qsizetype bytes);

} // namespace text
