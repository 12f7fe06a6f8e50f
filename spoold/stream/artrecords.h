#pragma once

// Writing the records of an article stream (see artstream.h) into the
// server's end of the socket, without ever blocking for longer than the stop
// check allows.

#include "streamformat/articlestream.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace spoold {

class RecordWriter
{
public:
    // Records are gathered up to this size before they are sent, so that
    // small articles do not cost a system call each; a larger text goes out
    // on its own.
    static constexpr qsizetype kBatchBytes = 64 * 1024;

    RecordWriter(int fd, const std::atomic_bool &stop);

    // Appends the header of a record to `batch`; the text follows it there.
    static void appendHeader(QByteArray &batch, qint64 number, streamformat::Status status,
                             quint32 length);

    // Each answers false once the reader is gone or the stream was stopped.
    bool add(qint64 number, streamformat::Status status, const QByteArray &bytes);
    // Sends records made elsewhere after those gathered here.
    bool addRecords(const QByteArray &records);
    // The records gathered so far, for a caller that appends whole records
    // itself; sendIfFull() then passes them on.
    QByteArray &batch() { return m_batch; }
    bool sendIfFull() { return m_batch.size() < kBatchBytes || flush(); }
    bool flush();

private:
    bool sendAll(const char *data, qsizetype size);

    int m_fd;
    const std::atomic_bool &m_stop;
    QByteArray m_batch;
};

// Reads the records of every other chunk of a range (the second, fourth,
// ...) on a thread of its own, ahead of the writer, which reads the others:
// the reading of a long range goes on two cores or two connections. At most
// one chunk waits and one is in the making.
//
// `read(from, to, records)` appends the records of from..to and answers the
// first number it left out (to + 1 when it did all); the writer does the
// rest of the chunk itself. It is called on the helper's thread only, and
// destroyed there, so it may hold what that thread made (a connection).
class ChunkHelper
{
public:
    using Read = std::function<qint64(qint64 from, qint64 to, QByteArray *records)>;

    // `makeRead` runs on the helper's thread and gives its `read`.
    ChunkHelper(qint64 first, qint64 last, qint64 chunkNumbers, std::function<Read()> makeRead,
                const std::atomic_bool &stop);
    ~ChunkHelper();
    ChunkHelper(const ChunkHelper &) = delete;
    ChunkHelper &operator=(const ChunkHelper &) = delete;

    // Waits for the records of the helper's next chunk, swapped into
    // `records`; answers the number the writer goes on with in that chunk.
    qint64 take(QByteArray *records);

    // Whether writeRange() takes a helper for first..last: only for more
    // than two chunks.
    static bool helps(qint64 first, qint64 last, qint64 chunkNumbers)
    {
        return last - first >= 2 * chunkNumbers;
    }

    // Writes the records of first..last to `out`, chunk by chunk, with a
    // helper for the chunks it takes when the range is long enough. `read`
    // serves the writer's chunks, `makeHelperRead` (on the helper's thread)
    // the helper's. False when the stream ended early.
    static bool writeRange(RecordWriter &out, qint64 first, qint64 last, qint64 chunkNumbers,
                           const Read &read, const std::function<Read()> &makeHelperRead,
                           const std::atomic_bool &stop);

private:
    void run(const std::function<Read()> &makeRead);

    const qint64 m_first;
    const qint64 m_last;
    const qint64 m_chunkNumbers;
    const std::atomic_bool &m_stop;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_full = false;
    bool m_finished = false;
    QByteArray m_records;
    qint64 m_next = 0;
    std::unique_ptr<QThread> m_thread;
};

} // namespace spoold
