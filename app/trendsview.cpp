/*
 * Draws the kept runs and queue snapshots as lines over time, with a cursor that walks their
 * points. The toolbar button reads both histories and hands them to the view, which fills the tick
 * list for the chosen measure and builds one series per ticked row. A new tick or measure builds
 * them all again and puts the cursor back on the first line. The cursor is a pair of indices, line
 * and point, and its moves end in showCursor(), which turns the pair into the dashed line and the
 * text. The chart view translates keys, wheel and mouse into cursor moves and zooms.
 */
#include "app/trendsview.h"

#include "app/pagehost.h"
#include "connection/zbCorvane.h"
#include "platform/textfile.h"
#include "stats/statsgrowth.h"
#include "stats/statstrends.h"
#include "text/durationtext.h"
#include "text/textlines.h"
#include "widgets/accessiblenames.h"
#include "widgets/dialogs.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QGraphicsLineItem>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QSvgGenerator>
#include <QToolButton>
#include <QToolTip>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Dots on the lines while they stay apart.
constexpr qsizetype MostPointsWithDots = 60;
// The part of the time range that stays in view after one step in; a step out uses the inverse, 1
// / 0.8 = 1.25.
constexpr qreal WheelZoomIn = 0.8;

// QDateTimeAxis places points by milliseconds since the epoch, while the kept times are in
// seconds.
qreal msecsOf(qint64 unixSeconds)
{
    return qreal(unixSeconds) * 1000.0;
}

// The way back from msecsOf(), rounded to the nearest second because chart coordinates are
// floating point.
QString timeText(qreal msecs)
{
    return stats::runTimeText(std::llround(msecs / 1000.0));
}

} // namespace

// The chart's view: the cursor keys, the wheel and clicks.
class TrendsChartView : public QChartView
{
public:
    TrendsChartView(QChart *chart, TrendsView &trends) : QChartView(chart), m_trends(trends)
    {
        // A drag selects a stretch of time only; the value axis keeps its range.
        setRubberBand(QChartView::HorizontalRubberBand);
        setFocusPolicy(Qt::StrongFocus);
        setRenderHint(QPainter::Antialiasing);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
            // Ctrl moves ten runs at once; moveCursor() stops at the first or last run when fewer
            // are left.
            m_trends.moveCursor(event->modifiers() & Qt::ControlModifier ? -10 : -1);
            break;
        case Qt::Key_Right:
            m_trends.moveCursor(event->modifiers() & Qt::ControlModifier ? 10 : 1);
            break;
        case Qt::Key_Up:
            // With true the step counts lines instead of runs, in the order of the list.
            m_trends.moveCursor(-1, true);
            break;
        case Qt::Key_Down:
            m_trends.moveCursor(1, true);
            break;
        case Qt::Key_Plus:
        // On many keyboards plus shares its key with the equals sign, so this zooms in without
        // Shift.
        case Qt::Key_Equal:
            zoomHorizontally(WheelZoomIn, chart()->plotArea().center().x());
            break;
        case Qt::Key_Minus:
            zoomHorizontally(1.0 / WheelZoomIn, chart()->plotArea().center().x());
            break;
        case Qt::Key_Home:
            m_trends.resetZoom();
            break;
        default:
            QChartView::keyPressEvent(event);
            return;
        }
        event->accept();
    }

    void wheelEvent(QWheelEvent *event) override
    {
        // A usual wheel notch is 120 units: one notch up gives the factor 0.8, two give 0.64, one
        // down gives 1.25. The integer division turns smaller movements into 0 steps, and those go
        // to the base class.
        const int steps = event->angleDelta().y() / 120;
        if (steps == 0) {
            QChartView::wheelEvent(event);
            return;
        }
        zoomHorizontally(std::pow(WheelZoomIn, steps), event->position().x());
        event->accept();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // mouseReleaseEvent() measures from here to tell a click from a drag.
        m_pressedAt = event->position();
        QChartView::mousePressEvent(event);
    }

    // The distance adds both directions: 2 across and 1 down make 3 and count as a click, 2 and 2
    // make 4 and do not. An empty chart is left out because it has no series to map the position
    // to a time with.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A click without a drag puts the cursor there; a drag zooms.
        if (event->button() == Qt::LeftButton &&
            (event->position() - m_pressedAt).manhattanLength() < 4 &&
            !m_trends.chart()->series().isEmpty())
            m_trends.moveCursorNear(
                chart()
                    ->mapToValue(chart()->mapFromScene(mapToScene(event->position().toPoint())))
                    .x());
        // With a rubber band set, QChartView answers a right click by zooming out itself;
        // returning early replaces that with a full reset.
        if (event->button() == Qt::RightButton) {
            m_trends.resetZoom();
            event->accept();
            return;
        }
        QChartView::mouseReleaseEvent(event);
    }

