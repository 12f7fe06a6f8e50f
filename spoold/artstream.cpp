#include "spoold/artstream.h"

#include "spoold/artrecords.h"
#include "spoold/spoolsource.h"
#include "spoold/spoolstore.h"

#include <QLoggingCategory>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStream, "corvane.spoold.stream", QtInfoMsg)

namespace spoold {

namespace {

constexpr qsizetype kBatchBytes = RecordWriter::kBatchBytes;
// What the kernel may hold for a reader that does not keep up.
constexpr int kSendBufferBytes = 512 * 1024;
// A range is read in chunks of this many numbers, alternately by the writer
// and a helper thread, so that the files of a long range are read on two
// cores; it is only worth a thread for ranges of more than two chunks.
constexpr qint64 kChunkNumbers = 32;

// The article files of one group. Most articles are small: they are opened
// relative to the group's folder, opened once, and read straight into the
// batch, which keeps a stream as fast as reading the files. Anything else (no
// folder, a large or an irregular file) takes the store's way, so that the
// records say exactly what NewsArtText answers.
class GroupFiles
{
public:
    GroupFiles(const SpoolStore &store, const QByteArray &group)
        : m_store(store), m_group(group),
          m_dirFd(::open(store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~GroupFiles()
    {
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }
    GroupFiles(const GroupFiles &) = delete;
    GroupFiles &operator=(const GroupFiles &) = delete;

    // Appends the record of `n` when it has no file or a small regular one;
    // false when `n` needs the store's way.
    bool appendSmall(QByteArray &batch, qint64 n) const
    {
        if (n <= 0 || m_dirFd < 0)
            return false;
        char name[16];
        *std::to_chars(name, name + sizeof name - 1, n).ptr = '\0';
        const int fd = ::openat(m_dirFd, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT)
                return false;
            RecordWriter::appendHeader(batch, n, ArtStreams::NoArticle, 0);
            return true;
        }
        struct stat st;
        const bool small = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kBatchBytes;
        if (small)
            appendFile(batch, n, fd, st.st_size);
        ::close(fd);
        return small;
    }

    ArtStreams::Status readByStore(qint64 n, QByteArray *bytes) const
    {
        switch (m_store.readArticle(m_group, int(n), bytes)) {
        case SpoolStore::ReadResult::Ok:
            return ArtStreams::Article;
        case SpoolStore::ReadResult::Missing:
            break;
        case SpoolStore::ReadResult::TooLarge:
            *bytes = ArtStreams::tooLargeMessage(int(n)).toUtf8();
            return ArtStreams::TooLarge;
        }
        bytes->clear();
        return ArtStreams::NoArticle;
    }

private:
    static void appendFile(QByteArray &batch, qint64 n, int fd, qint64 size)
    {
        const qsizetype start = batch.size();
        RecordWriter::appendHeader(batch, n, ArtStreams::Article, 0);
        const qsizetype textStart = batch.size();
        batch.resize(textStart + qsizetype(size));
        qsizetype done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, batch.data() + textStart + done, size_t(size - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        batch.truncate(textStart + done); // a file that shrank while being read
        qToLittleEndian(quint32(done), batch.data() + start + 5);
    }

    const SpoolStore &m_store;
    QByteArray m_group;
    int m_dirFd;
};

// Appends the records of from..to, reading each file itself; answers to + 1.
qint64 readAll(const GroupFiles &files, qint64 from, qint64 to, QByteArray *records,
               QByteArray *text)
{
    for (qint64 n = from; n <= to; ++n) {
        if (files.appendSmall(*records, n))
            continue;
        const ArtStreams::Status status = files.readByStore(n, text);
        RecordWriter::appendHeader(*records, n, status, quint32(text->size()));
        records->append(*text);
    }
    return to + 1;
}

} // namespace

bool writeSpoolStream(const SpoolStore &store, const QByteArray &group, int fd, qint64 first,
                      qint64 last, const std::atomic_bool &stop)
{
    const GroupFiles files(store, group);
    RecordWriter out(fd, stop);
    QByteArray text;
    const ChunkHelper::Read read = [&](qint64 from, qint64 to, QByteArray *records) {
        return readAll(files, from, to, records, &text);
    };
    // The helper reads small files only and leaves the rest of its chunk to
    // the writer, so that what it holds stays small.
    const auto helperRead = [&files, &stop] {
        return [&files, &stop](qint64 from, qint64 to, QByteArray *records) {
            qint64 n = from;
            while (n <= to && !stop && files.appendSmall(*records, n))
                ++n;
            return n;
        };
    };
    return ChunkHelper::writeRange(out, first, last, kChunkNumbers, read, helperRead, stop);
}

ArtStreams::ArtStreams(const ArticleSource &source) : m_source(source) {}

ArtStreams::~ArtStreams()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &stream : m_streams)
        stream->stop = true;
    for (const auto &stream : m_streams)
        stream->writer->wait();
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
            (*it)->writer->wait();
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
    // A QThread rather than a bare thread: a source that talks to a server
    // uses Qt's sockets, which need the event dispatcher a QThread brings.
    s->writer.reset(QThread::create([this, s, group, writeEnd, first, last] {
        const bool complete = m_source.writeStream(group, writeEnd, first, last, s->stop);
        qCDebug(lcStream) << "article stream of" << group << first << ".." << last
                          << (complete ? "sent" : "ended early");
        ::close(writeEnd);
        s->done = true;
    }));
    s->writer->start();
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
