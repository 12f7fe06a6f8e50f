#include "app/statschart.h"

#include "text/zbStr.h"
#include "widgets/textlistbox.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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
        const int figureColumn =
            metrics.horizontalAdvance(QString::fromLatin1(m_model.widestFigure())) + 12;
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
    if (!bar.change)
        return FormatNumber(0, 0, static_cast<long double>(bar.value)) + " (" +
               FormatNumber(0, 1, bar.percent) + " %)";
    const QByteArray sign = bar.value > 0 ? "+" : "";
    const QByteArray detail =
        bar.note.isEmpty() ? (bar.percent > 0 ? "+" : "") + FormatNumber(0, 1, bar.percent) + " %"
                           : bar.note;
    return sign + FormatNumber(0, 0, static_cast<long double>(bar.value)) + " (" + detail + ")";
}

QVariant StatsBarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_bars.size())
        return {};
    const stats::StatsBar &bar = m_bars[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return text::displayTextOf(bar.name);
    case Qt::ToolTipRole:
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
      m_since(new QLabel(this)), m_view(new BarView(this)), m_model(new StatsBarModel(this))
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
    m_since->setObjectName(QStringLiteral("lStatsChartSince"));
    m_since->setHidden(true);
    m_view->setObjectName(QStringLiteral("lvStatsChart"));
    m_view->setAccessibleName(QStringLiteral("Chart"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new BarDelegate(*m_model, *m_view));
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_measure);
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
}

} // namespace app
