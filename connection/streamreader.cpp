/*
 * Builds the requests for the server's article streams, reads the records that come back and feeds
 * them to a walk's callbacks. A request becomes a RecordReader, which takes each record's header
 * through its buffer and then the payload that follows. StreamWalk pulls records from it, cuts
 * their texts and reports skipped numbers in between. Both depend on m_next, the number expected
 * next: an article record must carry exactly that number, or the stream counts as broken.
 */
#include "connection/streamreader.h"

#include <cstring>

namespace connection {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

// The three arguments every stream method starts with, in this order; partStream and searchStream
// append theirs behind them.
platform::Arguments rangeArguments(int32_t handle, int32_t first, int32_t last)
{
    using platform::Argument;
    return {Argument::byValue(handle), Argument::byValue(first), Argument::byValue(last)};
}

} // namespace

StreamRequest textStream(int32_t handle, int32_t first, int32_t last)
{
    return {kTextStreamMethod, rangeArguments(handle, first, last), first, last,
            streamformat::WholeText};
}

StreamRequest partStream(int32_t handle, int32_t first, int32_t last, streamformat::Part part)
{
    platform::Arguments args = rangeArguments(handle, first, last);
    args.push_back(platform::Argument::byValue(int32_t(part)));
    return {kPartStreamMethod, std::move(args), first, last, part};
}

StreamRequest searchStream(int32_t handle, int32_t first, int32_t last, const QByteArray &pattern,
                           streamformat::Scope scope)
{
    platform::Arguments args = rangeArguments(handle, first, last);
    args.push_back(platform::Argument::byValue(pattern));
    args.push_back(platform::Argument::byValue(int32_t(scope)));
    // The scope decides what the records may carry, and next() checks a size record against it.
    return {kSearchStreamMethod, std::move(args), first, last, streamformat::partOf(scope)};
}

std::unique_ptr<RecordReader> openRecords(platform::Dispatch &server, const StreamRequest &request)
{
    std::unique_ptr<platform::ByteStream> stream = server.openStream(request.method, request.args);
    // Null is no error here: the caller can ask for another stream or fall back to calls.
    if (!stream)
        return nullptr;
    return std::make_unique<RecordReader>(std::move(stream), request);
}

RecordReader::RecordReader(std::unique_ptr<platform::ByteStream> stream,
                           const StreamRequest &request)
    : m_stream(std::move(stream)), m_next(request.first), m_last(request.last),
      m_carries(request.carries), m_buffer(kBufferSize)
{
}

void RecordReader::broken(const QString &reason) const
{
    // The same error name as a call whose reply never came: the server
    // went away or stopped answering in the middle of a walk.
    throw platform::AutomationError(
        QStringLiteral("org.freedesktop.DBus.Error.NoReply: The article stream broke off at "
                       "article %1: %2")
            .arg(m_next)
            .arg(reason));
}

size_t RecordReader::readSome(char *out, size_t size)
{
    QString why;
    const qint64 n = m_stream->read(out, qint64(size), why);
    // A negative count is a failure with its reason in `why`; 0 is the end of the stream, which
    // the callers turn into an error because they still need bytes.
    if (n < 0)
        broken(why);
    return size_t(n);
}

void RecordReader::fill(size_t count)
{
    if (m_end - m_begin >= count)
        return;
    // The unread bytes move to the front, so that the read below has all the rest of the buffer
    // and can bring in many records at once. `count` must not exceed the buffer's size.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end < count) {
        const size_t n = readSome(m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (n == 0)
            broken(QStringLiteral("the server ended it or went away"));
        m_end += n;
    }
}

void RecordReader::readDirect(char *out, size_t size)
{
    while (size > 0) {
        const size_t n = readSome(out, size);
        if (n == 0)
            broken(QStringLiteral("the server ended it or went away"));
        out += n;
        size -= n;
    }
}

