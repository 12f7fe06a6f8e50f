/*
 * Turns the byte stream of a server into articles or sizes, one per call, and checks that the
 * article numbers arrive without gaps. next() and nextSize() both go through nextRecord(), which
 * has fill() buffer a header and then takes the text from the buffer, with readDirect() fetching
 * what is not there yet. All reading ends in readSome(), which waits with a time limit. The unread
 * bytes lie between m_begin and m_end, and m_next is the number expected next. Anything out of
 * order or cut short ends in broken(), which throws.
 */
#include "platform/streamreader.h"

#include "streamformat/articlestream.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

// Also the upper bound for what fill() can be asked to hold at once.
constexpr size_t kBufferSize = 256 * 1024;

} // namespace

SocketArticleStream::SocketArticleStream(int fd, int32_t first, int32_t last, int timeoutMs)
    : m_fd(fd), m_next(first), m_last(last), m_timeoutMs(timeoutMs), m_buffer(kBufferSize)
{
}

SocketArticleStream::~SocketArticleStream()
{
    ::close(m_fd);
}

void SocketArticleStream::broken(const QString &reason) const
{
    // The same error name as a call whose reply never came: the server
    // went away or stopped answering in the middle of a walk.
    throw AutomationError(
        QStringLiteral("org.freedesktop.DBus.Error.NoReply: The article stream broke off at "
                       "article %1: %2")
            .arg(m_next)
            .arg(reason));
}

// The time limit covers one wait, not a whole record: it starts afresh on each pass, also after a
// signal interrupts the wait.
size_t SocketArticleStream::readSome(char *out, size_t size)
{
    for (;;) {
        pollfd ready{m_fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, m_timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            broken(QStringLiteral("the server sent nothing for %1 ms").arg(m_timeoutMs));
        const ssize_t n = ::read(m_fd, out, size);
        if (n >= 0)
            return size_t(n);
        if (errno == EINTR || errno == EAGAIN)
            continue;
        // A reset connection counts as the end of the stream; the callers, which still need bytes,
        // then raise the error.
        if (errno == ECONNRESET)
            return 0;
        broken(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void SocketArticleStream::fill(size_t count)
{
    if (m_end - m_begin >= count)
        return;
    // Moves the unread bytes to the front so that the whole rest of the buffer is free for the
    // next read.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end < count) {
        // Asks for as much as fits rather than just `count`, so one read can bring in many small
        // records.
        const size_t n = readSome(m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n == 0)
            broken(QStringLiteral("the server ended it or went away"));
        m_end += n;
    }
}

void SocketArticleStream::readDirect(char *out, size_t size)
{
    while (size > 0) {
        const size_t n = readSome(out, size);
        if (n == 0)
            broken(QStringLiteral("the server ended it or went away"));
        out += n;
        size -= n;
    }
}

bool SocketArticleStream::nextRecord(int32_t &artNo, QByteArray &text, uint8_t &status)
{
    streamformat::RecordHeader header;
    for (;;) {
        // m_next is 64 bits wide, so it can step past a last number of 2147483647 without
        // overflowing.
        if (m_next > m_last)
            return false;
        fill(streamformat::kRecordHeaderSize);
        header = streamformat::readHeader(m_buffer.data() + m_begin);
        if (!streamformat::isPlausible(header))
            broken(QStringLiteral("a malformed record"));
        m_begin += streamformat::kRecordHeaderSize;
        if (header.status != streamformat::PassedOver)
            break;
        // A search stream leaves out the numbers that cannot match, up to
        // this record's number.
        if (int64_t(header.number) < m_next || int64_t(header.number) > m_last)
            broken(QStringLiteral("a malformed record"));
        // The record's own number counts as passed over too: with m_next at 10 and a record for
        // 14, five numbers are added and 15 comes next.
        m_passedOver += int64_t(header.number) - m_next + 1;
        m_next = int64_t(header.number) + 1;
    }
    // Apart from the runs passed over, each number needs its own record, even one without an
    // article.
    if (int32_t(header.number) != m_next)
        broken(QStringLiteral("a malformed record"));
    const quint32 length = header.length;

    // Resizing keeps the caller's allocation when it is large enough and not
    // shared, so a walk need not allocate per article.
    text.resize(qsizetype(length));
    const size_t buffered = std::min<size_t>(length, m_end - m_begin);
    std::memcpy(text.data(), m_buffer.data() + m_begin, buffered);
    m_begin += buffered;
    if (buffered < length) {
        // The rest of a text larger than what is buffered goes straight to it.
        readDirect(text.data() + buffered, length - buffered);
    }
    // Advances before a TooLarge record throws. Its text has been consumed by then, so the next
    // call starts at the following record.
    artNo = int32_t(m_next++);

    if (header.status == streamformat::TooLarge)
        throw AutomationError(QStringLiteral("Corvane.App.Error.TooLarge: ") +
                              QString::fromUtf8(text));
    status = header.status;
    // The text was read all the same, to leave the stream at the next header; only the caller's
    // copy is emptied.
    if (status == streamformat::NoArticle)
        text.resize(0);
    return true;
}

bool SocketArticleStream::next(int32_t &artNo, QByteArray &text, bool &held)
{
    uint8_t status = streamformat::Article;
    if (!nextRecord(artNo, text, status))
        return false;
    if (status == streamformat::Size)
        broken(QStringLiteral("a size where a text was expected"));
    held = status != streamformat::NoArticle;
    return true;
}

bool SocketArticleStream::nextSize(int32_t &artNo, int64_t &length, bool &held)
{
    uint8_t status = streamformat::Article;
    if (!nextRecord(artNo, m_sizeRecord, status))
        return false;
    // Also works on a stream that carries whole texts: the length is then that of the text itself,
    // and 0 for a missing article, whose text nextRecord() has emptied.
    held = status != streamformat::NoArticle;
    length = status == streamformat::Size ? streamformat::getLittleEndian(m_sizeRecord.constData())
                                          : m_sizeRecord.size();
    return true;
}

} // namespace platform
