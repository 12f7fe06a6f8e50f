#include "spoold/sources/spoolsource.h"

#include "spoold/index/spoolindexer.h"
#include "spoold/store/spoolstore.h"
#include "spoold/stream/artrecords.h"
#include "spoold/stream/artstream.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold {

namespace {

constexpr qsizetype kBatchBytes = RecordWriter::kBatchBytes;
// A range is read in chunks of this many numbers, alternately by the writer
// and a helper thread, so that the files of a long range are read on two
// cores; it is only worth a thread for ranges of more than two chunks.
constexpr qint64 kChunkNumbers = 32;
// A search whose candidates are more than this share of its range reads
// the whole range, which goes on two cores.
constexpr qint64 kDenseShare = 4;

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
            RecordWriter::appendHeader(batch, n, streamformat::NoArticle, 0);
            return true;
        }
        struct stat st;
        const bool small = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kBatchBytes;
        if (small)
            appendFile(batch, n, fd, st.st_size);
        ::close(fd);
        return small;
    }

    streamformat::Status readByStore(qint64 n, QByteArray *bytes) const
    {
        switch (m_store.readArticle(m_group, int(n), bytes)) {
        case SpoolStore::ReadResult::Ok:
            return streamformat::Article;
        case SpoolStore::ReadResult::Missing:
            break;
        case SpoolStore::ReadResult::TooLarge:
            *bytes = ArtStreams::tooLargeMessage(int(n)).toUtf8();
            return streamformat::TooLarge;
        }
        bytes->clear();
        return streamformat::NoArticle;
    }

private:
    static void appendFile(QByteArray &batch, qint64 n, int fd, qint64 size)
    {
        const qsizetype start = batch.size();
        RecordWriter::appendHeader(batch, n, streamformat::Article, 0);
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
        RecordWriter::setHeader(batch, start, n, streamformat::Article);
    }

    const SpoolStore &m_store;
    QByteArray m_group;
    int m_dirFd;
};

// Appends the records of from..to, reading each file itself, until they
// fill a piece; answers the first number left out.
qint64 readAll(const GroupFiles &files, qint64 from, qint64 to, QByteArray *records,
               QByteArray *text)
{
    qint64 n = from;
    while (n <= to && records->size() < ChunkHelper::kPieceBytes) {
        if (!files.appendSmall(*records, n)) {
            const streamformat::Status status = files.readByStore(n, text);
            RecordWriter::appendHeader(*records, n, status, quint32(text->size()));
            records->append(*text);
        }
        ++n;
    }
    return n;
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

namespace {

// Writes the records of the candidates among first..last and marks the
// numbers between them as passed over; the last record always carries the
// number `last`, so a reader can tell a complete stream.
bool writeCandidates(const SpoolStore &store, const QByteArray &group, int fd, qint64 first,
                     qint64 last, const std::vector<int> &candidates, const std::atomic_bool &stop)
{
    const GroupFiles files(store, group);
    RecordWriter out(fd, stop);
    QByteArray text;
    qint64 next = first;
    for (const int candidate : candidates) {
        if (candidate < first || candidate > last)
            continue;
        if (candidate > next)
            RecordWriter::appendHeader(out.batch(), candidate - 1, streamformat::PassedOver, 0);
        if (!files.appendSmall(out.batch(), candidate)) {
            const streamformat::Status status = files.readByStore(candidate, &text);
            if (!out.add(candidate, status, text))
                return false;
        }
        if (!out.sendIfFull())
            return false;
        next = qint64(candidate) + 1;
    }
    if (next <= last)
        RecordWriter::appendHeader(out.batch(), last, streamformat::PassedOver, 0);
    return out.flush();
}

} // namespace

bool SpoolSource::writeSearchStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                                    const QByteArray &pattern, int scope,
                                    const std::atomic_bool &stop) const
{
    // What a pattern requires holds for the whole text and so for each of
    // its parts: the index answers the same for every scope.
    Q_UNUSED(scope);
    const std::optional<std::vector<int>> candidates =
        m_indexer && first <= last
            ? m_indexer->candidates(group, int(first), int(last), index::PatternFilter::of(pattern))
            : std::nullopt;
    if (!candidates || qint64(candidates->size()) * kDenseShare > last - first + 1)
        return writeSpoolStream(m_store, group, fd, first, last, stop);
    return writeCandidates(m_store, group, fd, first, last, *candidates, stop);
}

QString SpoolSource::describe() const
{
    return QStringLiteral("base directory %1").arg(m_store.basePath());
}

QByteArrayList SpoolSource::groups() const
{
    return m_store.groups();
}

bool SpoolSource::hasGroup(const QByteArray &group) const
{
    return m_store.hasGroup(group);
}

GroupStats SpoolSource::stats(const QByteArray &group) const
{
    return m_store.stats(group);
}

ReadResult SpoolSource::readArticle(const QByteArray &group, int number, QByteArray *text) const
{
    return m_store.readArticle(group, number, text);
}

bool SpoolSource::writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                              const std::atomic_bool &stop) const
{
    return writeSpoolStream(m_store, group, fd, first, last, stop);
}

} // namespace spoold
