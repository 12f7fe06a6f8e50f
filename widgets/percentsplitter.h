#pragma once

// A splitter of two panes whose bar sits at a share of its extent (width for
// panes side by side, height for stacked panes) and keeps that share when the
// splitter is resized. A splitter may instead start with its bar at a fixed
// pixel position (StartPosition, UsePercent off); it then keeps the first pane's
// size until a share is applied to it.

#include <QSplitter>

namespace widgets {

class PercentSplitter : public QSplitter
{
    Q_OBJECT
    Q_PROPERTY(int Percent READ percent WRITE setPercent)
    Q_PROPERTY(bool UsePercent READ usePercent WRITE setUsePercent)
    Q_PROPERTY(int StartPosition READ startPosition WRITE setStartPosition)
public:
    explicit PercentSplitter(QWidget *parent = nullptr);

    // The part of the extent before the bar, as a whole percentage 0..100.
    int percent() const;
    // Sets the share held (at design time).
    void setPercent(int percent);
    bool usePercent() const { return m_usePercent; }
    void setUsePercent(bool on) { m_usePercent = on; }
    int startPosition() const { return m_startPosition; }
    void setStartPosition(int pixels) { m_startPosition = pixels; }

    // Applies a stored share: when it differs from the current one the bar
    // moves to it and the splitter keeps it from then on.
    void applyPercent(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int extent() const;
    void placeBar();
    void placeAtStart();
    void barMoved(int position);

    int m_percent = 50;
    bool m_usePercent = true;
    int m_startPosition = -1;
    bool m_started = false;
};

} // namespace widgets
