#pragma once

// The Trends window of the Statistics page: the kept statistics runs and
// queue snapshots as a line chart over time (Qt Charts). A measure (articles
// or bytes per newsgroup, a queue's files or oldest age) and the lines drawn
// (the five largest groups at first) are chosen beside the chart; a cursor
// moves from run to run (Left and Right, or a click) and tells the exact
// figure and time in a line under the chart that a screen reader speaks;
// dragging or the wheel zooms to a time range, Home or a right click zooms
// out; a click on a legend entry hides or shows its line. The chart saves as
// PNG and SVG, the line under the cursor as the CSV of `zedora-cli history`.

#include "queues/queuehistory.h"
#include "stats/statshistory.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QGraphicsLineItem;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QLineSeries;
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;

namespace app {

class PageHost;
class TrendsChartView;

class TrendsView : public QWidget
{
    Q_OBJECT
public:
    enum Measure
    {
        Articles,
        Bytes,
        QueueFiles,
        QueueOldestAge
    };

    explicit TrendsView(PageHost &host, QWidget *parent = nullptr);

    // Takes what is kept for the server; the measure stays, the lines drawn
    // are the largest groups (or every queue) again.
    void showHistory(QList<stats::RunRecord> runs, QList<queues::QueueSnapshot> snapshots);

    QChart *chart() const;
    QChartView *chartView() const;
    QComboBox *measure() const { return m_measure; }
    QListWidget *lines() const { return m_lines; }
    QLabel *cursorLabel() const { return m_cursorText; }
    // The line and the run the cursor stands on; -1 without one.
    int cursorSeries() const { return m_cursorSeries; }
    int cursorPoint() const { return m_cursorPoint; }

    // Moves the cursor `step` runs later (earlier when negative) on its line,
    // or to the line `step` below (above) with `toLine`.
    void moveCursor(int step, bool toLine = false);
    // Puts the cursor on the point of the shown lines nearest to `x` (a time
    // in milliseconds since the epoch).
    void moveCursorNear(qreal x);
    void resetZoom();

    // The CSV of the line under the cursor: `zedora-cli history GROUP -f csv`
    // or `history --queues QUEUE -f csv`; empty without a line.
    QStringList cursorCsv() const;

    void savePng();
    void saveSvg();
    void saveCsv();

private:
    void rebuild();
    void showCursor();
    // A visible line's index after or before `from` (step +1 or -1); -1 when none.
    int nextVisibleSeries(int from, int step) const;
    void chooseDefaultLines();
    QString pathFor(const QString &filter, const QString &extension);
    QString lineName(int series) const;

    PageHost &m_host;
    QList<stats::RunRecord> m_runs;
    QList<queues::QueueSnapshot> m_snapshots;
    QComboBox *m_measure;
    QListWidget *m_lines;
    TrendsChartView *m_view;
    QLabel *m_cursorText;
    QGraphicsLineItem *m_cursorLine = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    QList<QLineSeries *> m_series;
    QList<QByteArray> m_groupNames; // the list's groups (bytes), or empty for queues
    int m_cursorSeries = -1;
    int m_cursorPoint = -1;
    int m_shownMeasure = -1;
};

// The Statistics page's "Trends" button and the window it opens, which reads
// the server's histories anew each time it is opened.
class TrendsButton
{
public:
    // Adds the button to `toolbar` before its closing stretch, after `after`
    // in the Tab order.
    TrendsButton(PageHost &host, QString historyFolder, QWidget &toolbarFrame, QHBoxLayout &toolbar,
                 QWidget *after = nullptr);
    ~TrendsButton();

    QAbstractButton *button() const { return m_button; }
    TrendsView *view() const { return m_view; }
    void open();

private:
    PageHost &m_host;
    QString m_historyFolder;
    QAbstractButton *m_button;
    TrendsView *m_view = nullptr;
};

} // namespace app
