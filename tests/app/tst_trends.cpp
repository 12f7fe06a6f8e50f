// The Trends window: what its chart plots is the history's figures, point for
// point; the cursor moves by keyboard and says what it stands on; the legend
// hides a line; the exports write the chart and the CSV of zedora-cli history.

#include "app/ZDMain.h"
#include "app/trendsview.h"
#include "queues/queuehistory.h"
#include "shellharness.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"
#include "stats/statstrends.h"
#include "tests/support/testfiles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>

namespace {

// Builds a run history and a queue history with known figures, writes both to disk and drives the
// Trends window as a user would. The expected points come from the same two histories, passed
// through the library's own series functions, so the tests check the drawing and not that
// arithmetic. init() has to write the files, start the shell and open the window in that order,
// because every test works on the view it finds there. The tests share the view and its harness as
// members, built anew for each test and each data row.
constexpr qint64 Day = 24 * 3600;
constexpr qint64 Start = 1767225600;

// Seven groups over ten days: growing, shrinking, stopped, one gone, one new;
// every other run detailed.
QList<stats::RunRecord> tenDays()
{
    // Runs are appended oldest first, so index d is both the day and the run's position; the
    // cursor test relies on this.
    QList<stats::RunRecord> runs;
    for (qint64 d = 0; d < 10; ++d) {
        // Odd days are detailed, which makes 5 of the 10 runs, the newest (d = 9) among them. The
        // other runs carry -1 as their byte figure.
        stats::RunRecord run{Start + d * Day, d % 2 == 1, {}};
        const auto add = [&](const char *name, qint64 articles) {
            run.groups << stats::GroupRecord{name, articles, 1, articles,
                                             run.detailed ? articles * 1000 : -1};
        };
        // At d = 9 the figures are 2080 here, 450 for alt.shrinking, 700 for sci.stopped, 309 for
        // the de. group and 600 for comp.new. That gives the order the chart test expects;
        // misc.small (19) and rec.tiny (5) stay below the five drawn.
        add("comp.lang.c", 1000 + 120 * d);
        add("alt.shrinking", 900 - 50 * d);
        add("sci.stopped", 700);
        // The name holds the single raw byte E4, not UTF-8, so the tests also cover a group name
        // that must be converted for display.
        add("de.\xe4rger", 300 + d);
        add("misc.small", 10 + d);
        add("rec.tiny", 5);
        // alt.gone is in runs 0 to 5 only. Its 800 would beat most groups of the last run, so its
        // place at the end of the list shows that old figures don't count for the ranking.
        if (d < 6)
            add("alt.gone", 800);
        if (d >= 4)
            add("comp.new", 100 * (d - 3));
        runs << run;
    }
    return runs;
}

QList<queues::QueueSnapshot> backlog()
{
    QList<queues::QueueSnapshot> snapshots;
    for (qint64 h = 0; h < 12; ++h) {
        // The backlog climbs to 24 files at h = 6 and falls to 4 at h = 11. At h = 0 there are no
        // files, and the age below is then 0 as well.
        const qint64 files = h < 6 ? h * 4 : (12 - h) * 4;
        snapshots << queues::QueueSnapshot{
            Start + h * 3600,
            {{QStringLiteral("News.Out"), files, files * 100, files ? h * 1800 : 0},
             {QStringLiteral("Mail.Out"), 1, 10, 60}}};
    }
    return snapshots;
}

// Histories keep time in seconds while the chart's x values are milliseconds, hence the factor
// 1000.
QList<QPointF> expectedPoints(const QList<stats::TrendPoint> &points)
{
    QList<QPointF> out;
    for (const stats::TrendPoint &point : points)
        out << QPointF(qreal(point.time) * 1000.0, qreal(point.value));
    return out;
}

// Hidden series are listed too, since hiding a line leaves it in the chart; the order is the
// chart's own.
QStringList drawnNames(const app::TrendsView &view)
{
    QStringList names;
    for (const QAbstractSeries *series : view.chart()->series())
        names << series->name();
    return names;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row as well, so a line ticked or a measure
// chosen in one row doesn't reach the next.
class TestTrends : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theChartPlotsTheHistorysFigures_data();
    void theChartPlotsTheHistorysFigures();
    void theCursorMovesByKeyboardAndTellsItsPoint();
    void theLegendHidesALine();
    void exportsWriteTheChartAndTheHistorysCsv();

private:
    std::unique_ptr<ShellHarness> m_harness;
    // Not owned: the view is found below the main window, which the harness holds, so it is valid
    // only between init() and cleanup().
    app::TrendsView *m_view = nullptr;
};

void TestTrends::init()
{
    m_harness = std::make_unique<ShellHarness>();
    const QByteArray server = m_harness->server.serverPath;
    const QString folder = m_harness->historyFolder.path();
    for (const stats::RunRecord &run : tenDays())
        stats::appendRun(stats::historyFileFor(folder, server), server, run);
    // Both histories are filed under the harness's own server path; the window finds them only if
    // folder and path match those the shell uses.
    for (const queues::QueueSnapshot &snapshot : backlog())
        queues::appendSnapshot(queues::queueHistoryFileFor(folder, server), server, snapshot);
    m_harness->start().show();
    // The button beside Chart opens the window.
    m_harness->find<QAbstractButton>("bStatsTrends")->click();
    m_view = m_harness->main().findChild<app::TrendsView *>(QStringLiteral("TrendsView"));
    QVERIFY(m_view);
    QVERIFY(m_view->isVisible());
}

void TestTrends::cleanup()
{
    m_view = nullptr;
    m_harness.reset();
}

void TestTrends::theChartPlotsTheHistorysFigures_data()
{
    QTest::addColumn<int>("measure");
    QTest::addColumn<QStringList>("lines");
    // The five largest of the last run first; the gone group last in the list.
    const QStringList largest = {QStringLiteral("comp.lang.c"), QStringLiteral("sci.stopped"),
                                 QStringLiteral("comp.new"), QStringLiteral("alt.shrinking"),
                                 QStringLiteral("de.\u00e4rger")};
    // The measure's enum value doubles as its index in the combo box, so the two orders must stay
    // the same.
    QTest::newRow("articles") << int(app::TrendsView::Articles) << largest;
    QTest::newRow("bytes") << int(app::TrendsView::Bytes) << largest;
    QTest::newRow("queue files") << int(app::TrendsView::QueueFiles)
                                 << QStringList{QStringLiteral("News.Out"),
                                                QStringLiteral("Mail.Out")};
    QTest::newRow("queue age") << int(app::TrendsView::QueueOldestAge)
                               << QStringList{QStringLiteral("News.Out"),
                                              QStringLiteral("Mail.Out")};
}

void TestTrends::theChartPlotsTheHistorysFigures()
{
    QFETCH(int, measure);
    QFETCH(QStringList, lines);
    m_view->measure()->setCurrentIndex(measure);
    QCOMPARE(drawnNames(*m_view), lines);
    // One time axis and one value axis, those of this measure: no labels of
    // the measure before stay drawn.
    QCOMPARE(m_view->chart()->axes().size(), 2);
    // The scene is searched because a title left over from another measure would be missing from
    // axes(). Graphics items are not QObjects, hence the dynamic_cast.
    QStringList titles;
    for (const QGraphicsItem *item : m_view->chartView()->scene()->items())
        if (const auto *label = dynamic_cast<const QGraphicsTextItem *>(item);
            label && label->isVisible())
            titles << label->toPlainText();
    QCOMPARE(titles.count(QStringLiteral("Time of the run")), 1);
    const QList<stats::RunRecord> runs = tenDays();
    const QList<queues::QueueSnapshot> snapshots = backlog();
    const QList<QAbstractSeries *> drawn = m_view->chart()->series();
    for (int i = 0; i < drawn.size(); ++i) {
        const auto *series = qobject_cast<QLineSeries *>(drawn[i]);
        QVERIFY(series);
        QList<QPointF> expected;
        if (measure == app::TrendsView::Articles || measure == app::TrendsView::Bytes) {
            // The line's name is display text, but the history is keyed by raw bytes. For the de.
            // group the UTF-8 pair C3 A4 is therefore turned back into the byte E4; the other
            // names are plain ASCII and pass unchanged.
            expected = expectedPoints(stats::groupSeries(
                runs,
                lines[i].toUtf8() == "de.\xc3\xa4rger" ? QByteArray("de.\xe4rger")
                                                       : lines[i].toUtf8(),
                measure == app::TrendsView::Bytes ? stats::TrendMeasure::Bytes
                                                  : stats::TrendMeasure::Articles));
        } else {
            // Ages are plotted in hours: News.Out at h = 11 has 11 * 1800 = 19800 seconds, drawn
            // as 5.5.
            for (const queues::QueuePoint &point : queues::queueSeries(snapshots, lines[i]))
                expected << QPointF(qreal(point.time) * 1000.0,
                                    measure == app::TrendsView::QueueFiles
                                        ? qreal(point.files)
                                        : qreal(point.oldestAgeSeconds) / 3600.0);
        }
        // Without this, a misspelt name would give two empty lists that compare equal.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(series->points(), expected);
    }
    // Bytes come from the detailed runs only.
    if (measure == app::TrendsView::Bytes)
        QCOMPARE(qobject_cast<QLineSeries *>(drawn[0])->count(), 5);

    // Ticking a line in the list draws it too: the gone group's runs.
    QListWidget *list = m_view->lines();
    QListWidgetItem *last = list->item(list->count() - 1);
    if (measure == app::TrendsView::Articles) {
        QCOMPARE(last->text(), QStringLiteral("alt.gone"));
        last->setCheckState(Qt::Checked);
        QCOMPARE(drawnNames(*m_view).last(), QStringLiteral("alt.gone"));
        // The ticked line joins the five already drawn and has a point for days 0 to 5 only.
        QCOMPARE(qobject_cast<QLineSeries *>(m_view->chart()->series().last())->count(), 6);
    }
}

void TestTrends::theCursorMovesByKeyboardAndTellsItsPoint()
{
    QWidget *chart = m_view->chartView();
    chart->setFocus();
    // It starts on the first line's newest run.
    QCOMPARE(m_view->cursorSeries(), 0);
    QCOMPARE(m_view->cursorPoint(), 9);
    QTest::keyClick(chart, Qt::Key_Left);
    QTest::keyClick(chart, Qt::Key_Left);
    QCOMPARE(m_view->cursorPoint(), 7);
    // Two steps left of point 9 is point 7, where the group has 1000 + 120 * 7 = 1840 articles.
    // The text counts runs from 1, hence run 8.
    const QString expected = QStringLiteral("comp.lang.c: 1840 articles at %1 (run 8 of 10)")
                                 .arg(stats::runTimeText(Start + 7 * Day));
    QCOMPARE(m_view->cursorLabel()->text(), expected);
    // A screen reader hears the same on the chart.
    QCOMPARE(chart->accessibleDescription(), expected);
    // Down to the next lines, at the same run; the ends hold.
    QTest::keyClick(chart, Qt::Key_Down);
    QCOMPARE(m_view->cursorSeries(), 1);
    QVERIFY(m_view->cursorLabel()->text().startsWith(QStringLiteral("sci.stopped: 700 articles")));
    QTest::keyClick(chart, Qt::Key_Down);
    QCOMPARE(m_view->cursorSeries(), 2);
    // The cursor keeps the time, not the index: comp.new begins on day 4, so day 7 is its point 3,
    // with 100 * (7 - 3) = 400 articles. Ctrl+Right then jumps from there to the line's last
    // point.
    QVERIFY(m_view->cursorLabel()->text().startsWith(QStringLiteral("comp.new: 400 articles")));
    QTest::keyClick(chart, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(m_view->cursorPoint(), 5); // comp.new has 6 runs
    // Hovering a line puts the cursor on its run nearest the mouse.
    auto *shrinking = qobject_cast<QLineSeries *>(m_view->chart()->series()[3]);
    // The mouse is one hour past day 2, so day 2 is nearest, with 900 - 50 * 2 = 800 articles.
    emit shrinking->hovered(QPointF(qreal(Start + 2 * Day + 3600) * 1000.0, 800), true);
    QCOMPARE(m_view->cursorSeries(), 3);
    QCOMPARE(m_view->cursorPoint(), 2);
    QVERIFY(
        m_view->cursorLabel()->text().startsWith(QStringLiteral("alt.shrinking: 800 articles")));
    QCOMPARE(chart->accessibleName(), QStringLiteral("Trends chart"));
}

void TestTrends::theLegendHidesALine()
{
    const QList<QLegendMarker *> markers = m_view->chart()->legend()->markers();
    QCOMPARE(markers.size(), 5);
    emit markers[0]->clicked();
    QVERIFY(!m_view->chart()->series()[0]->isVisible());
    // Qt Charts hides a marker along with its series, so the view has to show it again.
    QVERIFY(markers[0]->isVisible()); // the entry stays, to show it again
    // The cursor left the hidden line.
    QCOMPARE(m_view->cursorSeries(), 1);
    emit markers[0]->clicked();
    QVERIFY(m_view->chart()->series()[0]->isVisible());
}

void TestTrends::exportsWriteTheChartAndTheHistorysCsv()
{
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("t.png"));
    const QString svg = out.filePath(QStringLiteral("t.svg"));
    const QString csv = out.filePath(QStringLiteral("t.csv"));
    // The answers stand in the order of the buttons clicked below, one file name for each save
    // dialog.
    m_harness->dialogs.saveAnswers = {png, svg, csv};
    for (const char *button : {"bTrendsSavePng", "bTrendsSaveSvg", "bTrendsSaveCsv"})
        m_view->findChild<QAbstractButton *>(QLatin1String(button))->click();
    // A null image, from a file that is absent or unreadable, has size 0 by 0 and fails here too.
    QCOMPARE(QImage(png).size(), m_view->chartView()->size());
    const QByteArray drawing = readFile(svg);
    QVERIFY(drawing.contains("<svg"));
    QVERIFY(drawing.contains("comp.lang.c"));
    // The CSV of the line under the cursor, as zedora-cli history prints it.
    QCOMPARE(
        readFile(csv),
        (stats::historyCsv(tenDays(), "comp.lang.c").join(QLatin1Char('\n')) + u'\n').toUtf8());
}

QTEST_MAIN(TestTrends)
#include "tst_trends.moc"
