#pragma once

// Runs a handler when the user picks an item of a list widget, with the mouse
// or the keyboard, and also when the user clicks the item already picked (to
// read it again). Selecting from code with the list's signals blocked runs
// nothing.

#include <QObject>

#include <functional>

class QListWidget;
class QListWidgetItem;

namespace widgets {

class ListClick : public QObject
{
public:
    ListClick(QListWidget *list, std::function<void()> handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QListWidget *m_list;
    std::function<void()> m_handler;
    QListWidgetItem *m_pressedOnSelected = nullptr;
};

} // namespace widgets
