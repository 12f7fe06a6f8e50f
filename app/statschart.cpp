#include "app/statschart.h"

#include "text/zbStr.h"
#include "widgets/textlistbox.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace app {

namespace {

enum MeasureKind
{
    Articles,
    Bytes,
    ArticleGrowth,
    ByteGrowth
};

bool isGrowth(int measure)
{
    return measure == ArticleGrowth || measure == ByteGrowth;
}

// A row's text lies inside its margin, each text a padding away from the
// edge, and a name keeps a gap to its figure.
constexpr int RowMargin = 2;
constexpr int TextPadding = 4;
constexpr int NameGap = 12;

// What a row spends besides its name: its margins, the paddings, the gap
// and its own figure.
int besidesName(const QFontMetrics &metrics, const QModelIndex &index)
{
    return 2 * (RowMargin + TextPadding) + NameGap +
           metrics.horizontalAdvance(index.data(StatsBarModel::FigureRole).toString());
}

// The width of a row that shows its name whole beside its figure.
int wholeNameWidth(const QFontMetrics &metrics, const QModelIndex &index)
{
    return metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) +
           besidesName(metrics, index);
}

// The name as a row `rowWidth` pixels wide shows it: whole where it fits
// beside the row's own figure, else elided in the middle.
QString shownName(const QFontMetrics &metrics, const QModelIndex &index, int rowWidth)
{
    return metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                              std::max(rowWidth - besidesName(metrics, index), 0));
}

// One row: the group's name over the start of its bar, and the figure in a
// column of its own at the right edge, so that no bar runs through a number.
// The name may reach past the bars up to its own figure.
// The rows share the height of the pane (up to three lines each), so that a
// few groups fill it instead of its top.
class BarDelegate : public QStyledItemDelegate
{
public:
    BarDelegate(const StatsBarModel &model, QListView &view)
        : QStyledItemDelegate(&view), m_model(model), m_view(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        const QPalette &palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, palette.color(QPalette::Highlight));

        const QFontMetrics metrics(option.font);
        const QRect area = option.rect.adjusted(RowMargin, RowMargin, -RowMargin, -RowMargin);
        const int figureColumn =
            metrics.horizontalAdvance(QString::fromLatin1(m_model.widestFigure())) + NameGap;
        const QRect barArea = area.adjusted(0, 0, -figureColumn, 0);
        const double fraction = index.data(StatsBarModel::FractionRole).toDouble();
        // A fall is told apart by colour, not by direction: every bar starts
        // at the left edge.
        QColor bar = index.data(StatsBarModel::FallRole).toBool()
                         ? QColor(200, 60, 60)
                         : palette.color(QPalette::Highlight);
        bar.setAlpha(selected ? 255 : 90);
        painter->fillRect(QRect(barArea.left(), barArea.top(),
                                int(std::lround(std::max(barArea.width(), 0) * fraction)),
                                barArea.height()),
                          bar);

        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect textArea = area.adjusted(TextPadding, 0, -TextPadding, 0);
        painter->drawText(textArea, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(StatsBarModel::FigureRole).toString());
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                          shownName(metrics, index, option.rect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const int line = QFontMetrics(option.font).height() + 8;
        const int rows = m_model.rowCount();
        const int share = rows > 0 ? m_view.viewport()->height() / rows : line;
        return {100, std::clamp(share, line, 3 * line)};
    }

private:
    const StatsBarModel &m_model;
    const QListView &m_view;
};

// The list of bars lays its rows out again when its height changes: their
// height is a share of it. Copy puts the chosen rows, or every row when none
// is chosen, on the clipboard, a line each.
class BarView : public QListView
{
public:
    BarView(const StatsBarModel &model, QWidget *parent) : QListView(parent), m_model(model)
    {
        widgets::addCopyActions(*this, [this] { copyRows(); });
    }

    void copyRows() const
    {
        QList<int> rows;
        for (const QModelIndex &index : selectionModel()->selectedRows())
            rows << index.row();
        if (rows.isEmpty()) {
            rows.resize(m_model.rowCount());
            std::iota(rows.begin(), rows.end(), 0);
        }
        std::sort(rows.begin(), rows.end());
        QStringList lines;
        for (int row : std::as_const(rows))
            lines << m_model.tabbedLine(row);
        if (!lines.isEmpty())
            QGuiApplication::clipboard()->setText(widgets::clipboardText(lines));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        scheduleDelayedItemsLayout();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The view would copy the current row's name only.
        if (event->matches(QKeySequence::Copy)) {
            copyRows();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    const StatsBarModel &m_model;
};

} // namespace

int StatsBarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_bars.size());
}

