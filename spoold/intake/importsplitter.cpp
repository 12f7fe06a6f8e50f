/*
 * Cuts a byte stream of unknown length into articles. next() picks the format from the first
 * bytes, keeps it, and calls the reader for that format; the readers take bytes from m_buffer
 * starting at m_pos and call fill() for more. fill() alone polls and reads, and it also keeps the
 * idle, time and total limits. When it returns false, either the input has ended or, with m_failed
 * set, reading was stopped, and the readers derive their status from that.
 */
#include "spoold/intake/importsplitter.h"

#include "spoold/store/articletext.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace spoold::intake {

namespace {
constexpr int kPollMs = 200;
constexpr qsizetype kChunk = 64 * 1024;

bool isFromLine(const QByteArray &line)
{
    return line.startsWith("From ");
}

// mboxrd: ">From ", ">>From ", ... lose one ">".
void unquoteFrom(QByteArray &line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i) == '>')
        ++i;
    // ">>From x" becomes ">From x", while ">> text" stays as it is.
    if (i > 0 && line.mid(i, 5) == "From ")
        line.remove(0, 1);
}
} // namespace

// maxDuration counts from here, since a QDeadlineTimer runs from the moment it is made.
ImportSplitter::ImportSplitter(int fd, const std::atomic_bool &stop, qint64 maxArticleSize,
                               std::chrono::milliseconds idleTimeout, qint64 maxTotal,
                               std::chrono::milliseconds maxDuration)
    : m_fd(fd), m_stop(stop), m_max(maxArticleSize), m_idleTimeout(idleTimeout),
      m_maxTotal(maxTotal), m_end(maxDuration)
{
}

bool ImportSplitter::fill()
{
    if (m_eof || m_failed)
        return false;
    // Drops what the readers have consumed and moves the rest to the front. A position in the
    // buffer taken before a call of fill() is therefore invalid after it.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    // Made anew for each call, so the idle timeout measures one gap between arrivals, not their
    // sum. At 30 s that is about 150 empty polls of 200 ms.
    const QDeadlineTimer idle(m_idleTimeout);
    for (;;) {
        if (m_stop.load()) {
            m_failed = true;
            return false;
        }
        if (m_end.hasExpired()) {
            m_failed = m_outOfTime = true;
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (m_onIdle)
                m_onIdle();
            if (idle.hasExpired()) {
                m_failed = m_timedOut = true;
                return false;
            }
            continue;
        }
        // Room for a full chunk is made first and then cut back to what arrived: if 1000 bytes
        // come, the buffer ends up 1000 longer. On an error or at the end it returns to its old
        // size.
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + kChunk);
        const ssize_t n = ready < 0 ? -1 : ::read(m_fd, m_buffer.data() + old, size_t(kChunk));
        m_buffer.resize(old + qMax<ssize_t>(n, 0));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            m_failed = true;
        else if (n == 0)
            m_eof = true;
        // An input of exactly m_maxTotal bytes still passes. The chunk that crosses the limit
        // stays in the buffer, so batch records and mbox messages complete in it can still be
        // handed out before Stopped.
        if (n > 0 && (m_total += n) > m_maxTotal) {
            m_failed = m_overLimit = true;
            return false;
        }
        return n > 0;
    }
}

// A line with its "\n"; a line longer than the size limit comes in pieces.
bool ImportSplitter::readLine(QByteArray *line)
{
    for (;;) {
        const qsizetype eol = m_buffer.indexOf('\n', m_pos);
        qsizetype end = -1;
        if (eol >= 0)
            end = eol + 1;
        else if (m_buffer.size() - m_pos > m_max)
            end = m_pos + m_max + 1;
        else if (!fill()) {
            // At a plain end of input the rest counts as a line; after a stop it may be cut short
            // and is held back.
            if (m_failed || m_buffer.size() <= m_pos)
                return false;
            end = m_buffer.size(); // the last line, without "\n"
        }
        if (end >= 0) {
            *line = m_buffer.mid(m_pos, end - m_pos);
            m_pos = end;
            return true;
        }
    }
}

// Reads `size` bytes into *out, or skips them when out is null.
bool ImportSplitter::skipOrRead(qint64 size, QByteArray *out)
{
    while (size > 0) {
        // Buffered bytes go first: a record of 100000 bytes with 65536 at hand takes those, then
        // 34464 from later chunks.
        if (m_pos >= m_buffer.size() && !fill())
            return false;
        const qsizetype take = qsizetype(qMin<qint64>(size, m_buffer.size() - m_pos));
        if (out)
            out->append(m_buffer.constData() + m_pos, take);
        m_pos += take;
        size -= take;
    }
    return true;
}

