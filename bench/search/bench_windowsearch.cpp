// The Search page listing many matches beside zedora-cli: corvane-spoold
// serves a demo base directory on a private session bus; the main window
// (offscreen unless a display is given) searches every group as a click on
// Search does, until the sorted list is drawn, and the reference, measured in
// the same run, is `zedora-cli search --all-groups PATTERN` as a whole command
// printing the same sorted lines. The two take turns after one warm-up run
// each; the best of the rounds counts.
//
//   bench_windowsearch [--articles N] [--pattern P] [--rounds N] [--none]
//
// The demo's "workaround" is in about nine articles of ten. With --none the
// pattern is one that matches nothing (as "qwertzuiop"): the fixed costs of a
// search, the page's and the command's; zedora-cli then ends with 1.

#include "bench/support/benchbus.h"
#include "bench/support/windowturns.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

using bench::Timing;

// The page's whole work for a click on Search, until the window has drawn
// the sorted list; `none`: a search that lists nothing counts.
Timing searchInTheWindow(TMainForm &window, bool none)
{
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    window.bSearchClick();
    window.repaint();
    QCoreApplication::processEvents();
    Timing timing;
    timing.seconds = bench::secondsSince(clock);
    timing.listed =
        window.findChild<widgets::TextListBox *>(QStringLiteral("lbSearchMatches"))->count();
    timing.ok = none ? window.findChild<QLabel *>(QStringLiteral("DetailStatus"))
                           ->text()
                           .startsWith(QLatin1String("DONE!"))
                     : timing.listed > 0;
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
    const QCommandLineOption patternOption(QStringLiteral("pattern"),
                                           QStringLiteral("The pattern to search for."),
                                           QStringLiteral("P"), QStringLiteral("workaround"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const QCommandLineOption noneOption(QStringLiteral("none"),
                                        QStringLiteral("The pattern matches nothing."));
    const int articles = bench::parseDemoCommandLine(
        parser, app, {patternOption, roundsOption, noneOption}, QStringLiteral("200000"));
    const bool none = parser.isSet(noneOption);
    const QString pattern = parser.value(patternOption);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    bench::DemoServer server("bench_windowsearch", articles);
    if (!server.isUp())
        return 1;

    // Both search through the index, as a running server has it.
    const QByteArray indexed = server.waitForIndex(3600);
    std::printf("index: %s\n",
                indexed.isEmpty() ? "not current after an hour" : indexed.constData());
    bench::BenchWindow bench(server);
    TMainForm &window = bench.window();
    window.findChild<QTabWidget *>(QStringLiteral("Pages"))
        ->setCurrentWidget(window.findChild<QWidget *>(QStringLiteral("tsSearch")));
    window.findChild<QToolButton *>(QStringLiteral("bSGAll"))->click();
    window.findChild<QComboBox *>(QStringLiteral("cbSearch"))->setEditText(pattern);

    const bench::BestTurns best = bench::bestOfTurns(
        "bench_windowsearch", rounds, bench,
        [&pattern, none] {
            // zedora-cli ends with 1 when it found nothing.
            const bench::ProgramRun run =
                bench::runProgram(QStringLiteral(ZEDORA_CLI),
                                  {QStringLiteral("--quiet"), QStringLiteral("search"),
                                   QStringLiteral("--all-groups"), pattern},
                                  none ? 1 : 0);
            return Timing{run.seconds, run.lines, run.ok};
        },
        [&window, none] { return searchInTheWindow(window, none); });
    if (!best.ok)
        return 1;
    const Timing &command = best.command;
    const Timing &page = best.window;

    std::printf("%d articles, pattern %s: %lld matches listed by the window, %lld by zedora-cli; "
                "best of %d, %d cores, load average %s\n",
                articles, qPrintable(pattern), page.listed, command.listed, rounds,
                QThread::idealThreadCount(), bench::loadAverage().trimmed().constData());
    std::printf("%-44s %8.3f s\n", "Search page (click to drawn list)", page.seconds);
    std::printf("%-44s %8.3f s\n", "zedora-cli search --all-groups (ref.)", command.seconds);
    std::printf("ratio window / zedora-cli: %.2f (goal: at most 1.2)\n",
                page.seconds / command.seconds);

    return page.listed == command.listed ? 0 : 1;
}
