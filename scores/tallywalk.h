#pragma once

// Runs the server's score test over many articles of one group and counts the
// results into a ScoreTally.

#include "connection/zbCorvane.h"
#include "run/observer.h"
#include "scores/scoretally.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace scores {

// The tally lets its front end run its event loop (a Stop button, repainting)
// once per this many score tests, and after the last.
inline constexpr int32_t TallyYieldEvery = 50;

// The progress text after `done` of `total` score tests: "Score test 5 of 9".
QByteArray tallyProgressText(int32_t done, int32_t total);

// Tests the score of every article `artNos` names in group `groupIndex` of
// `corvane`'s group table and adds each to `tally`. Gives each article the
// same text and score test as TCorvane::TestScore, but reads the texts through
// one open group and sends those reads ahead. After each article `observer`
// gets the progress (tallyProgressText, the articles tallied, all to tally)
// and is asked whether to stop; it yields every TallyYieldEvery articles and
// after the last. True when every article was tallied, false when the
// observer stopped the run. Raises the server's errors (the group handle is
// given back first; `tally` keeps what was counted) and a std::runtime_error
// when the group cannot be opened.
bool runScoreTally(TCorvane &corvane, int32_t groupIndex, std::vector<int32_t> artNos,
                   ScoreTally &tally, const run::Observer &observer);

// How a tally of a listed group ended: the report of what was counted, also
// when an error ended it early.
struct TallyOutcome
{
    QByteArray groupName;
    int32_t listed = 0;       // articles listed to be tested
    ScoreTally tally;         // what was counted
    QList<QByteArray> report; // tallyLines of it; empty when the run ended before its walk
    bool complete = false;    // every article tested, not stopped
    int32_t tested = 0;       // articles whose score was counted
    double seconds = 0;       // from the start to the end of the run
};

// The rule tally of the Scores page: the group's score list, the score test of
// every listed article (runScoreTally) and the report, into `outcome`. An
// error of the walk does not lose what was counted: `outcome` holds its
// report when the error goes on, for the caller to show beside the error. An
// error before the walk (the score list) leaves the report empty.
void tallyListedArticles(TCorvane &corvane, int32_t groupIndex, std::vector<int32_t> artNos,
                         TallyOutcome &outcome, const run::Observer &observer);

// The status after the run: "DONE! 9 articles in 0.25 s", or "ABORTED! ..."
// when it was stopped or ended by an error, the seconds in the user's locale.
QString tallyEndText(const TallyOutcome &outcome);

} // namespace scores
