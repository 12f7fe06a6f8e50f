#include "spoold/stream/bytebudget.h"

#include <algorithm>
#include <chrono>

namespace spoold::stream {

namespace {

// How often a waiting taker asks its `goesOn` again without being woken (a
// stop flag is set without a wake).
constexpr auto kRecheck = std::chrono::milliseconds(100);

} // namespace

qint64 ByteBudget::inFlight() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_inFlight;
}

qint64 ByteBudget::highWater() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_highWater;
}

int ByteBudget::waiting() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
}

void ByteBudget::take(qint64 bytes, const std::function<bool()> &goesOn)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // With nothing else in flight, even more than the limit is let go.
    const auto mustWait = [&] {
        return m_inFlight > 0 && m_inFlight + bytes > m_limit && !goesOn();
    };
    if (mustWait()) {
        ++m_waiting;
        while (mustWait())
            m_changed.wait_for(lock, kRecheck);
        --m_waiting;
    }
    m_inFlight += bytes;
    m_highWater = std::max(m_highWater, m_inFlight);
}

void ByteBudget::give(qint64 bytes)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_inFlight -= bytes;
    }
    m_changed.notify_all();
}

void ByteBudget::wake()
{
    // Taken and let go, so that a taker between its check and its wait
    // cannot miss the wake.
    {
        const std::lock_guard<std::mutex> lock(m_lock);
    }
    m_changed.notify_all();
}

StreamShare::StreamShare(ByteBudget &budget, const std::atomic_bool &stop)
    : m_budget(budget), m_stop(stop)
{
}

StreamShare::~StreamShare()
{
    if (const qint64 held = m_held.exchange(0); held != 0)
        m_budget.give(held);
}

void StreamShare::count(int reader, qsizetype size, bool mayWait)
{
    qint64 &piece = m_piece.at(size_t(reader));
    const qint64 growth = size - piece;
    if (growth == 0)
        return;
    if (growth < 0) {
        m_budget.give(-growth);
    } else {
        m_budget.take(growth, [&] { return !mayWait || m_next == reader || m_ended || m_stop; });
    }
    m_held += growth;
    piece = size;
}

void StreamShare::grow(int reader, qsizetype size)
{
    count(reader, size, true);
}

void StreamShare::finish(int reader, qsizetype size)
{
    // What the piece holds is in memory already: counted without waiting.
    count(reader, size, false);
    m_piece.at(size_t(reader)) = 0;
}

void StreamShare::setNext(int reader)
{
    if (m_next.exchange(reader) != reader && reader != kNobody)
        m_budget.wake();
}

void StreamShare::sent(qsizetype size)
{
    if (size == 0)
        return;
    m_held -= size;
    m_budget.give(size);
}

void StreamShare::end()
{
    m_ended = true;
    m_budget.wake();
}

} // namespace spoold::stream
