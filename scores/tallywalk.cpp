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

bool runScoreTally(TCorvane &Corvane, int32_t GroupIndex, std::vector<int32_t> ArtNos,
                   ScoreTally &Tally, const run::Observer &observer)
{
    if (GroupIndex < 0 || size_t(GroupIndex) >= Corvane.Groups.size())
        throw std::out_of_range("no such newsgroup");
    // A copy: the table may be rebuilt while progress is shown.
    const QByteArray name = Corvane.Groups[size_t(GroupIndex)].Name;
    std::sort(ArtNos.begin(), ArtNos.end());
    ArtNos.erase(std::unique(ArtNos.begin(), ArtNos.end()), ArtNos.end());
    const int32_t total = int32_t(ArtNos.size());
    if (total == 0)
        return true;

    // Closed by its destructor, errors of the close swallowed: the tally's
    // figures are what matters once the walk is over.
    const TCorvane::GroupHandle open(Corvane, name);
    if (!open.isOpen())
        throw std::runtime_error("Cannot open the newsgroup " + name.toStdString());

    int32_t done = 0;
    std::vector<QByteArray> texts;
    for (size_t first = 0; first < ArtNos.size(); first += ReadAhead) {
        const size_t last = std::min(first + ReadAhead, ArtNos.size()) - 1;
        texts.assign(last - first + 1, QByteArray());
        size_t next = first;
        Corvane.WalkArticles(open.handle(), ArtNos[first], ArtNos[last],
                             [&](int32_t artNo, const QByteArray &text) {
                                 if (artNo == ArtNos[next])
                                     texts[next++ - first] = text;
                                 return next <= last;
                             });
        for (size_t i = first; i <= last; ++i) {
            QByteArray explanation;
            const int32_t score = Corvane.scoreText(GroupIndex, texts[i - first], explanation);
            Tally.Add(score, explanation);
            ++done;
            observer.progress(tallyProgressText(done, total), done, total);
            if (done % TallyYieldEvery == 0 || done == total)
                observer.yield();
            // A stop may also come while the server tests a score (a window
            // that lets events in meanwhile): it is asked for every article.
            if (observer.stopRequested())
                return false;
        }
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
    outcome.GroupName = corvane.Groups[size_t(groupIndex)].Name;
    outcome.Listed = int32_t(artNos.size());
    outcome.Tally = ScoreTally(corvane.GetScoreList(groupIndex));
    const auto report = [&] {
        outcome.Tested = outcome.Tally.Articles();
        outcome.Report = tallyReport(outcome.GroupName, outcome.Listed, outcome.Tally);
        outcome.Seconds = double(clock.elapsed()) / 1000.0;
    };
    try {
        outcome.Complete =
            runScoreTally(corvane, groupIndex, std::move(artNos), outcome.Tally, observer);
    } catch (...) {
        report();
        throw;
    }
    report();
}

QString tallyEndText(const TallyOutcome &outcome)
{
    return (outcome.Complete ? QStringLiteral("DONE! ") : QStringLiteral("ABORTED! ")) +
           QStringLiteral("%1 articles in %2 s")
               .arg(outcome.Tested)
               .arg(QLocale().toString(outcome.Seconds, 'f', 2));
}

} // namespace scores
