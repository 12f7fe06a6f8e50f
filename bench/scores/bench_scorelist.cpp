// A large group's article list in the window beside zedora-cli: corvane-spoold
// serves a demo base directory on a private session bus; the Scores page of
// the main window (offscreen unless a display is given) lists the group as a
// click on it does, and the reference, measured in the same run, is
// `zedora-cli scores --articles GROUP` as a whole command. The two take turns
// after one warm-up run each; the best of the rounds counts.
//
//   bench_scorelist [--articles N] [--group NAME] [--rounds N]
//
// The demo gives comp.lang.c a fifth of the articles: 150,000 make it 30,000.

#include "bench/support/benchbus.h"
#include "bench/support/windowturns.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>

namespace {

using bench::Timing;

// The page's whole work for a click on the group, until the window has drawn
// the result.
Timing listInTheWindow(TMainForm &window, QListWidget &groups, int row)
{
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("Pages"));
    // Entering the page again empties it, as a user who comes back finds it.
    pages->setCurrentIndex(0);
    pages->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tsScores")));
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    groups.setCurrentRow(row);
    window.lbScoreGroupsClick();
    window.repaint();
    QCoreApplication::processEvents();
    Timing timing;
    timing.seconds = bench::secondsSince(clock);
    timing.listed =
        window.findChild<widgets::TextListBox *>(QStringLiteral("lbScoreArticles"))->count();
    timing.ok = timing.listed > 0;
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    bench::offscreenWithoutDisplay();

    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption groupOption(QStringLiteral("group"),
                                         QStringLiteral("The group to list."),
                                         QStringLiteral("NAME"), QStringLiteral("comp.lang.c"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const int articles = bench::parseDemoCommandLine(parser, app, {groupOption, roundsOption},
                                                     QStringLiteral("150000"));
    const QString group = parser.value(groupOption);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    bench::DemoServer server("bench_scorelist", articles);
    if (!server.isUp())
        return 1;

    bench::BenchWindow bench(server);
    TMainForm &window = bench.window();
    auto *groups = window.findChild<QListWidget *>(QStringLiteral("lbScoreGroups"));
    window.findChild<QTabWidget *>(QStringLiteral("Pages"))
        ->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tsScores")));
    const QList<QListWidgetItem *> found = groups->findItems(group, Qt::MatchExactly);
    if (found.isEmpty()) {
        std::fprintf(stderr, "bench_scorelist: no group %s\n", qPrintable(group));
        return 1;
    }
    const int row = groups->row(found.front());

    const bench::BestTurns best = bench::bestOfTurns(
        "bench_scorelist", rounds, bench,
        [&group] {
            return bench::commandTiming(QStringLiteral(ZEDORA_CLI),
                                        {QStringLiteral("--quiet"), QStringLiteral("scores"),
                                         QStringLiteral("--articles"), group});
        },
        [&] { return listInTheWindow(window, *groups, row); });
    if (!best.ok)
        return 1;
    const Timing &command = best.command;
    const Timing &page = best.window;

    std::printf("group %s: %lld articles listed by the window, %lld by zedora-cli; best of %d, "
                "load average %s\n",
                qPrintable(group), page.listed, command.listed, rounds,
                bench::loadAverage().trimmed().constData());
    std::printf("%-40s %8.3f s\n", "Scores page (click to drawn list)", page.seconds);
    std::printf("%-40s %8.3f s\n", "zedora-cli scores --articles (ref.)", command.seconds);
    std::printf("ratio window / zedora-cli: %.2f (goal: at most 1.5)\n",
                page.seconds / command.seconds);

    return page.listed == command.listed ? 0 : 1;
}
