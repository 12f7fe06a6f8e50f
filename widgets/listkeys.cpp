#include "widgets/listkeys.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPersistentModelIndex>

namespace widgets {

ListKeys::ListKeys(QAbstractItemView *view, std::function<void()> onMove,
                   std::function<void()> onEnter)
    : QObject(view), m_view(view), m_onMove(std::move(onMove)), m_onEnter(std::move(onEnter))
{
    view->installEventFilter(this);
}

bool ListKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress || m_forwarding)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (m_view->currentIndex().isValid())
            m_onEnter();
        return true;
    }

    // The view moves its current item itself; the handler runs after it has,
    // and only when the key did move it.
    const QPersistentModelIndex before = m_view->currentIndex();
    m_forwarding = true;
    QCoreApplication::sendEvent(m_view, event);
    m_forwarding = false;
    const QModelIndex after = m_view->currentIndex();
    if (after.isValid() && after != before)
        m_onMove();
    // A key the view ignored goes on to its parents as usual.
    return event->isAccepted();
}

} // namespace widgets