private:
    // Zooms the time axis by `factor` around the view's x coordinate `atX`.
    void zoomHorizontally(qreal factor, qreal atX)
    {
        const QRectF area = chart()->plotArea();
        // A pointer over the axis labels or the margin counts as the nearest edge of the plot, so
        // the anchor lies within the area.
        const qreal anchor =
            std::clamp(mapToScene(QPoint(int(atX), 0)).x(), area.left(), area.right());
        const qreal width = area.width() * factor;
        // Keeps the anchor at the same relative place. With the area from 100 to 600, the anchor
        // at 200 and the factor 0.8, the width is 400 and left is 200 - 100 * 0.8 = 120: the
        // anchor is a fifth of the way in, before and after.
        const qreal left = anchor - (anchor - area.left()) * factor;
        // A factor above 1 makes the rectangle wider than the plot, and zoomIn() then widens the
        // range, so this serves both directions. The full height leaves the values unzoomed.
        chart()->zoomIn(QRectF(left, area.top(), width, area.height()));
    }

    TrendsView &m_trends;
    QPointF m_pressedAt;
};

// The chart passes to its view, and the view gets its parent when the layout below takes it in;
// the other widgets are children of this window from the start.
TrendsView::TrendsView(PageHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window), m_host(host), m_measure(new QComboBox(this)),
      m_lines(new QListWidget(this)), m_view(new TrendsChartView(new QChart, *this)),
      m_cursorText(new QLabel(this))
{
    setObjectName(QStringLiteral("TrendsView"));
    setWindowTitle(QStringLiteral("Trends"));
    resize(960, 560);

    m_measure->setObjectName(QStringLiteral("cbTrendsMeasure"));
    m_measure->addItem(QStringLiteral("Articles per newsgroup"));
    m_measure->addItem(QStringLiteral("Bytes per newsgroup (detailed runs)"));
    m_measure->addItem(QStringLiteral("Files waiting per queue"));
    m_measure->addItem(QStringLiteral("Oldest file's age per queue"));
    m_measure->setAccessibleName(QStringLiteral("Trends measure"));
    m_lines->setObjectName(QStringLiteral("lbTrendsLines"));
    m_lines->setAccessibleName(QStringLiteral("Lines drawn"));
    m_lines->setToolTip(QStringLiteral("Tick the lines to draw (Space ticks the current one)"));
    m_view->setObjectName(QStringLiteral("TrendsChart"));
    m_view->setAccessibleName(QStringLiteral("Trends chart"));
    m_view->setToolTip(QStringLiteral("Left and Right move the cursor from run to run, Up and "
                                      "Down from line to line; drag or the wheel zooms, Home "
                                      "or a right click zooms out"));
    m_cursorText->setObjectName(QStringLiteral("lTrendsCursor"));
    m_cursorText->setAccessibleName(QStringLiteral("Cursor"));
    m_cursorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chart()->legend()->setAlignment(Qt::AlignBottom);
    // As a child of the chart, the line uses the coordinates that plotArea() and mapToPosition()
    // give, and it outlasts the series that rebuild() removes. The high Z value draws it above
    // them.
    m_cursorLine = new QGraphicsLineItem(chart());
    m_cursorLine->setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
    m_cursorLine->setZValue(100);
    m_cursorLine->hide();

    auto *measureLabel = new QLabel(QStringLiteral("&Measure:"), this);
    measureLabel->setBuddy(m_measure);
    auto *linesLabel = new QLabel(QStringLiteral("&Lines:"), this);
    linesLabel->setBuddy(m_lines);
    // The actions run inside the host's guarded() because some of them throw: savePng() and
    // saveSvg() raise FileError when the file cannot be written. The click handler copies
    // `action`, as the parameter is gone by the time of a click.
    const auto button = [this](const char *name, const QString &text, const QString &tip,
                               QStyle::StandardPixmap icon, void (TrendsView::*action)()) {
        auto *b = new QPushButton(style()->standardIcon(icon), text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        connect(b, &QPushButton::clicked, this,
                [this, action] { m_host.guarded([&] { (this->*action)(); }); });
        return b;
    };
    QPushButton *png = button("bTrendsSavePng", QStringLiteral("Save &PNG..."),
                              QStringLiteral("Save the chart as a PNG picture"),
                              QStyle::SP_DialogSaveButton, &TrendsView::savePng);
    QPushButton *svg = button("bTrendsSaveSvg", QStringLiteral("Save S&VG..."),
                              QStringLiteral("Save the chart as an SVG drawing"),
                              QStyle::SP_DialogSaveButton, &TrendsView::saveSvg);
    QPushButton *csv = button("bTrendsSaveCsv", QStringLiteral("Save &CSV..."),
                              QStringLiteral("Save the figures of the line under the cursor as "
                                             "CSV"),
                              QStyle::SP_DriveHDIcon, &TrendsView::saveCsv);
    QPushButton *zoomOut = button("bTrendsZoomOut", QStringLiteral("&Zoom out"),
                                  QStringLiteral("Show every kept run again (Home)"),
                                  QStyle::SP_BrowserReload, &TrendsView::resetZoom);

    auto *side = new QWidget(this);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(measureLabel);
    sideLayout->addWidget(m_measure);
    sideLayout->addWidget(linesLabel);
    sideLayout->addWidget(m_lines, 1);
    for (QPushButton *b : {zoomOut, png, svg, csv})
        sideLayout->addWidget(b);
    auto *main = new QWidget(this);
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(m_view, 1);
    mainLayout->addWidget(m_cursorText);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(side);
    splitter->addWidget(main);
    splitter->setStretchFactor(1, 4);
    splitter->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    widgets::setTabChain({m_measure, m_lines, zoomOut, png, svg, csv, m_view});

    // Connected after the measures were added: the first item added changes the current index, and
    // rebuild() needs the axes that are created further down.
    connect(m_measure, &QComboBox::currentIndexChanged, this, [this] {
        chooseDefaultLines();
        rebuild();
    });
    connect(m_lines, &QListWidget::itemChanged, this, [this] { rebuild(); });
    // The cursor line is held in pixels, so it must be placed again when the plot area changes,
    // and likewise when the time range does (below).
    connect(chart(), &QChart::plotAreaChanged, this, [this] { showCursor(); });
    // Both axes are made once and added here; rebuild() gives them new ranges and attaches the new
    // series to them.
    m_timeAxis = new QDateTimeAxis(chart());
    m_timeAxis->setTickCount(6);
    m_timeAxis->setTitleText(QStringLiteral("Time of the run"));
    m_valueAxis = new QValueAxis(chart());
    chart()->addAxis(m_timeAxis, Qt::AlignBottom);
    chart()->addAxis(m_valueAxis, Qt::AlignLeft);
    connect(m_timeAxis, &QDateTimeAxis::rangeChanged, this, [this] { showCursor(); });
}

QChart *TrendsView::chart() const
{
    return m_view->chart();
}

QChartView *TrendsView::chartView() const
{
    return m_view;
}

// Replaces both histories and starts afresh: the user's ticks, the zoom and the cursor are lost,
// while the chosen measure stays.
void TrendsView::showHistory(QList<stats::RunRecord> runs, QList<queues::QueueSnapshot> snapshots)
{
    m_runs = std::move(runs);
    m_snapshots = std::move(snapshots);
    chooseDefaultLines();
    rebuild();
}

// Refills the list for the chosen measure. For newsgroups, m_groupNames holds the original bytes
// of each row's name, in row order, since the list shows only display text. For queues it stays
// empty, because the item's text is itself the key. Callers must follow with rebuild().
void TrendsView::chooseDefaultLines()
{
    // Otherwise each added or ticked item would run rebuild() through itemChanged while the list
    // and the names are only partly filled.
    const QSignalBlocker quiet(m_lines);
    m_lines->clear();
    m_groupNames.clear();
    const int measure = m_measure->currentIndex();
    if (measure == QueueFiles || measure == QueueOldestAge) {
        for (const QString &queue : queues::queueNames(m_snapshots)) {
            auto *item = new QListWidgetItem(queue, m_lines);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        return;
    }
    m_groupNames = stats::groupsBySize(m_runs, measure == Bytes ? stats::TrendMeasure::Bytes
                                                                : stats::TrendMeasure::Articles);
    for (qsizetype i = 0; i < m_groupNames.size(); ++i) {
        auto *item = new QListWidgetItem(text::displayTextOf(m_groupNames[i]), m_lines);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Rows 0 to 4 start ticked, the others wait for the user; the queues above all start
        // ticked.
        item->setCheckState(i < 5 ? Qt::Checked : Qt::Unchecked);
    }
}

QString TrendsView::lineName(int series) const
{
    // The number counts drawn lines, not list rows; one out of range gives an empty name.
    return series >= 0 && series < m_series.size() ? m_series[series]->name() : QString();
}

// Makes the chart anew from the ticked rows. A position in m_series counts ticked rows from the
// top of the list, and cursorCsv() relies on that order to find a line's row again.
void TrendsView::rebuild()
{
    QChart *c = chart();
    c->zoomReset();
    c->removeAllSeries();
    // removeAllSeries() deletes the series, so these pointers must not be used any more.
    m_series.clear();
    const int measure = m_measure->currentIndex();
    // The cursor's unit and the CSV follow the measure that was drawn, so they read this and not
    // the combo box.
    m_shownMeasure = measure;
    const bool queueMeasure = measure == QueueFiles || measure == QueueOldestAge;

    qreal first = 0;
    qreal last = 0;
    qreal largest = 0;
    // Tells the first point from later ones: without it the minimum would start from 0 and the
    // time axis would reach back to 1970.
    bool any = false;
    for (int row = 0; row < m_lines->count(); ++row) {
        const QListWidgetItem *item = m_lines->item(row);
        if (item->checkState() != Qt::Checked)
            continue;
        QList<QPointF> points;
        if (queueMeasure) {
            // Ages are drawn in hours, so 5400 seconds become 1.5; showCursor() turns them back
            // into seconds.
            for (const queues::QueuePoint &point : queues::queueSeries(m_snapshots, item->text()))
                points << QPointF(msecsOf(point.time),
                                  measure == QueueFiles ? qreal(point.files)
                                                        : qreal(point.oldestAgeSeconds) / 3600.0);
        } else {
            for (const stats::TrendPoint &point : stats::groupSeries(
                     m_runs, m_groupNames[row],
                     measure == Bytes ? stats::TrendMeasure::Bytes : stats::TrendMeasure::Articles))
                points << QPointF(msecsOf(point.time), qreal(point.value));
        }
        // A ticked row without points gets a series too, which keeps the positions in m_series in
        // step with the ticked rows. nextVisibleSeries() passes over such a line.
        auto *series = new QLineSeries(c);
        series->setName(item->text());
        series->replace(points);
        series->setPointsVisible(points.size() <= MostPointsWithDots);
        for (const QPointF &point : std::as_const(points)) {
            first = any ? std::min(first, point.x()) : point.x();
            last = any ? std::max(last, point.x()) : point.x();
            largest = std::max(largest, point.y());
            any = true;
        }
        c->addSeries(series);
        // Hovering a line puts the cursor on its run under the mouse and
        // shows what the cursor tells as a tooltip.
        connect(series, &QLineSeries::hovered, this,
                [this, index = int(m_series.size())](const QPointF &at, bool on) {
                    // The signal also comes when the mouse leaves the line, with `on` false.
                    if (!on)
                        return;
                    m_cursorSeries = index;
                    moveCursorNear(at.x());
                    // The text is already that of the new point, as moveCursorNear() ends in
                    // showCursor().
                    QToolTip::showText(QCursor::pos(), m_cursorText->text(), m_view);
                });
        // Appended only now: the handler above took the size before this as the index of its own
        // line.
        m_series << series;
    }

    // The chart keeps its two axes: one removed from a chart leaves its labels
    // drawn in the scene.
    QDateTimeAxis *time = m_timeAxis;
    const qreal span = last - first;
    // Runs that span less than three days need the hour on their labels; from three days on the
    // date alone is shown.
    time->setFormat(span < 3 * 86400000.0 ? QStringLiteral("MM-dd HH:mm")
                                          : QStringLiteral("yyyy-MM-dd"));
    if (any) {
        // One run alone still gets an axis of some width.
        const qreal pad = span > 0 ? 0.0 : 3600000.0;
        // A single run at 12:00 gets an axis from 11:00 to 13:00. With no points at all the axis
        // keeps the range it had.
        time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first - pad)),
                       QDateTime::fromMSecsSinceEpoch(qint64(last + pad)));
    }
    QValueAxis *value = m_valueAxis;
    value->setLabelFormat(measure == QueueOldestAge ? QStringLiteral("%.1f")
                                                    : QStringLiteral("%.0f"));
    // At least 1 at the top, so that figures that are all 0 still give the axis some height;
    // applyNiceNumbers() then rounds the range and ticks.
    value->setRange(0, std::max<qreal>(largest, 1.0));
    value->applyNiceNumbers();
    // Indexed by the measure, so the order must stay that of the combo box entries; value() gives
    // an empty title when no entry is chosen.
    static const QStringList ValueTitles = {QStringLiteral("articles"), QStringLiteral("bytes"),
                                            QStringLiteral("files"),
                                            QStringLiteral("hours waited")};
    value->setTitleText(ValueTitles.value(measure));
    // attachAxis() works only for a series that is already in the chart, so this comes after
    // addSeries().
    for (QLineSeries *series : std::as_const(m_series)) {
        series->attachAxis(time);
        series->attachAxis(value);
    }
    // A click on a legend entry hides or shows its line; the entry stays, dimmed.
    for (QLegendMarker *marker : c->legend()->markers()) {
        // The legend makes new markers for new series, so each rebuild has to connect them again.
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            QAbstractSeries *series = marker->series();
            series->setVisible(!series->isVisible());
            // Hiding a series hides its marker with it; without this line there would be nothing
            // left to click to bring the series back.
            marker->setVisible(true);
            QColor label = palette().color(QPalette::Text);
            label.setAlphaF(series->isVisible() ? 1.0F : 0.4F);
            marker->setLabelBrush(label);
            // When the cursor's own line was just hidden, or there is no cursor line, the cursor
            // goes on to the next visible one. value() gives null for the index -1.
            if (!m_series.value(m_cursorSeries) || !m_series[m_cursorSeries]->isVisible())
                moveCursor(1, true);
            else
                showCursor();
        });
    }
    c->setTitle(m_measure->currentText());

    QStringList names;
    for (QLineSeries *series : std::as_const(m_series))
        names << series->name();
    m_view->setAccessibleDescription(any ? QStringLiteral("%1 of %2, from %3 to %4")
                                               .arg(m_measure->currentText(),
                                                    names.join(QStringLiteral(", ")),
                                                    timeText(first), timeText(last))
                                         : QStringLiteral("Nothing is kept yet for this measure"));
    // The cursor starts on the newest run of the first line.
    m_cursorSeries = m_series.isEmpty() ? -1 : 0;
    // An empty first line gives 0 - 1 = -1, which showCursor() takes as no cursor.
    m_cursorPoint = m_cursorSeries >= 0 ? int(m_series[0]->count()) - 1 : -1;
    showCursor();
}