QByteArray StatsBarModel::numberOf(const stats::StatsBar &bar)
{
    const QByteArray sign = bar.change && bar.value > 0 ? "+" : "";
    return sign + FormatNumber(0, 0, static_cast<long double>(bar.value));
}

QByteArray StatsBarModel::shareOf(const stats::StatsBar &bar)
{
    if (!bar.change)
        return FormatNumber(0, 1, bar.percent) + " %";
    return bar.note.isEmpty()
               ? (bar.percent > 0 ? "+" : "") + FormatNumber(0, 1, bar.percent) + " %"
               : bar.note;
}

QByteArray StatsBarModel::figureOf(const stats::StatsBar &bar)
{
    return numberOf(bar) + " (" + shareOf(bar) + ")";
}

QString StatsBarModel::tabbedLine(int row) const
{
    const stats::StatsBar &bar = m_bars.at(row);
    return text::displayTextOf(bar.name) + u'\t' + QString::fromLatin1(numberOf(bar)) + u'\t' +
           QString::fromLatin1(shareOf(bar));
}

QVariant StatsBarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_bars.size())
        return {};
    const stats::StatsBar &bar = m_bars[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return text::displayTextOf(bar.name);
    // A screen reader says what a sighted user reads in the row.
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return text::displayTextOf(bar.name) + QStringLiteral(": ") +
               data(index, FigureRole).toString();
    case FractionRole:
        return m_largest > 0 ? double(std::abs(bar.value)) / double(m_largest) : 0.0;
    case FallRole:
        return bar.change && bar.value < 0;
    case FigureRole:
        return QString::fromLatin1(figureOf(bar));
    default:
        return {};
    }
}

void StatsBarModel::setBars(QList<stats::StatsBar> bars)
{
    beginResetModel();
    m_bars = std::move(bars);
    m_largest = 0;
    m_widestFigure.clear();
    for (const stats::StatsBar &bar : m_bars) {
        // Shares are never negative; a change's bar is as long as its size.
        m_largest = std::max<int64_t>(m_largest, bar.change ? std::abs(bar.value) : bar.value);
        const QByteArray figure = figureOf(bar);
        if (figure.size() > m_widestFigure.size())
            m_widestFigure = figure;
    }
    endResetModel();
}

