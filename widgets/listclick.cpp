/*
 * Splits a pick into two cases: a changed, non-empty selection runs the handler from
 * itemSelectionChanged, while a press that changes nothing runs it from itemPressed, using what
 * the event filter noted beforehand.
 */
#include "widgets/listclick.h"

#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>

namespace widgets {

ListClick::ListClick(QListWidget *list, std::function<void()> handler)
    : QObject(list), m_list(list), m_handler(std::move(handler))
{
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_list->selectedItems().isEmpty())
            m_handler();
    });
    connect(list, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
        if (item == m_pressedOnSelected)
            m_handler();
    });
}

bool ListClick::eventFilter(QObject *, QEvent *event)
{
    // Seen before the list handles the press: was the item under the mouse
    // already the selected one?
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        QListWidgetItem *item = m_list->itemAt(press->position().toPoint());
        // Null for a press on an unselected item, so itemPressed does not repeat the run that the
        // selection change makes.
        m_pressedOnSelected = item && item->isSelected() ? item : nullptr;
    }
    return false;
}

} // namespace widgets
