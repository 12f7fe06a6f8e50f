#include "scores/tallywalk.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace scores {

namespace {

// Articles read ahead before their score tests: enough to keep the reads
// pipelined, few enough that the texts held stay small.
constexpr size_t ReadAhead = 256;

} // namespace

QByteArray tallyProgressText(int32_t done, int32_t total)
{
    return "Score test " + QByteArray::number(done) + " of " + QByteArray::number(total);
}

bool runScoreTally(TCorvane &corvane, int32_t groupIndex, std::vector<int32_t> artNos,
                   ScoreTally &tally, const run::Observer &observer)
{
    if (groupIndex < 0 || size_t(groupIndex) >= corvane.Groups.size())
        throw std::out_of_range("no such newsgroup");
    // A copy: the table may be rebuilt while progress is shown.
    const QByteArray name = corvane.Groups[size_t(groupIndex)].Name;
    std::sort(artNos.begin(), artNos.end());
    artNos.erase(std::unique(artNos.begin(), artNos.end()), artNos.end());
    const int32_t total = int32_t(artNos.size());
    if (total == 0)
        return true;

    // Closed by its destructor, errors of the close swallowed: the tally's
    // figures are what matters once the walk is over.
    const TCorvane::GroupHandle open(corvane, name);
    if (!open.isOpen())
        throw std::runtime_error("Cannot open the newsgroup " + name.toStdString());

    int32_t done = 0;
    std::vector<QByteArray> texts;
    for (size_t first = 0; first < artNos.size(); first += ReadAhead) {
        const size_t last = std::min(first + ReadAhead, artNos.size()) - 1;
        texts.assign(last - first + 1, QByteArray());
        size_t next = first;
        corvane.WalkArticles(open.handle(), artNos[first], artNos[last],
                             [&](int32_t artNo, const QByteArray &text) {
                                 if (artNo == artNos[next])
                                     texts[next++ - first] = text;
                                 return next <= last;
                             });
        bool stopped = false;
        corvane.scoreTexts(groupIndex, texts,
                           [&](size_t, int32_t score, const QByteArray &explanation) {
                               tally.add(score, explanation);
                               ++done;
                               observer.progress(tallyProgressText(done, total), done, total);
                               if (done % TallyYieldEvery == 0 || done == total)
                                   observer.yield();
                               // A stop may also come while the server tests a
                               // score (a window that lets events in meanwhile):
                               // it is asked for every article.
                               stopped = observer.stopRequested();
                               return !stopped;
                           });
        if (stopped)
            return false;
    }
    return true;
}

void tallyListedArticles(TCorvane &corvane, int32_t groupIndex, std::vector<int32_t> artNos,
                         TallyOutcome &outcome, const run::Observer &observer)
{
    if (groupIndex < 0 || size_t(groupIndex) >= corvane.Groups.size())
        throw std::out_of_range("no such newsgroup");
    QElapsedTimer clock;
    clock.start();
    outcome = TallyOutcome();
    outcome.groupName = corvane.Groups[size_t(groupIndex)].Name;
    outcome.listed = int32_t(artNos.size());
    outcome.tally = ScoreTally(corvane.GetScoreList(groupIndex));
    const auto report = [&] {
        outcome.tested = outcome.tally.articles();
        outcome.report = tallyLines(outcome.groupName, outcome.listed, outcome.tally);
        outcome.seconds = double(clock.elapsed()) / 1000.0;
    };
    try {
        outcome.complete =
            runScoreTally(corvane, groupIndex, std::move(artNos), outcome.tally, observer);
    } catch (...) {
        report();
        throw;
    }
    report();
}

QString tallyEndText(const TallyOutcome &outcome)
{
    return (outcome.complete ? QStringLiteral("DONE! ") : QStringLiteral("ABORTED! ")) +
           QStringLiteral("%1 articles in %2 s")
               .arg(outcome.tested)
               .arg(QLocale().toString(outcome.seconds, 'f', 2));
}

} // namespace scores