StatsChart::StatsChart(QWidget *parent)
    : QWidget(parent), m_measure(new QComboBox(this)), m_baseline(new QComboBox(this)),
      m_since(new QLabel(this)), m_model(new StatsBarModel(this)),
      m_view(new BarView(*m_model, this))
{
    m_measure->setObjectName(QStringLiteral("cbStatsChartMeasure"));
    m_measure->addItem(QStringLiteral("Share of articles"));
    m_measure->addItem(QStringLiteral("Share of bytes"));
    m_measure->addItem(QStringLiteral("Growth of articles"));
    m_measure->addItem(QStringLiteral("Growth of bytes"));
    m_measure->setAccessibleName(QStringLiteral("Chart measure"));
    m_baseline->setObjectName(QStringLiteral("cbStatsChartBaseline"));
    m_baseline->addItem(QStringLiteral("since the last run"));
    m_baseline->addItem(QStringLiteral("since yesterday"));
    m_baseline->addItem(QStringLiteral("since a week ago"));
    m_baseline->setAccessibleName(QStringLiteral("Growth since"));
    m_baseline->setHidden(true);
    // A narrow chart shortens the texts of its lists rather than refusing to
    // be narrow.
    for (QComboBox *list : {m_measure, m_baseline}) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(8);
    }
    m_since->setObjectName(QStringLiteral("lStatsChartSince"));
    m_since->setHidden(true);
    m_view->setObjectName(QStringLiteral("lvStatsChart"));
    m_view->setAccessibleName(QStringLiteral("Chart"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new BarDelegate(*m_model, *m_view));
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *measureLabel = new QLabel(QStringLiteral("&Measure:"), this);
    measureLabel->setObjectName(QStringLiteral("lStatsChartMeasure"));
    measureLabel->setBuddy(m_measure);
    auto *measureRow = new QHBoxLayout;
    measureRow->addWidget(measureLabel);
    measureRow->addWidget(m_measure, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(measureRow);
    layout->addWidget(m_baseline);
    layout->addWidget(m_since);
    layout->addWidget(m_view);
    connect(m_measure, &QComboBox::currentIndexChanged, this, [this] { showMeasure(); });
    connect(m_baseline, &QComboBox::currentIndexChanged, this, &StatsChart::baselineChanged);
    showBars({}, {});
}

void StatsChart::showBars(QList<stats::StatsBar> byArticles, QList<stats::StatsBar> byBytes)
{
    m_byArticles = std::move(byArticles);
    m_byBytes = std::move(byBytes);
    enableMeasures();
    if (!isGrowth(m_measure->currentIndex())) {
        const QSignalBlocker quiet(m_measure);
        m_measure->setCurrentIndex(m_byBytes.isEmpty() ? Articles : Bytes);
    }
    showMeasure();
}

void StatsChart::showGrowth(QList<stats::StatsBar> byArticles, QList<stats::StatsBar> byBytes,
                            const QString &since)
{
    m_growthOfArticles = std::move(byArticles);
    m_growthOfBytes = std::move(byBytes);
    const QString tip = since.isEmpty() ? QStringLiteral("No earlier run of this server is kept")
                                        : QStringLiteral("Since the run of %1").arg(since);
    m_measure->setItemData(ArticleGrowth, tip, Qt::ToolTipRole);
    m_since->setText(tip);
    m_measure->setItemData(ByteGrowth,
                           !since.isEmpty() && m_growthOfBytes.isEmpty()
                               ? QStringLiteral("Only between two detailed runs")
                               : tip,
                           Qt::ToolTipRole);
    enableMeasures();
    const int measure = m_measure->currentIndex();
    if ((measure == ArticleGrowth && m_growthOfArticles.isEmpty()) ||
        (measure == ByteGrowth && m_growthOfBytes.isEmpty())) {
        const QSignalBlocker quiet(m_measure);
        m_measure->setCurrentIndex(m_byBytes.isEmpty() ? Articles : Bytes);
    }
    showMeasure();
}

void StatsChart::enableMeasures()
{
    auto *items = qobject_cast<QStandardItemModel *>(m_measure->model());
    if (!items)
        return;
    items->item(Bytes)->setEnabled(!m_byBytes.isEmpty());
    items->item(ArticleGrowth)->setEnabled(!m_growthOfArticles.isEmpty());
    items->item(ByteGrowth)->setEnabled(!m_growthOfBytes.isEmpty());
}

int StatsChart::widthOfWholeNames() const
{
    const QFontMetrics metrics = m_view->fontMetrics();
    int widest = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        widest = std::max(widest, wholeNameWidth(metrics, m_model->index(row)));
    if (widest == 0)
        return 0;
    // The list's frame and a scroll bar that the rows may need.
    return widest + 2 * m_view->frameWidth() +
           m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
}

QStringList StatsChart::shownNames() const
{
    const QFontMetrics metrics = m_view->fontMetrics();
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row);
        names << shownName(metrics, index, m_view->visualRect(index).width());
    }
    return names;
}

void StatsChart::showMeasure()
{
    m_since->setVisible(isGrowth(m_measure->currentIndex()));
    m_baseline->setVisible(isGrowth(m_measure->currentIndex()));
    switch (m_measure->currentIndex()) {
    case Bytes:
        m_model->setBars(m_byBytes);
        break;
    case ArticleGrowth:
        m_model->setBars(m_growthOfArticles);
        break;
    case ByteGrowth:
        m_model->setBars(m_growthOfBytes);
        break;
    default:
        m_model->setBars(m_byArticles);
    }
    // The splitter hears of other bars by a layout request.
    updateGeometry();
}

StatsChartSplitter::StatsChartSplitter(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    connect(this, &QSplitter::splitterMoved, this, [this] { m_placedByUser = true; });
}

bool StatsChartSplitter::event(QEvent *event)
{
    const bool handled = QSplitter::event(event);
    // The chart got other bars.
    if (event->type() == QEvent::LayoutRequest)
        widenLastPane();
    return handled;
}

void StatsChartSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    widenLastPane();
}

void StatsChartSplitter::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    widenLastPane();
}

void StatsChartSplitter::widenLastPane()
{
    if (m_placedByUser || count() < 2)
        return;
    const auto *chart = qobject_cast<const StatsChart *>(widget(count() - 1));
    if (!chart || chart->isHidden())
        return;
    QList<int> panes = sizes();
    const int total = std::accumulate(panes.cbegin(), panes.cend(), 0);
    const int wanted = std::min(chart->widthOfWholeNames(), total / 2);
    const int missing = wanted - panes.last();
    if (missing <= 0 || total <= 0)
        return;
    panes.last() = wanted;
    panes.first() -= missing;
    setSizes(panes);
}

} // namespace app