bool RecordReader::next(ArticleRecord &record)
{
    streamformat::RecordHeader header;
    for (;;) {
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
        // The record's own number is among those skipped: with m_next at 10 and a record numbered
        // 14, 5 numbers are counted and m_next becomes 15. If m_last is 14, the loop then ends the
        // range.
        m_passedOver += int64_t(header.number) - m_next + 1;
        m_next = int64_t(header.number) + 1;
    }
    if (int32_t(header.number) != m_next)
        broken(QStringLiteral("a malformed record"));
    const quint32 length = header.length;

    // Resizing keeps the caller's allocation when it is large enough and not
    // shared, so a walk need not allocate per article.
    QByteArray &text = record.text;
    text.resize(qsizetype(length));
    // With a length of 1000 and 300 bytes buffered, 300 are copied and 700 read directly. The
    // buffer is empty by then, so the direct read continues at the right byte.
    const size_t buffered = std::min<size_t>(length, m_end - m_begin);
    std::memcpy(text.data(), m_buffer.data() + m_begin, buffered);
    m_begin += buffered;
    if (buffered < length) {
        // The rest of a text larger than what is buffered goes straight to it.
        readDirect(text.data() + buffered, length - buffered);
    }
    // Advanced before the errors below are raised, with the payload already consumed, so that a
    // caller who catches the too-large error can call next() again for the following article.
    // Being 64-bit, m_next can also step past the largest int32_t.
    record.artNo = int32_t(m_next++);

    // The payload of such a record is the server's message, not an article.
    if (header.status == streamformat::TooLarge)
        throw platform::AutomationError(kTooLargeError + QString::fromUtf8(text));
    if (header.status == streamformat::Size && m_carries != streamformat::SizeOnly)
        broken(QStringLiteral("a size where a text was expected"));
    record.held = header.status != streamformat::NoArticle;
    if (!record.held)
        text.resize(0);
    if (header.status == streamformat::Size) {
        // The payload is the size itself, so it is read before the text is emptied.
        record.length = streamformat::getLittleEndian(text.constData());
        text.resize(0);
    } else {
        record.length = text.size();
    }
    return true;
}

} // namespace connection

namespace connection {

// Only a header part is cut. record.length is left as it was, so it still gives the length before
// the cut.
void keepPart(ArticleRecord &record, streamformat::Part part)
{
    if (part == streamformat::HeaderPart)
        record.text.truncate(qsizetype(
            streamformat::headerPartLength({record.text.constData(), size_t(record.text.size())})));
}

StreamWalk::StreamWalk(std::unique_ptr<RecordReader> reader, streamformat::Part part)
    : m_reader(std::move(reader)), m_part(part)
{
}

bool StreamWalk::run(const Visitor &visit, const PassedOverCounter &passedOver,
                     const TooLarge &tooLarge)
{
    const auto next = [&](ArticleRecord &record) {
        for (;;) {
            try {
                return m_reader->next(record);
            } catch (const platform::AutomationError &error) {
                // Errors raised by broken() start with another name, so they end the walk even
                // when `tooLarge` is set.
                if (!tooLarge || !error.message().startsWith(kTooLargeError))
                    throw;
                tooLarge(error.message().mid(kTooLargeError.size()));
            }
        }
    };
    ArticleRecord record;
    // The reader keeps a running total, and this is how much of it has been told: totals of 5 and
    // then 12 are reported as 5 and 7.
    int64_t reported = 0;
    const auto reportPassedOver = [&] {
        const int64_t passed = m_reader->passedOver() - reported;
        reported += passed;
        return passed == 0 || !passedOver || passedOver(passed);
    };
    while (next(record)) {
        // Numbers passed over before this article are counted first, so
        // that the counts run in walk order.
        if (!reportPassedOver())
            return false;
        keepPart(record, m_part);
        if (!visit(record))
            return false;
    }
    // Numbers skipped after the last article have no record to precede, so they are reported here.
    return reportPassedOver();
}

} // namespace connection
