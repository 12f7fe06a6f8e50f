#include "app/StatsChart.h"

#include "text/zbStr.h"
#include "widgets/textlistbox.h"

#include <QComboBox>
#include <QListView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

enum MeasureKind
{
    Articles,
    Bytes
};

// One row: the bar from the left edge, the group's name over its start and the
// figure at the right edge, both in the text colour so they stay readable on
// the bar and beside it.
class BarDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        const QPalette &palette = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, palette.color(QPalette::Highlight));

        const QRect area = option.rect.adjusted(2, 2, -2, -2);
        const double fraction = index.data(StatsBarModel::FractionRole).toDouble();
        QColor bar = palette.color(QPalette::Highlight);
        bar.setAlpha(selected ? 255 : 90);
        painter->fillRect(
            QRect(area.left(), area.top(), int(area.width() * fraction + 0.5), area.height()), bar);

        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString figure = index.data(StatsBarModel::FigureRole).toString();
        const QFontMetrics metrics(option.font);
        const int figureWidth = metrics.horizontalAdvance(figure);
        const QRect text = area.adjusted(4, 0, -4, 0);
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, figure);
        const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                Qt::ElideMiddle, text.width() - figureWidth - 12);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {100, QFontMetrics(option.font).height() + 8};
    }
};

} // namespace

int StatsBarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_bars.size());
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
        return m_largest > 0 ? double(bar.Value) / double(m_largest) : 0.0;
    case FigureRole:
        return QString::fromLatin1(FormatNumber(0, 0, (long double)bar.Value) + " (" +
                                   FormatNumber(0, 1, bar.Percent) + " %)");
    default:
        return {};
    }
}

void StatsBarModel::setBars(QList<stats::StatsBar> bars)
{
    beginResetModel();
    m_bars = std::move(bars);
    m_largest = m_bars.isEmpty() ? 0 : std::max<int64_t>(m_bars.front().Value, 0);
    endResetModel();
}

StatsChart::StatsChart(QWidget *parent)
    : QWidget(parent), m_measure(new QComboBox(this)), m_view(new QListView(this)),
      m_model(new StatsBarModel(this))
{
    m_measure->setObjectName(QStringLiteral("cbStatsChartMeasure"));
    m_measure->addItem(QStringLiteral("Share of articles"));
    m_measure->addItem(QStringLiteral("Share of bytes"));
    m_measure->setAccessibleName(QStringLiteral("Chart measure"));
    m_view->setObjectName(QStringLiteral("lvStatsChart"));
    m_view->setAccessibleName(QStringLiteral("Chart"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new BarDelegate(m_view));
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
    const QSignalBlocker quiet(m_measure);
    m_measure->setCurrentIndex(bytes ? Bytes : Articles);
    showMeasure();
}

void StatsChart::showMeasure()
{
    m_model->setBars(m_measure->currentIndex() == Bytes ? m_byBytes : m_byArticles);
}
