/*
 * Throttles progress: observer() feeds report(), which either calls the handler and restarts the
 * timer or keeps the report in m_last for finish() to deliver.
 */
#include "app/boundedprogress.h"

namespace app {

BoundedProgress::BoundedProgress(TProgressEvent handler, int intervalMs)
    : m_handler(std::move(handler)), m_intervalMs(intervalMs)
{
}

run::Observer BoundedProgress::observer()
{
    return {.onProgress = [this](const QByteArray &text, int64_t done, int64_t total) {
        report(text, done, total);
    }};
}

void BoundedProgress::finish()
{
    // The handler takes the total before the current count, the reverse of the observer's order.
    if (m_last.held && m_handler)
        m_handler(m_last.text, m_last.total, m_last.current);
    m_last.held = false;
}

void BoundedProgress::report(const QByteArray &text, int64_t done, int64_t total)
{
    // The handler counts in 32 bits, as the connection's reports do.
    const auto current = int32_t(done);
    const auto parts = int32_t(total);
    // The timer is invalid until the first report, which therefore passes at once; with an
    // interval of 100, one 40 ms later is held and replaces any held before.
    if (m_sincePassed.isValid() && !m_sincePassed.hasExpired(m_intervalMs)) {
        m_last = {text, parts, current, true};
        return;
    }
    m_sincePassed.start();
    m_last.held = false;
    if (m_handler)
        m_handler(text, parts, current);
}

} // namespace app
