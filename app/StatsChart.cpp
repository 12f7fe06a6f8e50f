/*
 * Draws group statistics as a list of horizontal bars, with a combo box that switches between the
 * share of articles and the share of bytes. ShowBars keeps both lists and picks the measure,
 * showMeasure hands the matching list to the model, and the model works out the scale and the
 * widest figure that the delegate then reads while painting. Bars are scaled to the first entry of
 * a list, so a list must come with its largest value first. Row height depends on the row count
 * and on the height of the pane.
 */
#include "app/StatsChart.h"

#include "text/zbStr.h"
#include "widgets/textlistbox.h"

#include <QComboBox>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values double as row numbers of the combo box, so their order must match the order of the
// addItem calls in the constructor.
enum MeasureKind
{
    Articles,
    Bytes
};

// One row: the group's name over the start of its bar, and the figure in a
// column of its own at the right edge, so that no bar runs through a number.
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
        const QRect area = option.rect.adjusted(2, 2, -2, -2);
        // Measured from the model's widest figure and not from this row's own, so the bars of the
        // whole list end at the same edge and their lengths can be compared.
        const int figureColumn =
            metrics.horizontalAdvance(QString::fromLatin1(m_model.widestFigure())) + 12;
        const QRect barArea = area.adjusted(0, 0, -figureColumn, 0);
        const double fraction = index.data(StatsBarModel::FractionRole).toDouble();
        QColor bar = palette.color(QPalette::Highlight);
        bar.setAlpha(selected ? 255 : 90);
        // The width is rounded to the nearest pixel: 200 pixels at 0.333 give 67. In a pane
        // narrower than the figures the bar area has a negative width, which counts as 0.
        painter->fillRect(QRect(barArea.left(), barArea.top(),
                                int(std::max(barArea.width(), 0) * fraction + 0.5),
                                barArea.height()),
                          bar);

        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(StatsBarModel::FigureRole).toString());
        const QRect nameArea = barArea.adjusted(4, 0, -4, 0);
        const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                Qt::ElideMiddle, nameArea.width());
        painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const int line = QFontMetrics(option.font).height() + 8;
        const int rows = m_model.rowCount();
        // With a line of 24 pixels and a pane of 300, 5 rows get 60 each, 2 rows stop at 72 and 30
        // rows stay at 24 and scroll. An empty list skips the division.
        const int share = rows > 0 ? m_view.viewport()->height() / rows : line;
        return {100, std::clamp(share, line, 3 * line)};
    }

private:
    const StatsBarModel &m_model;
    const QListView &m_view;
};

// The list of bars lays its rows out again when its height changes: their
// height is a share of it.
class BarView : public QListView
{
public:
    using QListView::QListView;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        scheduleDelayedItemsLayout();
    }
};

} // namespace

int StatsBarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_bars.size());
}

QByteArray StatsBarModel::figureOf(const stats::StatsBar &bar)
{
    return FormatNumber(0, 0, (long double)bar.Value) + " (" + FormatNumber(0, 1, bar.Percent) +
           " %)";
}

QVariant StatsBarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_bars.size())
        return {};
    const stats::StatsBar &bar = m_bars[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return platform::displayTextOf(bar.Name);
    case Qt::ToolTipRole:
        return platform::displayTextOf(bar.Name) + QStringLiteral(": ") +
               data(index, FigureRole).toString();
    case FractionRole:
        // The length is relative to the largest bar, not to the total: with a first value of 400,
        // a bar of 100 gets 0.25 whatever its percentage says.
        return m_largest > 0 ? double(bar.Value) / double(m_largest) : 0.0;
    case FigureRole:
        return QString::fromLatin1(figureOf(bar));
    default:
        return {};
    }
}

void StatsBarModel::setBars(QList<stats::StatsBar> bars)
{
    // Scale and widest figure must be renewed together with the bars, before endResetModel lets
    // the view ask for the new rows.
    beginResetModel();
    m_bars = std::move(bars);
    m_largest = m_bars.isEmpty() ? 0 : std::max<int64_t>(m_bars.front().Value, 0);
    m_widestFigure.clear();
    for (const stats::StatsBar &bar : m_bars) {
        const QByteArray figure = figureOf(bar);
        // Width is judged by the number of characters; of equally long figures the first one
        // stays.
        if (figure.size() > m_widestFigure.size())
            m_widestFigure = figure;
    }
    endResetModel();
}

StatsChart::StatsChart(QWidget *parent)
    : QWidget(parent), m_measure(new QComboBox(this)), m_view(new BarView(this)),
      m_model(new StatsBarModel(this))
{
    m_measure->setObjectName(QStringLiteral("cbStatsChartMeasure"));
    m_measure->addItem(QStringLiteral("Share of articles"));
    m_measure->addItem(QStringLiteral("Share of bytes"));
    m_measure->setAccessibleName(QStringLiteral("Chart measure"));
    m_view->setObjectName(QStringLiteral("lvStatsChart"));
    m_view->setAccessibleName(QStringLiteral("Chart"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new BarDelegate(*m_model, *m_view));
    // The view may take one row's size for the whole list, which holds as long as sizeHint ignores
    // its index.
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_measure);
    layout->addWidget(m_view);
    connect(m_measure, &QComboBox::currentIndexChanged, this, [this] { showMeasure(); });
    ShowBars({}, {});
}

void StatsChart::ShowBars(QList<stats::StatsBar> ByArticles, QList<stats::StatsBar> ByBytes)
{
    m_byArticles = std::move(ByArticles);
    m_byBytes = std::move(ByBytes);
    const bool bytes = !m_byBytes.isEmpty();
    if (auto *items = qobject_cast<QStandardItemModel *>(m_measure->model()))
        items->item(Bytes)->setEnabled(bytes);
    // Without the blocker a changed index would run showMeasure a second time. The call below is
    // still needed, because new bars can arrive while the index stays the same.
    const QSignalBlocker quiet(m_measure);
    m_measure->setCurrentIndex(bytes ? Bytes : Articles);
    showMeasure();
}

void StatsChart::showMeasure()
{
    m_model->setBars(m_measure->currentIndex() == Bytes ? m_byBytes : m_byArticles);
}