// Looks beyond `from` in the direction of `step` and does not wrap; -1 means none was found.
// `from` may lie just outside the list: -1 with step 1 searches from the first line, the size with
// step -1 from the last.
int TrendsView::nextVisibleSeries(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < m_series.size(); i += step)
        if (m_series[i]->isVisible() && m_series[i]->count() > 0)
            return i;
    return -1;
}

// Moves along the runs of one line, stopping at the ends, or with `toLine` from line to line,
// wrapping around.
void TrendsView::moveCursor(int step, bool toLine)
{
    if (m_series.isEmpty())
        return;
    if (toLine) {
        int next = nextVisibleSeries(m_cursorSeries, step);
        if (next < 0)
            next = nextVisibleSeries(step > 0 ? -1 : int(m_series.size()), step);
        // The wrapped search comes back to the same line when no other is visible; the cursor then
        // stays on its run.
        if (next < 0 || next == m_cursorSeries) {
            showCursor();
            return;
        }
        // The run nearest in time on the new line.
        const qreal at = m_cursorSeries >= 0 && m_cursorPoint >= 0
                             ? m_series[m_cursorSeries]->at(m_cursorPoint).x()
                             : 0;
        m_cursorSeries = next;
        // The old point number means nothing on the new line, which may have other runs;
        // moveCursorNear() finds the new one by time.
        m_cursorPoint = -1;
        moveCursorNear(at);
        return;
    }
    // An empty line must be turned away here, as std::clamp() below needs an upper bound that is
    // not less than 0.
    if (m_cursorSeries < 0 || m_series[m_cursorSeries]->count() == 0)
        return;
    m_cursorPoint = std::clamp(m_cursorPoint + step, 0, int(m_series[m_cursorSeries]->count()) - 1);
    showCursor();
}

