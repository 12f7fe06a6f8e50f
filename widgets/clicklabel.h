#pragma once

// A label that acts on a click: a picture or a link. A link label shows its
// text in the highlighted-text colour while the mouse is over it; one that
// takes the focus (Tab) acts on Enter and Space as on a click.

#include <QLabel>

namespace widgets {

class ClickLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(bool HotTrack READ hotTrack WRITE setHotTrack)
public:
    explicit ClickLabel(QWidget *parent = nullptr);

    bool hotTrack() const { return m_hotTrack; }
    void setHotTrack(bool on) { m_hotTrack = on; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hotTrack = false;
    bool m_pressed = false;
};

} // namespace widgets
