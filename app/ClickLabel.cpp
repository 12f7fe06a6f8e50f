/*
 * Reports a click when a left press on the label is released inside it, and recolours the text
 * under the pointer while m_hotTrack is set.
 */
#include "ClickLabel.h"

#include <QMouseEvent>

TClickLabel::TClickLabel(QWidget *parent) : QLabel(parent) {}

void TClickLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared only after click has read it, so a later release needs a new press of its own.
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void TClickLabel::enterEvent(QEnterEvent *event)
{
    if (m_hotTrack) {
        QPalette hot = palette();
        hot.setColor(QPalette::WindowText, hot.color(QPalette::HighlightedText));
        setPalette(hot);
    }
    QLabel::enterEvent(event);
}

void TClickLabel::leaveEvent(QEvent *event)
{
    if (m_hotTrack)
        setPalette(QPalette());
    QLabel::leaveEvent(event);
}
