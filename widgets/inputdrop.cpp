#include "widgets/inputdrop.h"

#include <QCoreApplication>
#include <QEvent>

namespace widgets {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

InputDrop::InputDrop()
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputDrop::~InputDrop()
{
    // What waits in the queue goes through the filter now: window-system
    // events (paints, a close request) are delivered, the input is dropped.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputDrop::eventFilter(QObject *, QEvent *event)
{
    return isUserInput(event->type());
}

} // namespace widgets
