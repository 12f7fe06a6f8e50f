/*
 * Turns mouse and key events on a label into the clicked signal: a press is remembered until its
 * release, and hovering recolours the label through its palette.
 */
#include "widgets/clicklabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace widgets {

ClickLabel::ClickLabel(QWidget *parent) : QLabel(parent) {}

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keypad Enter carries KeypadModifier, so that flag is masked out; other modifiers leave the
    // key to QLabel.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the label cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void ClickLabel::enterEvent(QEnterEvent *event)
{
    if (m_hotTrack) {
        QPalette hot = palette();
        hot.setColor(QPalette::WindowText, hot.color(QPalette::HighlightedText));
        setPalette(hot);
    }
    QLabel::enterEvent(event);
}

void ClickLabel::leaveEvent(QEvent *event)
{
    // A default palette drops the label's own colours, so the inherited ones show again.
    if (m_hotTrack)
        setPalette(QPalette());
    QLabel::leaveEvent(event);
}

} // namespace widgets