// Takes a time in milliseconds and picks the nearest point of the cursor's line. If that line is
// hidden, or there is none, the first visible line with points takes its place.
void TrendsView::moveCursorNear(qreal x)
{
    if (m_cursorSeries < 0 || !m_series[m_cursorSeries]->isVisible())
        m_cursorSeries = nextVisibleSeries(-1, 1);
    if (m_cursorSeries < 0)
        return;
    const QLineSeries *series = m_series[m_cursorSeries];
    int best = -1;
    // Only a strictly nearer point replaces the best one, so with points at 10 and 20 the value 15
    // stays at 10. An empty line leaves -1, and no cursor is shown.
    for (int i = 0; i < series->count(); ++i)
        if (best < 0 || std::abs(series->at(i).x() - x) < std::abs(series->at(best).x() - x))
            best = i;
    m_cursorPoint = best;
    showCursor();
}

// Brings the line, the text and the accessible description in step with the two indices and
// changes neither of them, so it can follow any change of lines, zoom or size.
void TrendsView::showCursor()
{
    // Both indices are checked in full because setting the axis range in rebuild() gets here
    // through rangeChanged while they still belong to the lines before.
    const bool on = m_cursorSeries >= 0 && m_cursorSeries < m_series.size() && m_cursorPoint >= 0 &&
                    m_cursorPoint < m_series[m_cursorSeries]->count();
    m_cursorLine->setVisible(on);
    if (!on) {
        m_cursorText->setText(m_series.isEmpty() ? QStringLiteral("No line is drawn.") : QString());
        return;
    }
    QLineSeries *series = m_series[m_cursorSeries];
    const QPointF point = series->at(m_cursorPoint);
    QString figure;
    switch (m_shownMeasure) {
    case Bytes:
        figure = QStringLiteral("%1 bytes").arg(qint64(point.y()));
        break;
    case QueueFiles:
        figure = QStringLiteral("%1 files").arg(qint64(point.y()));
        break;
    case QueueOldestAge:
        // Hours back to seconds; the rounding takes out what the division by 3600 left behind, so
        // 1.5 gives 5400 again.
        figure = QStringLiteral("oldest file %1 old")
                     .arg(text::readableDuration(std::llround(point.y() * 3600.0)));
        break;
    default:
        figure = QStringLiteral("%1 articles").arg(qint64(point.y()));
    }
    // The run is counted from 1 within its own line, so the last of five points reads "run 5 of
    // 5".
    m_cursorText->setText(QStringLiteral("%1: %2 at %3 (run %4 of %5)")
                              .arg(series->name(), figure, timeText(point.x()))
                              .arg(m_cursorPoint + 1)
                              .arg(series->count()));
    const QRectF area = chart()->plotArea();
    const qreal x = chart()->mapToPosition(point, series).x();
    // A zoom can leave the point outside the plot; the dashed line is hidden then, while the text
    // still tells the figure.
    m_cursorLine->setVisible(x >= area.left() && x <= area.right());
    m_cursorLine->setLine(x, area.top(), x, area.bottom());
    // A screen reader reads the chart's description when the cursor moves.
    m_view->setAccessibleDescription(m_cursorText->text());
    QAccessibleEvent changed(m_view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void TrendsView::resetZoom()
{
    chart()->zoomReset();
    showCursor();
}

// The lines come from the whole kept history of the cursor's line, not from the stretch in view,
// and are empty when there is no cursor line.
QStringList TrendsView::cursorCsv() const
{
    if (m_cursorSeries < 0)
        return {};
    if (m_shownMeasure == QueueFiles || m_shownMeasure == QueueOldestAge)
        return queues::queueHistoryCsv(m_snapshots, lineName(m_cursorSeries));
    // The series' name is the list's text of a group; find its bytes.
    for (int row = 0, drawn = 0; row < m_lines->count(); ++row) {
        if (m_lines->item(row)->checkState() != Qt::Checked)
            continue;
        if (drawn++ == m_cursorSeries)
            return stats::historyCsv(m_runs, m_groupNames.value(row));
    }
    return {};
}

// Proposes a name such as trends.png; the callers take an empty path to mean that nothing is
// written.
QString TrendsView::pathFor(const QString &filter, const QString &extension)
{
    widgets::SaveDialogOptions options;
    options.filter = filter;
    options.defaultExt = extension;
    options.fileName = QStringLiteral("trends") + extension;
    return m_host.dialogs().getSaveFileName(this, options);
}

void TrendsView::savePng()
{
    const QString path =
        pathFor(QStringLiteral("PNG pictures|*.png|All Files|*.*"), QStringLiteral(".png"));
    if (path.isEmpty())
        return;
    // The picture is the view as it stands, with its zoom and the cursor line. save() reports
    // failure only by its result, so the exception is raised here.
    if (!m_view->grab().save(path, "PNG"))
        throw platform::FileError(QStringLiteral("Cannot write %1").arg(path).toStdString());
}

void TrendsView::saveSvg()
{
    const QString path =
        pathFor(QStringLiteral("SVG drawings|*.svg|All Files|*.*"), QStringLiteral(".svg"));
    if (path.isEmpty())
        return;
    QSvgGenerator svg;
    svg.setFileName(path);
    // QSvgGenerator accepts its size, view box and texts only before painting begins.
    svg.setSize(m_view->size());
    svg.setViewBox(m_view->rect());
    svg.setTitle(chart()->title());
    svg.setDescription(m_view->accessibleDescription());
    QPainter painter;
    // The generator opens its file in begin(), so a path that cannot be written fails here.
    if (!painter.begin(&svg))
        throw platform::FileError(QStringLiteral("Cannot write %1").arg(path).toStdString());
    m_view->render(&painter);
    painter.end();
}

void TrendsView::saveCsv()
{
    // Worked out before the path is asked for, so that no dialog opens when there is nothing to
    // save.
    const QStringList lines = cursorCsv();
    if (lines.isEmpty()) {
        m_host.setDetail(QStringLiteral("No line is drawn: nothing to save."));
        return;
    }
    const QString path =
        pathFor(QStringLiteral("CSV-files|*.csv|All Files|*.*"), QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    // The bytes that zedora-cli history prints.
    platform::saveFileAtomically(path,
                                 (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

TrendsButton::TrendsButton(PageHost &host, QString historyFolder, QWidget &toolbarFrame,
                           QHBoxLayout &toolbar, QWidget *after)
    : m_host(host), m_historyFolder(std::move(historyFolder))
{
    auto *button = new QToolButton(&toolbarFrame);
    button->setObjectName(QStringLiteral("bStatsTrends"));
    button->setText(QStringLiteral("Trends"));
    button->setToolTip(QStringLiteral("Open the kept runs and queue snapshots as a chart over "
                                      "time"));
    button->setIcon(toolbarFrame.style()->standardIcon(QStyle::SP_FileDialogContentsView));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // Goes in before the toolbar's last item, which stays last.
    toolbar.insertWidget(toolbar.count() - 1, button);
    if (after)
        QWidget::setTabOrder(after, button);
    // The handler keeps a pointer to this object, which must therefore live as long as the button
    // can be clicked.
    QObject::connect(button, &QToolButton::clicked, button,
                     [this] { m_host.guarded([this] { open(); }); });
    m_button = button;
}

TrendsButton::~TrendsButton() = default;

void TrendsButton::open()
{
    // An existing connection is used as it is; connecting is tried only when there is none, and
    // without a server nothing opens.
    const TCorvane *corvane = m_host.corvane();
    if (!corvane)
        corvane = m_host.connectForAction();
    if (!corvane)
        return;
    // The window is made at the first opening and used again later, so its measure and size carry
    // over.
    if (!m_view)
        m_view = new TrendsView(m_host, &m_host.window());
    // Both histories are read again at each opening, so runs kept in the meantime appear.
    stats::HistoryRead runs = stats::historyOf(*corvane, m_historyFolder);
    queues::QueueHistoryRead snapshots = queues::readQueueHistory(
        queues::queueHistoryFileFor(m_historyFolder, corvane->ServerPath), corvane->ServerPath);
    for (const QString &setAside : {runs.setAside, snapshots.setAside})
        if (!setAside.isEmpty())
            m_host.setDetail(setAside);
    m_view->showHistory(std::move(runs.runs), std::move(snapshots.snapshots));
    // show() changes nothing for a window that is already open, so it is also raised and given the
    // keyboard.
    m_view->show();
    m_view->raise();
    m_view->activateWindow();
}

} // namespace app