ImportSplitter::Status ImportSplitter::next(QByteArray *article)
{
    article->clear();
    if (m_format == Format::Unknown) {
        // Eight bytes are the length of "#! rnews", the longer of the two marks. A pipe may
        // deliver less at a time, hence the loop; a shorter input is judged by what there is.
        while (m_buffer.size() < 8 && fill()) {
        }
        if (m_failed)
            return Status::Stopped;
        m_format = m_buffer.startsWith("#! rnews") ? Format::Batch
                   : m_buffer.startsWith("From ")  ? Format::Mbox
                                                   : Format::Single;
    }
    Status status = Status::End;
    switch (m_format) {
    case Format::Batch:
        status = nextBatch(article);
        break;
    case Format::Mbox:
        status = nextMbox(article);
        break;
    case Format::Single:
    case Format::Unknown:
        status = nextSingle(article);
        break;
    }
    // The size limit was applied to the bytes as read, before this conversion.
    if (status == Status::Article)
        *article = store::toCrLf(*article);
    return status;
}

ImportSplitter::Status ImportSplitter::nextBatch(QByteArray *article)
{
    QByteArray line;
    do {
        if (!readLine(&line))
            return m_failed ? Status::Stopped : Status::End;
    } while (line.trimmed().isEmpty());
    const QByteArray header = line.trimmed();
    bool ok = false;
    // The mark and its space are nine characters: "#! rnews 1234" gives 1234. Without a usable
    // size the start of the next record cannot be found.
    const qint64 size =
        header.startsWith("#! rnews ") ? header.mid(9).trimmed().toLongLong(&ok) : -1;
    if (!ok || size < 0)
        return Status::Malformed;
    const bool tooLarge = size > m_max;
    // An oversized record is still read past, so that the next one starts at the right byte. An
    // input that ends inside a record is Malformed, and the part read is dropped.
    if (!skipOrRead(size, tooLarge ? nullptr : article)) {
        article->clear();
        return m_failed ? Status::Stopped : Status::Malformed;
    }
    return tooLarge ? Status::Oversize : Status::Article;
}

ImportSplitter::Status ImportSplitter::nextMbox(QByteArray *article)
{
    QByteArray line;
    // Empty before the first message and after the last one, where readLine() then fails and gives
    // End.
    if (m_pendingLine.isEmpty()) {
        if (!readLine(&line))
            return m_failed ? Status::Stopped : Status::End;
        if (!isFromLine(line))
            return Status::Malformed;
    }
    m_pendingLine.clear();
    bool tooLarge = false;
    bool ended = false;
    while (readLine(&line)) {
        if (isFromLine(line)) {
            // Reading this line has consumed it, so it is kept for the next call, which goes
            // straight on to the message's header.
            m_pendingLine = line;
            ended = true;
            break;
        }
        unquoteFrom(line);
        // The extra byte leaves room for the empty line that is cut off below. Once over, the text
        // is let go and the loop only looks for the next "From " line.
        if (!tooLarge && article->size() + line.size() > m_max + 1) {
            tooLarge = true;
            article->clear();
        }
        if (!tooLarge)
            article->append(line);
    }
    // Once the next "From " line was seen the message is complete, even if reading has failed
    // since.
    if (!ended && m_failed) {
        article->clear();
        return Status::Stopped;
    }
    if (tooLarge)
        return Status::Oversize;
    // The empty line before the next "From " belongs to the mbox, not the message.
    if (article->endsWith("\n\n"))
        article->chop(1);
    else if (article->endsWith("\r\n\r\n"))
        article->chop(2);
    return Status::Article;
}

ImportSplitter::Status ImportSplitter::nextSingle(QByteArray *article)
{
    for (;;) {
        if (m_buffer.size() - m_pos > m_max) {
            // Drain the rest so that the job ends at the input's end.
            do {
                // Emptied before each fill(), so that draining a huge input needs no more than
                // about a chunk of memory.
                m_buffer.clear();
                m_pos = 0;
            } while (fill());
            return m_failed ? Status::Stopped : Status::Oversize;
        }
        if (!fill())
            break;
    }
    if (m_failed)
        return Status::Stopped;
    *article = m_buffer.mid(m_pos);
    // The next call finds nothing left and returns End, as an empty input does at once.
    m_pos = m_buffer.size();
    return article->isEmpty() ? Status::End : Status::Article;
}

} // namespace spoold::intake
