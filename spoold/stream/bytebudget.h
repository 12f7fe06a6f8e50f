#pragma once

// The memory that the article streams of one source hold at once for the
// records they have read and not yet sent: a limit shared by all of them, so
// that many streams of large articles do not take the machine's memory.
//
// Every stream always goes on: the piece of records its writer needs next
// (the one it reads itself, or the helper's piece it waits for) is counted
// but never waits. Only the pieces read ahead of the writer wait while the
// budget is spent, until there is room again or they become the next piece.
// A reader that reads one stream after the other therefore never waits for
// memory that only another, unread stream could give back. Over the limit
// there is then at most one piece per stream.

#include <QtGlobal>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace spoold::stream {

class ByteBudget
{
public:
    explicit ByteBudget(qint64 limit) : m_limit(limit) {}
    ByteBudget(const ByteBudget &) = delete;
    ByteBudget &operator=(const ByteBudget &) = delete;

    qint64 limit() const { return m_limit; }
    // The bytes counted now, and the most ever counted at once.
    qint64 inFlight() const;
    qint64 highWater() const;
    // The takers waiting for room now.
    int waiting() const;

    // Counts `bytes` more. Unless `goesOn()` answers true, waits first while
    // they do not fit under the limit beside what is counted; `goesOn` is asked again whenever
    // something changes and at least every 100 ms.
    void take(qint64 bytes, const std::function<bool()> &goesOn);
    void give(qint64 bytes);
    // Wakes the waiting takers to ask their `goesOn` again.
    void wake();

private:
    const qint64 m_limit;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    qint64 m_inFlight = 0;
    qint64 m_highWater = 0;
    int m_waiting = 0;
};

// One stream's part of a ByteBudget. Its readers are numbered as the
// stream's chunk readers (0: the writer itself, then its helpers); each
// reports its piece as it grows and when it is done, the writer says whose
// piece it needs next and what it has sent. Whatever is still counted when
// the stream ends is given back.
class StreamShare
{
public:
    static constexpr int kMaxReaders = 16;
    static constexpr int kWriter = 0;
    static constexpr int kNobody = -1;

    StreamShare(ByteBudget &budget, const std::atomic_bool &stop);
    ~StreamShare();
    StreamShare(const StreamShare &) = delete;
    StreamShare &operator=(const StreamShare &) = delete;

    // The piece `reader` is making holds `size` bytes now; on the reader's
    // own thread. Growth read ahead of the writer waits while the budget is
    // spent (until the piece is needed next, the stream stops or ends).
    void grow(int reader, qsizetype size);
    // The piece of `reader` is done with `size` bytes, which stay counted
    // until sent(); its next piece starts from nothing.
    void finish(int reader, qsizetype size);
    // The writer needs the piece of `reader` next (kNobody while it sends).
    void setNext(int reader);
    // The writer handed a finished piece of `size` bytes to the socket.
    void sent(qsizetype size);
    // The writer is done: no reader waits for the budget any more.
    void end();

private:
    void count(int reader, qsizetype size, bool mayWait);

    ByteBudget &m_budget;
    const std::atomic_bool &m_stop;
    std::atomic_int m_next{kWriter};
    std::atomic_bool m_ended{false};
    // What each reader's piece in the making has counted; each entry is
    // touched by its reader's thread only.
    std::array<qint64, kMaxReaders> m_piece{};
    // Everything this stream has counted.
    std::atomic<qint64> m_held{0};
};

} // namespace spoold::stream
