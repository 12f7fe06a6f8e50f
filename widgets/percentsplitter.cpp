/*
 * Converts between a percentage of the splitter's extent and the pixel sizes of its two panes,
 * measuring to the middle of the bar. While a share is held, each resize places the bar from it
 * and each drag rewrites it. Without one, the bar is placed at its start until the first show;
 * after that the share is read back from the pane sizes.
 */
#include "widgets/percentsplitter.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace widgets {

PercentSplitter::PercentSplitter(QWidget *parent) : QSplitter(parent)
{
    connect(this, &QSplitter::splitterMoved, this,
            [this](int position, int) { barMoved(position); });
}

int PercentSplitter::extent() const
{
    return orientation() == Qt::Horizontal ? width() : height();
}

int PercentSplitter::percent() const
{
    if (m_usePercent || !m_started || extent() <= 0 || count() < 2)
        return m_percent;
    const double middle = sizes().constFirst() + handleWidth() / 2.0;
    return std::clamp(int(std::lround(middle * 100.0 / extent())), 0, 100);
}

void PercentSplitter::setPercent(int percent)
{
    m_percent = std::clamp(percent, 0, 100);
}

void PercentSplitter::applyPercent(int value)
{
    // An equal share returns before the mode changes, so a bar placed by pixels stays that way.
    if (value == percent())
        return;
    setPercent(value);
    m_usePercent = true;
    placeBar();
}

void PercentSplitter::placeBar()
{
    const int total = extent();
    if (total <= 0 || count() < 2)
        return;
    const int bar = handleWidth();
    // With extent 400, share 25 and a bar of 6, the first pane gets 100 - 3 = 97 and the second
    // 297.
    const int first = std::clamp(int(std::lround(total * m_percent / 100.0 - bar / 2.0)), 0,
                                 std::max(0, total - bar));
    setSizes({first, std::max(0, total - bar - first)});
}

void PercentSplitter::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    if (m_usePercent)
        placeBar();
    else if (!m_started)
        placeAtStart();
}

void PercentSplitter::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    // Until it is first seen, a splitter without a share keeps its bar at the
    // start position through every resize of the window being laid out.
    if (!m_usePercent && !m_started)
        placeAtStart();
    // Set last, since placeAtStart() depends on it being false; from here percent() measures the
    // panes.
    m_started = true;
}

void PercentSplitter::placeAtStart()
{
    if (count() < 2 || extent() <= 0)
        return;
    // The second pane takes up any later change of size.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    const int first = m_startPosition >= 0 ? m_startPosition : extent() * m_percent / 100;
    setSizes({first, std::max(0, extent() - handleWidth() - first)});
}

void PercentSplitter::barMoved(int position)
{
    const int total = extent();
    // Without a held share nothing is stored, as percent() measures the bar where it lies.
    if (!m_usePercent || total <= 0)
        return;
    const double middle = position + handleWidth() / 2.0;
    m_percent = std::clamp(int(std::lround(middle * 100.0 / total)), 0, 100);
}

} // namespace widgets
