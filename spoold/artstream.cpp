#include "artstream.h"

#include "spoolstore.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStream, "corvane.spoold.stream", QtInfoMsg)

namespace spoold {

namespace {

// Records are gathered up to this size before they are sent, so that small
// articles do not cost a system call each; a larger text goes out on its own.
constexpr qsizetype kBatchBytes = 64 * 1024;
// What the kernel may hold for a reader that does not keep up.
constexpr int kSendBufferBytes = 512 * 1024;
// How long a writer waits for room before it looks at its stop flag again.
constexpr int kStopCheckMs = 200;

// Writes records to the socket without ever blocking for longer than the
// stop check allows.
class RecordWriter
{
public:
    RecordWriter(int fd, const std::atomic_bool &stop) : m_fd(fd), m_stop(stop)
    {
        m_batch.reserve(2 * kBatchBytes);
    }

    // False once the reader is gone or the stream was stopped.
    bool add(qint64 number, ArtStreams::Status status, const QByteArray &bytes)
    {
        putHeader(number, status, quint32(bytes.size()));
        if (bytes.size() > kBatchBytes)
            return flush() && sendAll(bytes.constData(), bytes.size());
        m_batch.append(bytes);
        return flushIfFull();
    }

    // Adds the article of the regular file `fd` of `size` bytes, read
    // straight into the batch; false when it is too large for that.
    bool addFile(qint64 number, int fd, qint64 size, bool *open)
    {
        if (size > kBatchBytes)
            return false;
        const qsizetype start = m_batch.size();
        putHeader(number, ArtStreams::Article, 0);
        const qsizetype textStart = m_batch.size();
        m_batch.resize(textStart + qsizetype(size));
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, m_batch.data() + textStart + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        m_batch.truncate(textStart + done); // a file that shrank while being read
        qToLittleEndian(quint32(done), m_batch.data() + start + 5);
        *open = flushIfFull();
        return true;
    }

    bool flush()
    {
        const bool sent = sendAll(m_batch.constData(), m_batch.size());
        m_batch.resize(0);
        return sent;
    }

private:
    void putHeader(qint64 number, ArtStreams::Status status, quint32 length)
    {
        char header[ArtStreams::kRecordHeaderSize];
        qToLittleEndian(quint32(number), header);
        header[4] = char(status);
        qToLittleEndian(length, header + 5);
        m_batch.append(header, sizeof header);
    }

    bool flushIfFull() { return m_batch.size() < kBatchBytes || flush(); }

    bool sendAll(const char *data, qsizetype size)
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

    int m_fd;
    const std::atomic_bool &m_stop;
    QByteArray m_batch;
};

// Writes the records of first..last. Most articles are small: they are opened
// relative to the group's folder, opened once, and read straight into the
// batch, which is what keeps a stream as fast as reading the files. Anything
// else (no number, no folder, a large or oversize file) takes the store's way,
// so the answers are exactly those of NewsArtText.
class RangeWriter
{
public:
    RangeWriter(const SpoolStore &store, const QByteArray &group, int fd,
                const std::atomic_bool &stop)
        : m_store(store), m_group(group), m_out(fd, stop),
          m_dirFd(::open(store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~RangeWriter()
    {
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }
    RangeWriter(const RangeWriter &) = delete;
    RangeWriter &operator=(const RangeWriter &) = delete;

    // False when the stream ended early.
    bool write(qint64 first, qint64 last)
    {
        bool open = true;
        for (qint64 n = first; open && n <= last; ++n) {
            if (!addSmall(n, &open))
                open = addByStore(n);
        }
        return open && m_out.flush();
    }

private:
    bool addSmall(qint64 n, bool *open)
    {
        if (n <= 0 || m_dirFd < 0)
            return false;
        char name[16];
        *std::to_chars(name, name + sizeof name - 1, n).ptr = '\0';
        const int fd = ::openat(m_dirFd, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                return false;
            *open = m_out.add(n, ArtStreams::NoArticle, {});
            return true;
        }
        struct stat st;
        const bool done =
            fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && m_out.addFile(n, fd, st.st_size, open);
        ::close(fd);
        return done;
    }

    bool addByStore(qint64 n)
    {
        switch (m_store.readArticle(m_group, int(n), &m_text)) {
        case SpoolStore::ReadResult::Ok:
            return m_out.add(n, ArtStreams::Article, m_text);
        case SpoolStore::ReadResult::Missing:
            return m_out.add(n, ArtStreams::NoArticle, {});
        case SpoolStore::ReadResult::TooLarge:
            return m_out.add(n, ArtStreams::TooLarge, ArtStreams::tooLargeMessage(int(n)).toUtf8());
        }
        return false;
    }

    const SpoolStore &m_store;
    QByteArray m_group;
    RecordWriter m_out;
    int m_dirFd;
    QByteArray m_text;
};

// Takes over `fd` and closes it when done.
void writeRange(const SpoolStore &store, const QByteArray &group, int fd, qint64 first, qint64 last,
                const std::atomic_bool &stop)
{
    const bool complete = RangeWriter(store, group, fd, stop).write(first, last);
    qCDebug(lcStream) << "article stream of" << group << first << ".." << last
                      << (complete ? "sent" : "ended early");
    ::close(fd);
}

} // namespace

ArtStreams::ArtStreams(const SpoolStore &store) : m_store(store) {}

ArtStreams::~ArtStreams()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &stream : m_streams)
        stream->stop = true;
    for (const auto &stream : m_streams)
        stream->writer.join();
}

QString ArtStreams::tooLargeMessage(int artNo)
{
    return QStringLiteral("Article %1 is larger than %2 bytes.")
        .arg(artNo)
        .arg(SpoolStore::kMaxStoredSize);
}

void ArtStreams::reap()
{
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        if ((*it)->done) {
            (*it)->writer.join();
            it = m_streams.erase(it);
        } else {
            ++it;
        }
    }
}

int ArtStreams::start(const QByteArray &group, int handle, int first, int last, QString *error)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    reap();
    if (m_streams.size() >= size_t(kMaxStreams)) {
        *error = QStringLiteral("%1 article streams are already open").arg(kMaxStreams);
        return -1;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    const int writeEnd = ends[0];
    const int readEnd = ends[1];
    ::setsockopt(writeEnd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    // Neither end carries anything the other way.
    ::shutdown(writeEnd, SHUT_RD);
    ::shutdown(readEnd, SHUT_WR);

    auto stream = std::make_unique<Stream>();
    stream->handle = handle;
    Stream *s = stream.get();
    try {
        s->writer = std::thread([this, s, group, writeEnd, first, last] {
            writeRange(m_store, group, writeEnd, first, last, s->stop);
            s->done = true;
        });
    } catch (const std::system_error &e) {
        ::close(writeEnd);
        ::close(readEnd);
        *error = QStringLiteral("no writer thread: %1").arg(QString::fromLocal8Bit(e.what()));
        return -1;
    }
    m_streams.push_back(std::move(stream));
    return readEnd;
}

void ArtStreams::handleClosed(int handle)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &stream : m_streams) {
        if (stream->handle == handle)
            stream->stop = true;
    }
}

int ArtStreams::running()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    reap();
    return int(m_streams.size());
}

} // namespace spoold
