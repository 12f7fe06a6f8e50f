#pragma once

// The keyboard of a list box on a Qt item view: moving the current item with
// the keyboard (arrows, page keys, Home, End, typing the start of a line) runs
// the list's click handler, as a click on the item would, and Enter runs its
// double-click handler.

#include <QObject>

#include <functional>

class QAbstractItemView;

namespace widgets {

class ListKeys : public QObject
{
    Q_OBJECT
public:
    ListKeys(QAbstractItemView *view, std::function<void()> onMove, std::function<void()> onEnter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *m_view;
    std::function<void()> m_onMove;
    std::function<void()> m_onEnter;
    bool m_forwarding = false;
};

} // namespace widgets
