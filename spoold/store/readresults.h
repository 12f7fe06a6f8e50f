#pragma once

// What reading a group or an article answers, from the spool or from any
// other source of articles (spoold/sources/articlesource.h).

namespace spoold::store {

struct GroupStats
{
    int count = 0;
    int min = 1; // an empty group answers min 1, max 0
    int max = 0;
};

enum class ReadResult
{
    Ok,
    Missing,
    TooLarge
};

} // namespace spoold::store
