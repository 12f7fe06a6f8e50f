// Opening the Trends window on a year of hourly runs as thinning keeps them
// (about 450) for GROUPS newsgroups (default 20), every line drawn: the runs
// handed to the view, the chart built and painted once. Beside it, in the same
// rounds, the reference: painting the same window with no line. Interleaved
// rounds after a warm-up; each figure is the best of 3. Draws offscreen.
//   bench_trends [GROUPS]

#include "app/pagehost.h"
#include "app/trendsview.h"
#include "bench/support/benchbus.h"
#include "platform/historyfile.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <QThread>
#include <QtCharts/QChartView>

#include <algorithm>
#include <cstdio>

namespace {

// The window's host, of which the view uses nothing while it opens.
class QuietHost : public app::PageHost, public widgets::Dialogs
{
public:
    QWidget &window() override { return m_window; }
    TCorvane *corvane() override { return nullptr; }
    TCorvane *connectForAction() override { return nullptr; }
    TCorvane *corvaneForAction() override { return nullptr; }
    void setProgress(int, int) override {}
    void setDetail(const QString &) override {}
    // The host is its own dialogs object, so one instance in main serves both interfaces.
    widgets::Dialogs &dialogs() override { return *this; }
    widgets::SaveDialogOptions &saveDialog() override { return m_options; }
    QString askSaveFile(QWidget *, const widgets::SaveDialogOptions &) override { return {}; }
    void serverStopped(const QString &) override {}
    // Runs the handler directly, so an exception from it passes on to the caller.
    void guarded(const std::function<void()> &handler) override { handler(); }
    void showArticle(int32_t, int32_t, const app::HitFinder &) override {}
    void fillGroupList(QListWidget *) override {}
    void holdConnection(bool) override {}
    void showMessage(QWidget *, const QString &, const QString &, Icon) override {}
    bool askYesNo(QWidget *, const QString &, const QString &, Icon, bool) override
    {
        return false;
    }
    QString getSaveFileName(QWidget *, const widgets::SaveDialogOptions &) override { return {}; }

private:
    QWidget m_window;
    widgets::SaveDialogOptions m_options;
};

// Lists 365 * 24 = 8760 hourly times, lets thinnedRecords choose which to keep, with the last of
// them as the present, and builds a run for each index it answers.
QList<stats::RunRecord> yearOfRuns(int groups)
{
    const qint64 start = 1767225600;
    QList<qint64> times;
    for (qint64 t = start; t < start + 365 * 86400; t += 3600)
        times << t;
    QList<stats::RunRecord> runs;
    for (const qsizetype i : platform::thinnedRecords(times, times.last(), 1000)) {
        // i is the index in the full hourly list, not among the kept runs; a run is detailed when
        // that index divides by 4.
        stats::RunRecord run{times[i], i % 4 == 0, {}};
        for (int g = 0; g < groups; ++g) {
            // The growth depends on g % 5: groups 0, 5, 10 stay flat, the others gain 1 to 4
            // articles an hour. Group 7 starts at 1350 and gains 2 an hour, so it has 1550 after
            // 100 hours.
            const qint64 articles = 1000 + g * 50 + (times[i] - start) / 3600 * (g % 5);
            run.groups << stats::GroupRecord{"comp.example.group" + QByteArray::number(g), articles,
                                             1, articles, run.detailed ? articles * 2800 : -1};
        }
        runs << run;
    }
    return runs;
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication picks its platform when constructed, so this has to come before it. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // atoi answers 0 for text that is not a number, which the lower bound turns into 1 group.
    const int groups = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 20;
    const QList<stats::RunRecord> runs = yearOfRuns(groups);
    QuietHost host;

    // Both start above any time a round can take, so the first counted round replaces them.
    double open = 1e9;
    double empty = 1e9;
    for (int round = 0; round <= 3; ++round) { // round 0 warms up
        // The view is built and destroyed inside the timed function, so no round profits from the
        // chart of the one before, and its destruction counts as well.
        const double took = bench::secondsOf([&] {
            app::TrendsView view(host);
            view.resize(960, 560);
            view.showHistory(runs, {});
            QListWidget *lines = view.lines();
            {
                // Each tick would otherwise signal a change of the list and have the view respond
                // row by row. The blocker ends with this block, so that the ticks of row 0 below
                // are heard.
                const QSignalBlocker quiet(lines);
                for (int row = 1; row < lines->count(); ++row)
                    lines->item(row)->setCheckState(Qt::Checked);
            }
            // The last tick draws every line at once.
            lines->item(0)->setCheckState(Qt::Unchecked);
            // Setting a state the item already has signals nothing, which is why the row was
            // unticked first.
            lines->item(0)->setCheckState(Qt::Checked);
            view.show();
            QApplication::processEvents();
            // grab() renders the chart into a pixmap, so the painting is done within the measured
            // time even with no screen.
            if (view.chartView()->grab().isNull())
                std::fprintf(stderr, "nothing painted\n");
        });
        // Takes the same steps with no runs and no ticks, so that the difference between the two
        // times comes from the lines.
        const double reference = bench::secondsOf([&] {
            app::TrendsView view(host);
            view.resize(960, 560);
            view.showHistory({}, {});
            view.show();
            QApplication::processEvents();
            if (view.chartView()->grab().isNull())
                std::fprintf(stderr, "nothing painted\n");
        });
        if (round > 0) {
            // The two minima are kept apart and may come from different rounds.
            open = std::min(open, took);
            empty = std::min(empty, reference);
        }
    }
    std::printf("Trends window, %lld runs x %d groups (load %s, %d cores)\n",
                static_cast<long long>(runs.size()), groups, bench::loadAverage().constData(),
                QThread::idealThreadCount());
    std::printf("%-34s %8.3f s  %5.2fx empty\n", "opened, every line drawn", open, open / empty);
    std::printf("%-34s %8.3f s\n", "opened with no line (reference)", empty);
    return 0;
}
