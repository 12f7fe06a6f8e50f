/*
 * Gathers records in a batch and sends them through a socket in the order they were added. Small
 * texts wait in the batch until sendIfFull() or flush() passes them on, so a caller must flush()
 * at the end. sendAll() does all the sending and gives up when the stop flag is set or the socket
 * fails.
 */
#include "artrecords.h"

#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace spoold {

namespace {

// How long a writer waits for room before it looks at its stop flag again.
constexpr int kStopCheckMs = 200;

} // namespace

RecordWriter::RecordWriter(int fd, const std::atomic_bool &stop) : m_fd(fd), m_stop(stop)
{
    m_batch.reserve(2 * kBatchBytes);
}

void RecordWriter::appendHeader(QByteArray &batch, qint64 number, ArtStreams::Status status,
                                quint32 length)
{
    char header[ArtStreams::kRecordHeaderSize];
    // Number in bytes 0 to 3, status in byte 4, length from byte 5, low byte first: number 258
    // starts 02 01 00 00. Code that fills in the length later relies on offset 5.
    qToLittleEndian(quint32(number), header);
    header[4] = char(status);
    qToLittleEndian(length, header + 5);
    batch.append(header, sizeof header);
}

bool RecordWriter::add(qint64 number, ArtStreams::Status status, const QByteArray &bytes)
{
    appendHeader(m_batch, number, status, quint32(bytes.size()));
    // The header is already in the batch, so flushing first puts it, and all earlier records,
    // ahead of the text.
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
        // MSG_NOSIGNAL turns a closed reader into an EPIPE error instead of a SIGPIPE that could
        // end the process.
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

} // namespace spoold
