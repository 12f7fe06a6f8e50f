#pragma once

// Writing the records of an article stream (see artstream.h) into the
// server's end of the socket, without ever blocking for longer than the stop
// check allows.

#include "spoold/stream/bytebudget.h"
#include "streamformat/articlestream.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace spoold::stream {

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

    // Sets the header of the record at `at` in `batch`, whose text runs to
    // the end of `batch`.
    static void setHeader(QByteArray &batch, qsizetype at, qint64 number,
                          streamformat::Status status);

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

// Reads the records of some chunks of a range on a thread of its own, ahead
// of the writer: with `readers` readers in all, the writer reads chunks 0,
// readers, 2 * readers, ... and helper h (1 .. readers - 1) the chunks h,
// h + readers, ...: the reading of a long range goes on that many cores or
// connections.
//
// `read(from, to, records)` appends the records of from..to and answers the
// first number it left out (to + 1 when it did all). It stops early once
// `records` hold kPieceBytes or more, so that what waits in memory does not
// grow with the articles' size: at most one piece waits and one is in the
// making on each helper's side, one on the writer's, each under kPieceBytes
// plus one article. A helper reads its chunk piece by piece; where it stops
// for another reason, the writer does the rest of the chunk itself. `read` is
// called on the helper's thread only, and destroyed there, so it may hold
// what that thread made (a connection).
//
// With a StreamShare, the pieces count against its budget: each reader's
// piece as it is finished (a `read` may report its growth before, see
// StreamShare::grow), the writer's and the one it waits for as the next.
class ChunkHelper
{
public:
    using Read = std::function<qint64(qint64 from, qint64 to, QByteArray *records)>;
    static constexpr qsizetype kPieceBytes = 1024 * 1024;
    // The readers of a stream by default: the writer and one helper.
    static constexpr int kDefaultReaders = 2;
    // The most readers of one stream (a server's option may ask for more).
    static constexpr int kMaxReaders = 16;
    static_assert(kMaxReaders <= StreamShare::kMaxReaders);

    // Helper `index` of `readers`; `makeRead` runs on the helper's thread and
    // gives its `read`.
    ChunkHelper(qint64 first, qint64 last, qint64 chunkNumbers, int index, int readers,
                std::function<Read()> makeRead, const std::atomic_bool &stop,
                StreamShare *share = nullptr);
    ~ChunkHelper();
    ChunkHelper(const ChunkHelper &) = delete;
    ChunkHelper &operator=(const ChunkHelper &) = delete;

    // Waits for the helper's next piece of records, swapped into `records`;
    // answers the number after it. `chunkDone` tells whether it is the
    // helper's last piece of its chunk: the writer goes on from that number.
    qint64 take(QByteArray *records, bool *chunkDone);

    // Whether writeRange() takes a helper for first..last: only for more
    // than two chunks.
    static bool helps(qint64 first, qint64 last, qint64 chunkNumbers)
    {
        return last - first >= 2 * chunkNumbers;
    }
    // How many readers writeRange() uses for first..last when asked for
    // `readers`: a helper for each chunk after the first at most, none for
    // two chunks or fewer.
    static int readersFor(qint64 first, qint64 last, qint64 chunkNumbers, int readers);

    // Writes the records of first..last to `out`, chunk by chunk, with up
    // to `readers` - 1 helpers for the chunks they take when the range is
    // long enough (a helper for each chunk but the first at most). `read`
    // serves the writer's chunks, `makeHelperRead` (on each helper's thread)
    // the helpers'. `share`, if given, counts the pieces in flight. False
    // when the stream ended early.
    static bool writeRange(RecordWriter &out, qint64 first, qint64 last, qint64 chunkNumbers,
                           const Read &read, const std::function<Read()> &makeHelperRead,
                           const std::atomic_bool &stop, int readers = kDefaultReaders,
                           StreamShare *share = nullptr);

private:
    void run(const std::function<Read()> &makeRead);

    const qint64 m_first;
    const qint64 m_last;
    const qint64 m_chunkNumbers;
    const int m_index;
    const int m_readers;
    const std::atomic_bool &m_stop;
    StreamShare *const m_share;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_full = false;
    bool m_finished = false;
    QByteArray m_records;
    qint64 m_next = 0;
    bool m_chunkDone = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace spoold::stream
