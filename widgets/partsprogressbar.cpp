/*
 * Both setters store a count and pass through one conversion that turns the two counts into the
 * bar's value.
 */
#include "widgets/partsprogressbar.h"

#include <algorithm>
#include <cmath>

namespace widgets {

PartsProgressBar::PartsProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
}

void PartsProgressBar::setTotalParts(int total)
{
    if (total != m_total)
        m_done = 0;
    m_total = total;
    showParts();
}

void PartsProgressBar::setPartsComplete(int done)
{
    // A negative total is stored as given, so the upper bound is raised to 0: std::clamp needs
    // bounds in order.
    m_done = std::clamp(done, 0, std::max(m_total, 0));
    showParts();
}

void PartsProgressBar::showParts()
{
    const int percent = m_total > 0 ? int(std::lround(m_done * 100.0 / m_total)) : 0;
    setValue(std::clamp(percent, 0, 100));
}

} // namespace widgets
