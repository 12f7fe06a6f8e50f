#pragma once

// The chart beside the statistics report: every group's share of the articles,
// or of the bytes after a detailed run, or its growth since the run kept
// before (the last, or the one nearest to a day or a week ago), as horizontal bars, largest first,
// each figure in a column beside the bars (a shrinking group's bar in another colour). The bars are
// painted by a delegate over a list view with rows of one height (a share of the pane, within
// limits), so that hundreds of groups scroll as quickly as the report does.
// A name is shown whole where it fits beside its own figure and elided in the
// middle only where the chart is narrower than that; the chart asks for the
// width that shows every name whole. Ctrl+C and "Copy" put the chosen rows (all
// rows when none is chosen) on the clipboard as a spreadsheet takes them; a
// screen reader hears each row's name with its figure.

#include "stats/statsreport.h"

#include <QAbstractListModel>
#include <QSplitter>
#include <QWidget>

class QComboBox;
class QLabel;
class QListView;

namespace app {

class StatsBarModel : public QAbstractListModel
{
public:
    // The bar's length as a fraction of the largest figure (0..1).
    static constexpr int FractionRole = Qt::UserRole;
    // The figure and share as shown at the bar's end.
    static constexpr int FigureRole = Qt::UserRole + 1;
    // True for the bar of a figure that fell.
    static constexpr int FallRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // A row as a line of a spreadsheet: the name, the figure and the share
    // (or the note of a change), split by tabs.
    QString tabbedLine(int row) const;

    void setBars(QList<stats::StatsBar> bars);
    const QList<stats::StatsBar> &bars() const { return m_bars; }
    // The longest figure of the bars: its width is the figures' column.
    const QByteArray &widestFigure() const { return m_widestFigure; }

private:
    // The figure shown at the bar's end: the number and, in brackets, the
    // share.
    static QByteArray figureOf(const stats::StatsBar &bar);
    static QByteArray numberOf(const stats::StatsBar &bar);
    static QByteArray shareOf(const stats::StatsBar &bar);

    QList<stats::StatsBar> m_bars;
    int64_t m_largest = 0;
    QByteArray m_widestFigure;
};

class StatsChart : public QWidget
{
    Q_OBJECT
public:
    explicit StatsChart(QWidget *parent = nullptr);

    // Takes the ranked groups of a run. Without byte figures (a quick run) only
    // the articles can be chosen; with them the bytes are shown first.
    void showBars(QList<stats::StatsBar> byArticles, QList<stats::StatsBar> byBytes);
    // Takes the growth since the run kept before, taken at `since` (none: no
    // such run; no bytes: not both runs detailed). A growth measure that was
    // chosen stays chosen while it can be shown.
    void showGrowth(QList<stats::StatsBar> byArticles, QList<stats::StatsBar> byBytes,
                    const QString &since);

    // The width at which every name is shown whole beside its figure; 0
    // without bars.
    int widthOfWholeNames() const;

    // The names as the rows show them at the chart's present width.
    QStringList shownNames() const;

    QComboBox *measure() const { return m_measure; }
    // Which kept run a growth is measured against: the last one, the one
    // nearest to a day ago or to a week ago (Baseline); shown with a growth
    // measure.
    QComboBox *baseline() const { return m_baseline; }
    enum Baseline
    {
        SinceLastRun,
        SinceYesterday,
        SinceAWeekAgo
    };

signals:
    // Another baseline was chosen: the page measures the growth anew.
    void baselineChanged();

public:
    StatsBarModel *model() const { return m_model; }

private:
    void showMeasure();
    void enableMeasures();

    QComboBox *m_measure;
    QComboBox *m_baseline;
    QLabel *m_since; // the earlier run's time, under a growth measure
    StatsBarModel *m_model;
    QListView *m_view;
    QList<stats::StatsBar> m_byArticles;
    QList<stats::StatsBar> m_byBytes;
    QList<stats::StatsBar> m_growthOfArticles;
    QList<stats::StatsBar> m_growthOfBytes;
};

// The report and the chart side by side (a horizontal splitter). Whenever the window or the bars
// change, the chart (the last pane) is widened to the width that shows its
// names whole, as long as the panes before it keep half of the width; once the
// user has moved the bar it stays where it was put.
class StatsChartSplitter : public QSplitter
{
public:
    explicit StatsChartSplitter(QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void widenLastPane();

    bool m_placedByUser = false;
};

} // namespace app
