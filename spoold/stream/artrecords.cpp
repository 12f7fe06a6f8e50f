#include "spoold/stream/artrecords.h"

#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace spoold::stream {

namespace {

// How long a writer waits for room before it looks at its stop flag again.
constexpr int kStopCheckMs = 200;

// Empties a buffer of records for the next piece. One that a large article
// grew is given back rather than kept for the rest of the stream.
void reuse(QByteArray &records)
{
    if (records.capacity() > 2 * ChunkHelper::kPieceBytes)
        records = QByteArray();
    else
        records.resize(0);
}

} // namespace

RecordWriter::RecordWriter(int fd, const std::atomic_bool &stop) : m_fd(fd), m_stop(stop)
{
    m_batch.reserve(2 * kBatchBytes);
}

void RecordWriter::appendHeader(QByteArray &batch, qint64 number, streamformat::Status status,
                                quint32 length)
{
    char header[streamformat::kRecordHeaderSize];
    streamformat::writeHeader({quint32(number), status, length}, header);
    batch.append(header, sizeof header);
}

void RecordWriter::setHeader(QByteArray &batch, qsizetype at, qint64 number,
                             streamformat::Status status)
{
    const auto length = quint32(batch.size() - at - qsizetype(streamformat::kRecordHeaderSize));
    streamformat::writeHeader({quint32(number), status, length}, batch.data() + at);
}

bool RecordWriter::add(qint64 number, streamformat::Status status, const QByteArray &bytes)
{
    appendHeader(m_batch, number, status, quint32(bytes.size()));
    if (bytes.size() > kBatchBytes)
        return flush() && sendAll(bytes.constData(), bytes.size());
    m_batch.append(bytes);
    return sendIfFull();
}

bool RecordWriter::addRecords(const QByteArray &records)
{
    return flush() && sendAll(records.constData(), records.size());
}

bool RecordWriter::flush()
{
    const bool sent = sendAll(m_batch.constData(), m_batch.size());
    m_batch.resize(0);
    return sent;
}

bool RecordWriter::sendAll(const char *data, qsizetype size)
{
    while (size > 0) {
        if (m_stop)
            return false;
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{m_fd, POLLOUT, 0};
            ::poll(&room, 1, kStopCheckMs);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // EPIPE, ECONNRESET: the reader closed its end.
            return false;
        }
    }
    return true;
}

ChunkHelper::ChunkHelper(qint64 first, qint64 last, qint64 chunkNumbers, int index, int readers,
                         std::function<Read()> makeRead, const std::atomic_bool &stop,
                         StreamShare *share)
    : m_first(first), m_last(last), m_chunkNumbers(chunkNumbers), m_index(index),
      m_readers(readers), m_stop(stop), m_share(share)
{
    // A QThread, whose event dispatcher Qt's sockets need.
    m_thread.reset(QThread::create([this, makeRead = std::move(makeRead)] { run(makeRead); }));
    m_thread->start();
}

ChunkHelper::~ChunkHelper()
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
    }
    m_changed.notify_all();
    m_thread->wait();
}

qint64 ChunkHelper::take(QByteArray *records, bool *chunkDone)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_full; });
    std::swap(*records, m_records);
    const qint64 next = m_next;
    *chunkDone = m_chunkDone;
    m_full = false;
    // The piece taken is sent now: the helper's next one is read ahead until
    // the writer waits for it.
    if (m_share)
        m_share->setNext(StreamShare::kNobody);
    lock.unlock();
    m_changed.notify_all();
    return next;
}

void ChunkHelper::run(const std::function<Read()> &makeRead)
{
    // Made and destroyed on this thread, as what it holds must be.
    Read read = makeRead();
    // The buffers go round between this thread and the writer, so that a
    // long stream does not allocate per piece.
    QByteArray records;
    for (qint64 from = m_first + m_index * m_chunkNumbers; from <= m_last;
         from += m_readers * m_chunkNumbers) {
        const qint64 to = std::min(m_last, from + m_chunkNumbers - 1);
        qint64 next = from;
        for (bool chunkDone = false; !chunkDone;) {
            reuse(records);
            next = m_stop ? next : read(next, to, &records);
            if (m_share)
                m_share->finish(m_index, records.size());
            // A read that stopped short of a full piece cannot go on.
            chunkDone = next > to || records.size() < kPieceBytes;
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return !m_full || m_finished; });
            if (m_finished)
                return;
            std::swap(m_records, records);
            m_next = next;
            m_chunkDone = chunkDone;
            m_full = true;
            lock.unlock();
            m_changed.notify_all();
        }
    }
}

int ChunkHelper::readersFor(qint64 first, qint64 last, qint64 chunkNumbers, int readers)
{
    const qint64 chunks = (last - first) / chunkNumbers + 1;
    return helps(first, last, chunkNumbers)
               ? int(std::min<qint64>(std::clamp(readers, 1, kMaxReaders), chunks))
               : 1;
}

bool ChunkHelper::writeRange(RecordWriter &out, qint64 first, qint64 last, qint64 chunkNumbers,
                             const Read &read, const std::function<Read()> &makeHelperRead,
                             const std::atomic_bool &stop, int readers, StreamShare *share)
{
    const int used = readersFor(first, last, chunkNumbers, readers);
    std::vector<std::unique_ptr<ChunkHelper>> helpers;
    for (int index = 1; index < used; ++index)
        helpers.push_back(std::make_unique<ChunkHelper>(first, last, chunkNumbers, index, used,
                                                        makeHelperRead, stop, share));
    // Before the helpers are waited for: none of them waits for the budget
    // any more then.
    const auto ending = qScopeGuard([share] {
        if (share)
            share->end();
    });
    const auto setNext = [share](int reader) {
        if (share)
            share->setNext(reader);
    };
    // Sends a finished piece; nothing else grows unbounded meanwhile.
    const auto send = [&](const QByteArray &piece) {
        setNext(StreamShare::kNobody);
        const bool sent = out.addRecords(piece);
        if (share)
            share->sent(piece.size());
        return sent;
    };
    bool open = true;
    QByteArray records;
    for (qint64 from = first, chunk = 0; open && !stop && from <= last;
         from += chunkNumbers, ++chunk) {
        const qint64 to = std::min(last, from + chunkNumbers - 1);
        qint64 n = from;
        if (const qint64 reader = chunk % used; reader != 0) {
            for (bool chunkDone = false; open && !chunkDone;) {
                setNext(int(reader));
                n = helpers[size_t(reader - 1)]->take(&records, &chunkDone);
                open = send(records);
            }
        }
        while (open && !stop && n <= to) {
            reuse(records);
            setNext(StreamShare::kWriter);
            const qint64 next = read(n, to, &records);
            if (share)
                share->finish(StreamShare::kWriter, records.size());
            if (next <= n && records.isEmpty())
                return false; // nothing read: the source gave up
            n = next;
            open = send(records);
        }
    }
    return open && !stop && out.flush();
}

} // namespace spoold::stream
