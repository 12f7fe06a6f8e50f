#pragma once

// Runs the server's score test over many articles of one group and counts the
// results into a ScoreTally.

#include "connection/zbCorvane.h"
#include "scores/scoretally.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <exception>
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

// How a tally of a listed group ended: the report of what was counted, on
// every path, and the error that ended it early, if one did.
struct TallyOutcome
{
    QByteArray GroupName;
    int32_t Listed = 0;       // articles listed to be tested
    ScoreTally Tally;         // what was counted
    QList<QByteArray> Report; // tallyReport of it
    bool Complete = false;    // every article tested, not stopped
    int32_t Tested = 0;       // articles whose score was counted
    std::exception_ptr Error; // the server's error that ended the run
};

// The rule tally of the Scores page: the group's score list, the score test of
// every listed article (runScoreTally) and the report. An error of the walk
// does not lose what was counted: the outcome holds the report and the error,
// which the caller raises again once it has shown the report.
TallyOutcome tallyListedArticles(TCorvane &corvane, int32_t groupIndex, std::vector<int32_t> artNos,
                                 const TallyProgressFn &progress);

} // namespace scores
