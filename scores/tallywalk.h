#pragma once

// Runs the server's score test over many articles of one group and counts the
// results into a ScoreTally.

#include "connection/zbCorvane.h"
#include "scores/scoretally.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace scores {

// Called after each article with the number tallied so far and the number to
// tally; answers false to stop.
using TallyProgressFn = std::function<bool(int32_t Done, int32_t Total)>;

// Tests the score of every article `ArtNos` names in group `GroupIndex` of
// `Corvane`'s group table and adds each to `Tally`. Gives each article the
// same text and score test as TCorvane::TestScore, but reads the texts through
// one open group and sends those reads ahead. True when every article was
// tallied, false when `Progress` stopped the run. Raises the server's errors
// (the group handle is given back first) and a std::runtime_error when the
// group cannot be opened.
bool runScoreTally(TCorvane &Corvane, int32_t GroupIndex, std::vector<int32_t> ArtNos,
                   ScoreTally &Tally, const TallyProgressFn &Progress);

} // namespace scores
