#include "spoold/sources/spoolsource.h"

#include "spoold/index/spoolindexer.h"
#include "spoold/store/spoolstore.h"
#include "spoold/stream/artrecords.h"
#include "spoold/stream/artstream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::sources {

namespace {

constexpr qsizetype kBatchBytes = stream::RecordWriter::kBatchBytes;
// A range is read in chunks of this many numbers, alternately by the writer
// and a helper thread, so that the files of a long range are read on two
// cores; it is only worth a thread for ranges of more than two chunks.
constexpr qint64 kChunkNumbers = 32;
// A search whose candidates are more than this share of its range reads
// the whole range, which goes on two cores.
constexpr qint64 kDenseShare = 4;
// Sizes cost a look-up each, not a read: chunks of them are larger, so that
// the threads take turns less often.
constexpr qint64 kSizeChunkNumbers = 1024;
// A stream of sizes holds no texts, and the kernel's look-up is almost all
// of its cost: it is read on this many times the readers of a stream of
// texts (detailed statistics at 200,000 articles: 0.73 s on 2 readers, 0.38 s
// on 8, du -sb 0.81 s).
constexpr int kSizeReadersFactor = 4;

// Header parts are read in blocks of this size until the empty line: most
// headers take one.
constexpr qsizetype kHeaderBlock = 4096;

// Appends a Size record, or TooLarge for a file over the size limit, as
// NewsArtText would refuse its text. A stream of sizes (`sizes`) gives such
// a file its real size, which the file system knows, so that statistics
// count it; only a size that a record cannot hold is TooLarge there.
void appendSize(QByteArray &batch, qint64 n, qint64 size, bool sizes)
{
    if (sizes ? size > qint64(UINT32_MAX) : size > store::SpoolStore::kMaxStoredSize) {
        const QByteArray message = stream::ArtStreams::tooLargeMessage(int(n)).toUtf8();
        stream::RecordWriter::appendHeader(batch, n, streamformat::TooLarge,
                                           quint32(message.size()));
        batch.append(message);
        return;
    }
    char length[streamformat::kSizeLength];
    streamformat::putLittleEndian(quint32(size), length);
    stream::RecordWriter::appendHeader(batch, n, streamformat::Size, streamformat::kSizeLength);
    batch.append(length, sizeof length);
}

// The article files of one group. Most articles are small: they are opened
// relative to the group's folder, opened once, and read straight into the
// batch, which keeps a stream as fast as reading the files. A header part is
// read up to its empty line only, a size taken from the file system without
// reading. Anything else (no folder, a large or an irregular file) takes the
// store's way, so that the records say exactly what NewsArtText answers.
class GroupFiles
{
public:
    GroupFiles(const store::SpoolStore &store, const QByteArray &group, streamformat::Part part)
        : m_store(store), m_group(group), m_part(part),
          m_dirFd(::open(store.groupDir(group).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_owner(::geteuid())
    {
    }
    ~GroupFiles()
    {
        if (m_dirFd >= 0)
            ::close(m_dirFd);
    }
    GroupFiles(const GroupFiles &) = delete;
    GroupFiles &operator=(const GroupFiles &) = delete;

    // Appends the record of `n` when it has no file or a regular one that
    // can be read here (for the whole text: a small one); false when `n`
    // needs the store's way.
    bool appendDirect(QByteArray &batch, qint64 n) const
    {
        if (n <= 0 || m_dirFd < 0)
            return false;
        char name[16];
        *std::to_chars(name, name + sizeof name - 1, n).ptr = '\0';
        if (m_part == streamformat::SizeOnly && appendStatSize(batch, n, name))
            return true;
        const int fd = m_store.openArticle(m_group, int(n));
        if (fd < 0) {
            if (errno != ENOENT)
                return false;
            stream::RecordWriter::appendHeader(batch, n, streamformat::NoArticle, 0);
            return true;
        }
        struct stat st;
        const bool direct = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                            (m_part != streamformat::WholeText || st.st_size <= kBatchBytes);
        if (direct) {
            if (m_part == streamformat::SizeOnly || st.st_size > store::SpoolStore::kMaxStoredSize)
                appendSize(batch, n, st.st_size, m_part == streamformat::SizeOnly);
            else if (m_part == streamformat::HeaderPart)
                appendHeaderPart(batch, n, fd, st.st_size);
            else
                appendFile(batch, n, fd, st.st_size);
        }
        ::close(fd);
        return direct;
    }

    // The record of `n` as the store reads it, cut to the part.
    void appendByStore(QByteArray &batch, qint64 n, QByteArray *text) const
    {
        const streamformat::Status status = readByStore(n, text);
        if (status == streamformat::Article && m_part == streamformat::SizeOnly)
            return appendSize(batch, n, text->size(), true);
        if (status == streamformat::Article && m_part == streamformat::HeaderPart)
            text->truncate(qsizetype(streamformat::headerPartLength(toView(*text))));
        stream::RecordWriter::appendHeader(batch, n, status, quint32(text->size()));
        batch.append(*text);
    }

private:
    static std::string_view toView(const QByteArray &bytes)
    {
        return {bytes.constData(), size_t(bytes.size())};
    }

    streamformat::Status readByStore(qint64 n, QByteArray *bytes) const
    {
        switch (m_store.readArticle(m_group, int(n), bytes)) {
        case store::SpoolStore::ReadResult::Ok:
            return streamformat::Article;
        case store::SpoolStore::ReadResult::Missing:
            break;
        case store::SpoolStore::ReadResult::TooLarge:
            *bytes = stream::ArtStreams::tooLargeMessage(int(n)).toUtf8();
            return streamformat::TooLarge;
        }
        bytes->clear();
        return streamformat::NoArticle;
    }

    // The size from the file system alone, for a regular file this process
    // owns and may read; any other is opened, as NewsArtText would open it.
    bool appendStatSize(QByteArray &batch, qint64 n, const char *name) const
    {
        struct stat st;
        // Not following a link, which might lead outside the base.
        if (::fstatat(m_dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != m_owner || !(st.st_mode & S_IRUSR))
            return false;
        appendSize(batch, n, st.st_size, true);
        return true;
    }

    // Reads up to `size` bytes at `fd` into `batch` from `at` on; answers
    // how many it read (fewer for a file that shrank).
    static qsizetype readInto(QByteArray &batch, qsizetype at, int fd, qsizetype size)
    {
        batch.resize(at + size);
        qsizetype done = 0;
        while (done < size) {
            const ssize_t got = ::read(fd, batch.data() + at + done, size_t(size - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        batch.truncate(at + done);
        return done;
    }

    static void appendFile(QByteArray &batch, qint64 n, int fd, qint64 size)
    {
        const qsizetype start = batch.size();
        stream::RecordWriter::appendHeader(batch, n, streamformat::Article, 0);
        readInto(batch, batch.size(), fd, qsizetype(size));
        stream::RecordWriter::setHeader(batch, start, n, streamformat::Article);
    }

    // Reads block by block until the empty line that ends the header, or
    // the `size` bytes NewsArtText would read.
    static void appendHeaderPart(QByteArray &batch, qint64 n, int fd, qint64 size)
    {
        const qsizetype start = batch.size();
        stream::RecordWriter::appendHeader(batch, n, streamformat::Article, 0);
        const qsizetype textStart = batch.size();
        qsizetype done = 0;
        while (done < size) {
            const qsizetype block = std::min<qsizetype>(kHeaderBlock, qsizetype(size) - done);
            const qsizetype got = readInto(batch, textStart + done, fd, block);
            const std::string_view text(batch.constData() + textStart, size_t(done + got));
            const size_t end =
                streamformat::headerEndFrom(text, size_t(std::max<qsizetype>(0, done - 3)));
            done += got;
            if (end != std::string_view::npos) {
                batch.truncate(textStart + qsizetype(end));
                break;
            }
            if (got < block)
                break; // a file that shrank while being read
        }
        stream::RecordWriter::setHeader(batch, start, n, streamformat::Article);
    }

    const store::SpoolStore &m_store;
    QByteArray m_group;
    const streamformat::Part m_part;
    int m_dirFd;
    const uid_t m_owner;
};

// Appends the records of from..to, reading each file itself, until they
// fill a piece; answers the first number left out.
qint64 readAll(const GroupFiles &files, qint64 from, qint64 to, QByteArray *records,
               QByteArray *text)
{
    qint64 n = from;
    while (n <= to && records->size() < stream::ChunkHelper::kPieceBytes) {
        if (!files.appendDirect(*records, n))
            files.appendByStore(*records, n, text);
        ++n;
    }
    return n;
}

} // namespace

bool writeSpoolStream(const store::SpoolStore &store, const QByteArray &group, int fd, qint64 first,
                      qint64 last, streamformat::Part part, const std::atomic_bool &stop,
                      int readers)
{
    const GroupFiles files(store, group, part);
    stream::RecordWriter out(fd, stop);
    QByteArray text;
    const stream::ChunkHelper::Read read = [&](qint64 from, qint64 to, QByteArray *records) {
        return readAll(files, from, to, records, &text);
    };
    // The helper reads what it can read directly and leaves the rest of its
    // chunk to the writer, so that what it holds stays small.
    const auto helperRead = [&files, &stop] {
        return [&files, &stop](qint64 from, qint64 to, QByteArray *records) {
            qint64 n = from;
            while (n <= to && !stop && files.appendDirect(*records, n))
                ++n;
            return n;
        };
    };
    const bool sizes = part == streamformat::SizeOnly;
    return stream::ChunkHelper::writeRange(
        out, first, last, sizes ? kSizeChunkNumbers : kChunkNumbers, read, helperRead, stop,
        sizes ? std::min(readers * kSizeReadersFactor, stream::ChunkHelper::kMaxReaders) : readers);
}

namespace {

// A range up to this wide is walked number by number; a wider one only in
// the stretches around the group's files, and a gap of more than kLongGap
// numbers without a file goes as one PassedOver record, so that a range of
// 1..2147483647 costs what the files cost, not two billion records.
constexpr qint64 kWalkedRange = 65536;
constexpr qint64 kLongGap = 4096;

bool passOver(int fd, qint64 upTo, const std::atomic_bool &stop)
{
    stream::RecordWriter out(fd, stop);
    stream::RecordWriter::appendHeader(out.batch(), upTo, streamformat::PassedOver, 0);
    return out.flush();
}

// The records of first..last: the numbers near a file one by one, the long
// gaps passed over.
bool writeWalk(const store::SpoolStore &store, const QByteArray &group, int fd, qint64 first,
               qint64 last, streamformat::Part part, const std::atomic_bool &stop, int readers)
{
    if (last - first + 1 <= kWalkedRange)
        return writeSpoolStream(store, group, fd, first, last, part, stop, readers);
    qint64 next = first; // the first number not yet written
    qint64 from = -1;    // where the stretch being gathered starts
    qint64 to = -1;      // its last file
    const auto writeStretch = [&](qint64 end) {
        if (from > next && !passOver(fd, from - 1, stop))
            return false;
        next = end + 1;
        return writeSpoolStream(store, group, fd, from, end, part, stop, readers);
    };
    for (const int number : store.articleNumbers(group)) {
        if (number < first || number > last)
            continue;
        if (from >= 0 && number - to > kLongGap) {
            if (!writeStretch(to))
                return false;
            from = -1;
        }
        if (from < 0)
            from = number - next <= kLongGap ? next : number;
        to = number;
    }
    if (from >= 0 && !writeStretch(last - to <= kLongGap ? last : to))
        return false;
    return next > last || passOver(fd, last, stop);
}

// Writes the records of `part` of the candidates among first..last and
// marks the numbers between them as passed over; the last record always
// carries the number `last`, so a reader can tell a complete stream.
bool writeCandidates(const store::SpoolStore &store, const QByteArray &group, int fd, qint64 first,
                     qint64 last, const std::vector<int> &candidates, streamformat::Part part,
                     const std::atomic_bool &stop)
{
    const GroupFiles files(store, group, part);
    stream::RecordWriter out(fd, stop);
    QByteArray text;
    qint64 next = first;
    for (const int candidate : candidates) {
        if (candidate < first || candidate > last)
            continue;
        if (candidate > next)
            stream::RecordWriter::appendHeader(out.batch(), candidate - 1, streamformat::PassedOver,
                                               0);
        if (!files.appendDirect(out.batch(), candidate))
            files.appendByStore(out.batch(), candidate, &text);
        if (!out.sendIfFull())
            return false;
        next = qint64(candidate) + 1;
    }
    if (next <= last)
        stream::RecordWriter::appendHeader(out.batch(), last, streamformat::PassedOver, 0);
    return out.flush();
}

} // namespace

bool SpoolSource::writeSearchStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                                    const QByteArray &pattern, streamformat::Scope scope,
                                    const std::atomic_bool &stop) const
{
    // The index answers for the scope: a search of the header takes the
    // articles whose header can match. The scope also says how much of each
    // article is sent: a search of the header reads the header part only,
    // which is read up to its empty line.
    const streamformat::Part part = streamformat::partOf(scope);
    const std::optional<std::vector<int>> candidates =
        m_indexer && first <= last
            ? m_indexer->candidates(group, int(first), int(last), index::PatternFilter::of(pattern),
                                    scope, &stop)
            : std::nullopt;
    if (!candidates || qint64(candidates->size()) * kDenseShare > last - first + 1)
        return writeWalk(m_store, group, fd, first, last, part, stop, m_readers);
    return writeCandidates(m_store, group, fd, first, last, *candidates, part, stop);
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

store::GroupStats SpoolSource::stats(const QByteArray &group) const
{
    return m_store.stats(group);
}

store::ReadResult SpoolSource::readArticle(const QByteArray &group, int number,
                                           QByteArray *text) const
{
    return m_store.readArticle(group, number, text);
}

bool SpoolSource::writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                              streamformat::Part part, const std::atomic_bool &stop) const
{
    return writeWalk(m_store, group, fd, first, last, part, stop, m_readers);
}

} // namespace spoold::sources
