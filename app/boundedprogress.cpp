/*
 * Swaps a lambda into the caller's handler slot, holds back reports that come too soon, and
 * returns the handler at finish or destruction.
 */
#include "app/boundedprogress.h"

BoundedProgress::BoundedProgress(TProgressEvent &handler, int intervalMs)
    : m_slot(handler), m_handler(std::move(handler)), m_intervalMs(intervalMs)
{
    m_slot = [this](const QByteArray &text, int32_t total, int32_t current) {
        return report(text, total, current);
    };
}

BoundedProgress::~BoundedProgress()
{
    // Ended by an error: the handler comes back without the held report.
    if (!m_finished)
        m_slot = std::move(m_handler);
}

void BoundedProgress::finish()
{
    m_finished = true;
    m_slot = std::move(m_handler);
    if (m_last.held && m_slot)
        m_slot(m_last.text, m_last.total, m_last.current);
    m_last.held = false;
}

bool BoundedProgress::report(const QByteArray &text, int32_t total, int32_t current)
{
    // With 100 ms, reports at 0, 40 and 120 pass, wait and pass; the third discards the second. A
    // held report answers true without asking the handler.
    if (m_sincePassed.isValid() && !m_sincePassed.hasExpired(m_intervalMs)) {
        m_last = {text, total, current, true};
        return true;
    }
    m_sincePassed.start();
    m_last.held = false;
    return !m_handler || m_handler(text, total, current);
}
