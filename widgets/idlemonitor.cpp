#include "widgets/idlemonitor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace widgets {

IdleMonitor::IdleMonitor(QObject *parent) : QObject(parent) {}

void IdleMonitor::start(int loopLevel)
{
    if (m_level > 0)
        stop();
    m_level = loopLevel;
    m_woken = true;
    QCoreApplication::instance()->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &IdleMonitor::aboutToBlock);
}

void IdleMonitor::stop()
{
    if (m_level == 0)
        return;
    m_level = 0;
    QCoreApplication::instance()->removeEventFilter(this);
    disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
}

bool IdleMonitor::eventFilter(QObject *, QEvent *event)
{
    // Events from outside the program start a new burst; the timers, posted
    // events and repaints that follow from them do not. (Widgets receive their
    // paint events marked as spontaneous; a repaint of the status pane must not
    // count as a new burst.)
    if (event->spontaneous() && event->type() != QEvent::Paint)
        m_woken = true;
    return false;
}

void IdleMonitor::aboutToBlock()
{
    if (!m_woken || m_running || QThread::currentThread()->loopLevel() != m_level)
        return;
    m_woken = false;
    m_running = true;
    emit idle();
    m_running = false;
}

} // namespace widgets
