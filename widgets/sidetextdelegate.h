#pragma once

// A list's rows with a second text in a column at the row's end, right
// aligned, such as the ages beside a queue's file names: the item's data of
// `role` (a string). The row's own text is elided before it; rows without
// one are drawn as usual.

#include <QStyledItemDelegate>

namespace widgets {

class SideTextDelegate : public QStyledItemDelegate
{
public:
    SideTextDelegate(int role, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The side text's width and the gap before it; 0 when there is none.
    int sideWidth(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    int m_role;
};

} // namespace widgets
