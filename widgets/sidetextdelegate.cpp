/*
 * Draws a row in two steps: the style paints the whole item with its own text shortened, then the
 * side text goes on top at the right edge of the same text rectangle. Painting and size hint share
 * one width calculation, so the room a row asks for matches the room taken from its text.
 */
#include "widgets/sidetextdelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace widgets {

namespace {

// Between the row's text and the side text, in multiples of a space's width.
constexpr int GapInSpaces = 3;

} // namespace

SideTextDelegate::SideTextDelegate(int role, QObject *parent)
    : QStyledItemDelegate(parent), m_role(role)
{
}

int SideTextDelegate::sideWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString side = index.data(m_role).toString();
    if (side.isEmpty())
        return 0;
    return option.fontMetrics.horizontalAdvance(side) +
           GapInSpaces * option.fontMetrics.horizontalAdvance(QLatin1Char(' '));
}

void SideTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem item(option);
    // Fills in the index's text, font and state; the widths below must be measured with the row's
    // own font.
    initStyleOption(&item, index);
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const int side = sideWidth(item, index);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // In a rectangle 200 wide with a side width of 60, the row's text is elided to 140; a side
    // wider than the rectangle leaves it 0.
    if (side > 0)
        item.text = item.fontMetrics.elidedText(item.text, item.textElideMode,
                                                std::max(textRect.width() - side, 0));
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (side == 0)
        return;
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : item.state & QStyle::State_Active   ? QPalette::Active
                                                                             : QPalette::Inactive;
    // The view goes on using this painter for other rows, so font and pen are put back afterwards.
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(
        group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, index.data(m_role).toString());
    painter->restore();
}

QSize SideTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // Only the width grows; the height stays that of the row's own text.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(sideWidth(item, index), 0);
}

} // namespace widgets
