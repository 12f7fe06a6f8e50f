#include "spoold/sources/nntpsource.h"

#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/nntp/nntpconnection.h"
#include "spoold/store/spoolstore.h"
#include "spoold/stream/artrecords.h"
#include "spoold/stream/artstream.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <deque>
#include <malloc.h>

namespace spoold::sources {

namespace {

// LIST ACTIVE of a large server is some megabytes; more is no group list.
constexpr qsizetype kMaxGroupList = 256 * 1024 * 1024;

bool parseNumber(const QByteArray &text, qint64 *value)
{
    const char *begin = text.constData();
    const char *end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && ptr == end && *value >= 0;
}

// A 220 or 221 answer names the number of the article it brings; an article
// under another number than the one asked for is not shown as that one.
void expectNumber(const nntp::Settings &settings, const nntp::NntpConnection::Response &answer,
                  qint64 number, const QByteArray &group, const char *command = "ARTICLE")
{
    qint64 given = -1;
    if (parseNumber(answer.text.split(' ').value(0), &given) && given == number)
        return;
    throw nntp::NntpError(QStringLiteral("The news server %1 answered %2 %3 in %4 with another "
                                         "article: %5 %6")
                              .arg(settings.endpoint(), QLatin1String(command))
                              .arg(number)
                              .arg(nntp::printable(group))
                              .arg(answer.code)
                              .arg(nntp::printable(answer.text)),
                          false);
}

} // namespace

NntpSource::NntpSource(const nntp::Settings &settings, const QString &basePath, log::ServerLog *log)
    : m_settings(settings), m_basePath(basePath), m_log(log), m_budget(settings.streamMemory)
{
}

NntpSource::~NntpSource() = default;

void NntpSource::raiseUnexpected(const QString &command,
                                 const nntp::NntpConnection::Response &answer) const
{
    throw nntp::NntpRefusal(QStringLiteral("The news server %1 answered %2 with %3 %4")
                                .arg(m_settings.endpoint(), command)
                                .arg(answer.code)
                                .arg(nntp::printable(answer.text)));
}

void NntpSource::log(const QByteArray &sentence, log::LogEvent event,
                     const QList<log::LogField> &fields) const
{
    qCInfo(lcNntp).noquote() << QString::fromUtf8(sentence);
    if (m_log)
        m_log->write(event, fields);
}

bool NntpSource::isValidGroupName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 497) // what fits a command line
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

void NntpSource::stopWaiting()
{
    m_stopped = true;
}

template <class Work> auto NntpSource::withServer(Work work) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (int attempt = 0;; ++attempt) {
        if (m_stopped)
            throw sources::SourceError(QStringLiteral("The server is ending."));
        try {
            if (!m_connection) {
                auto connection = std::make_unique<nntp::NntpConnection>(m_settings);
                connection->setStopFlag(&m_stopped);
                connection->open();
                m_banner = connection->banner();
                m_connection = std::move(connection);
                const bool encrypted = m_connection->isEncrypted();
                log("connected to " + m_settings.endpoint().toUtf8() +
                        (encrypted ? " (encrypted): " : ": ") + m_banner,
                    log::LogEvent::NntpConnected,
                    {{"server", m_settings.endpoint()},
                     {"encrypted", encrypted ? "yes" : "no"},
                     {"banner", m_banner}});
            }
            return work(*m_connection);
        } catch (const nntp::NntpRefusal &refusal) {
            // The connection is in step: the next call goes on with it. What
            // the server has selected after a refusal is not guessed at.
            m_selected.clear();
            log(refusal.message().toUtf8(), log::LogEvent::NntpRefused,
                {{"error", refusal.message()}});
            throw sources::SourceError(refusal.message() + QLatin1Char('.'));
        } catch (const nntp::NntpError &error) {
            m_connection.reset();
            m_selected.clear();
            if (!error.lost() || attempt > 0) {
                log(error.message().toUtf8(), log::LogEvent::NntpFailed,
                    {{"error", error.message()}});
                throw sources::SourceError(error.message() + QLatin1Char('.'));
            }
            log(error.message().toUtf8() + "; connecting again", log::LogEvent::NntpReconnecting,
                {{"error", error.message()}});
        }
    }
}

void NntpSource::connect()
{
    withServer([](nntp::NntpConnection &) { return true; });
    // Its socket belongs to this thread, and calls come from another (see
    // the header): the first call connects again there.
    const std::lock_guard<std::mutex> lock(m_lock);
    m_connection.reset();
    m_selected.clear();
}

void NntpSource::forgetStats()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_stats.clear();
}

QString NntpSource::describe() const
{
    const QByteArray banner = withServer([this](nntp::NntpConnection &) { return m_banner; });
    return QStringLiteral("news server %1 (%2), base directory %3")
        .arg(m_settings.endpoint(), nntp::printable(banner), m_basePath);
}

QByteArrayList NntpSource::groups() const
{
    return withServer([this](nntp::NntpConnection &connection) {
        const nntp::NntpConnection::Response answer = connection.command("LIST ACTIVE");
        if (answer.code != 215)
            throw nntp::NntpRefusal(
                QStringLiteral("The news server %1 does not list its newsgroups (%2 %3)")
                    .arg(m_settings.endpoint())
                    .arg(answer.code)
                    .arg(nntp::printable(answer.text)));
        QByteArray list;
        if (!connection.readBlock(&list, kMaxGroupList))
            throw nntp::NntpRefusal(
                QStringLiteral("The group list of the news server %1 is larger than "
                               "%2 bytes")
                    .arg(m_settings.endpoint())
                    .arg(kMaxGroupList));
        QByteArrayList names;
        for (const QByteArray &line : list.split('\n')) {
            const QByteArray name = line.trimmed().split(' ').value(0);
            if (isValidGroupName(name))
                names << name;
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        m_listed = QSet<QByteArray>(names.begin(), names.end());
        return names;
    });
}

bool NntpSource::askGroup(nntp::NntpConnection &connection, const QByteArray &group,
                          store::GroupStats *stats) const
{
    const nntp::NntpConnection::Response answer = connection.command("GROUP " + group);
    if (answer.code == 411)
        return false;
    if (answer.code != 211)
        raiseUnexpected(QStringLiteral("GROUP ") + nntp::printable(group), answer);
    const QByteArrayList fields = answer.text.simplified().split(' ');
    qint64 count = 0;
    qint64 low = 0;
    qint64 high = 0;
    if (fields.size() < 3 || !parseNumber(fields[0], &count) || !parseNumber(fields[1], &low) ||
        !parseNumber(fields[2], &high))
        throw nntp::NntpRefusal(
            QStringLiteral("The news server %1 answered GROUP %2 with \"%3\", which "
                           "holds no count and marks")
                .arg(m_settings.endpoint(), nntp::printable(group), nntp::printable(answer.text)));
    // Numbers may have up to 63 bits; Corvane's clients count in 32.
    if (std::max({count, low, high}) > INT_MAX)
        throw nntp::NntpRefusal(
            QStringLiteral("The newsgroup %1 on %2 has article numbers up to %3, "
                           "beyond %4, the largest a Corvane client can address")
                .arg(nntp::printable(group), m_settings.endpoint())
                .arg(high)
                .arg(INT_MAX));
    // Low above high is how servers mark a group without articles, whatever
    // the count says.
    if (low > high)
        count = 0;
    store::GroupStats result;
    result.count = int(count);
    if (count > 0) {
        result.min = int(low);
        result.max = int(high);
    } else {
        // An empty group: the next number to come, and one below it.
        result.max = int(high);
        result.min = int(std::min<qint64>(high + 1, INT_MAX));
    }
    *stats = result;
    m_selected = group;
    m_stats.insert(group, {result, QDeadlineTimer(kStatsFreshMs)});
    return true;
}

bool NntpSource::select(nntp::NntpConnection &connection, const QByteArray &group) const
{
    if (m_selected == group)
        return true;
    store::GroupStats ignored;
    return askGroup(connection, group, &ignored);
}

bool NntpSource::hasGroup(const QByteArray &group) const
{
    if (!isValidGroupName(group))
        return false;
    return withServer([&](nntp::NntpConnection &connection) {
        if (m_listed.contains(group))
            return true;
        store::GroupStats ignored;
        return askGroup(connection, group, &ignored);
    });
}

store::GroupStats NntpSource::stats(const QByteArray &group) const
{
    return withServer([&](nntp::NntpConnection &connection) {
        const auto cached = m_stats.constFind(group);
        if (cached != m_stats.constEnd() && !cached->fresh.hasExpired())
            return cached->stats;
        store::GroupStats stats;
        if (!isValidGroupName(group) || !askGroup(connection, group, &stats))
            throw nntp::NntpRefusal(
                QStringLiteral("The newsgroup %1 is no longer on the news server %2")
                    .arg(nntp::printable(group), m_settings.endpoint()));
        return stats;
    });
}

store::ReadResult NntpSource::readArticle(const QByteArray &group, int number,
                                          QByteArray *text) const
{
    if (number <= 0 || !isValidGroupName(group))
        return store::ReadResult::Missing;
    return withServer([&](nntp::NntpConnection &connection) {
        for (bool loggedIn = false;; loggedIn = true) {
            if (!select(connection, group))
                return store::ReadResult::Missing;
            const nntp::NntpConnection::Response answer =
                connection.command("ARTICLE " + QByteArray::number(number));
            switch (answer.code) {
            case 220:
                expectNumber(m_settings, answer, number, group);
                text->clear();
                return connection.readBlock(text, store::SpoolStore::kMaxStoredSize)
                           ? store::ReadResult::Ok
                           : store::ReadResult::TooLarge;
            case 423:
            case 430:
                text->clear();
                return store::ReadResult::Missing;
            case 480:
                if (m_settings.user.isEmpty())
                    throw nntp::NntpRefusal(
                        QStringLiteral("The news server %1 asks for a login; give one "
                                       "with --credentials FILE")
                            .arg(m_settings.endpoint()));
                if (loggedIn)
                    throw nntp::NntpRefusal(
                        QStringLiteral("The news server %1 asks for a login again "
                                       "right after one")
                            .arg(m_settings.endpoint()));
                // Some servers ask for the login only when it is needed, or
                // again after a while; the group is selected anew after it.
                connection.login();
                m_selected.clear();
                continue;
            default:
                raiseUnexpected(
                    QStringLiteral("ARTICLE %1 in %2").arg(number).arg(nntp::printable(group)),
                    answer);
            }
        }
    });
}

static_assert(nntp::Settings::kMaxStreamConnections == stream::ChunkHelper::kMaxReaders);

// The readers of one stream and which of them gave up: the chunks of a
// reader that gave up go to the writer's connection.
struct NntpSource::StreamCrew
{
    explicit StreamCrew(int count) : readers(count) {}
    const int readers;
    std::array<std::atomic_bool, stream::ChunkHelper::kMaxReaders> gaveUp{};
};

// A connection of a stream's own, for the chunks of one of its readers (the
// writer's chunks, and those of readers that gave up, or a helper's). The
// ARTICLE commands for its numbers (HEAD for header parts) go out ahead of
// the answers, across chunk ends, so that the server never waits for the
// next command; the answers become stream records. It lives on the thread
// that made it.
class NntpSource::StreamFetcher
{
public:
    // `reader`: which of the crew's readers it serves, or -1 for the one
    // whose chunk is asked for first; the texts it reads count in `share`
    // as they grow.
    StreamFetcher(const NntpSource &source, const QByteArray &group, qint64 first, qint64 last,
                  streamformat::Part part, int reader, StreamCrew &crew, stream::StreamShare &share,
                  const std::atomic_bool &stop)
        : m_source(source), m_group(group), m_first(first), m_last(last), m_part(part),
          m_command(part == streamformat::HeaderPart ? "HEAD" : "ARTICLE"),
          m_found(part == streamformat::HeaderPart ? 221 : 220), m_reader(reader), m_crew(crew),
          m_share(share), m_stop(stop), m_next(first)
    {
    }

    // Connects now, before the stream's other connections: a server that
    // allows one connection gives it to the writer. False, having logged
    // why, when that failed; read() reads nothing then.
    bool open()
    {
        QByteArray none;
        read(m_first, m_first - 1, &none);
        return !m_gaveUp;
    }

    // Appends the records of from..to, a piece at a time (see ChunkHelper);
    // answers the first number left out, to + 1 when all are there. After an
    // error it answers how far it got, having logged why, and reads nothing
    // more; once the stream is stopped, how far it got then.
    qint64 read(qint64 from, qint64 to, QByteArray *records)
    {
        qint64 next = from;
        if (m_reader < 0)
            m_reader = int((from - m_first) / kStreamChunk);
        if (m_gaveUp)
            return next;
        try {
            for (;;) {
                try {
                    fetch(next, to, records);
                    break;
                } catch (const nntp::NntpError &error) {
                    // A server that drops connections now and then (every
                    // so many articles) is connected again as long as each
                    // connection brought something; one that drops at once
                    // is given up.
                    if (!error.lost() || next == m_reconnectedAt)
                        throw;
                    m_reconnectedAt = next;
                    m_connection.reset();
                    m_source.log(error.message().toUtf8() +
                                     " during an article stream; connecting again",
                                 log::LogEvent::NntpStreamReconnecting,
                                 {{"group", m_group}, {"error", error.message()}});
                }
            }
        } catch (const nntp::NntpError &error) {
            m_connection.reset();
            m_gaveUp = true;
            m_crew.gaveUp.at(size_t(m_reader)) = true;
            if (m_stop)
                return next;
            if (m_reader != stream::StreamShare::kWriter) {
                // The writer's connection takes this one's chunks; a server
                // that refused it is asked for fewer connections a while.
                if (!m_connected)
                    m_source.noteRefusedConnection();
                m_source.log(
                    "a further connection for an article stream of " + m_group +
                        " failed, the stream goes on with fewer: " + error.message().toUtf8(),
                    log::LogEvent::NntpStreamFewerConnections,
                    {{"group", m_group}, {"error", error.message()}});
                return next;
            }
            m_source.log(
                "article stream of " + m_group + " ended early: " + error.message().toUtf8(),
                log::LogEvent::NntpStreamEnded, {{"group", m_group}, {"error", error.message()}});
        }
        return next;
    }

private:
    // Commands in flight on the connection.
    static constexpr qsizetype kWindow = 64;

    // Whether the numbers of `chunk` are asked for on this connection.
    bool serves(qint64 chunk) const
    {
        const int reader = int(chunk % m_crew.readers);
        return reader == m_reader ||
               (m_reader == stream::StreamShare::kWriter && m_crew.gaveUp.at(size_t(reader)));
    }

    // The number after `n` among this connection's: at a chunk's end, the
    // start of the next chunk it serves.
    qint64 following(qint64 n) const
    {
        if ((n + 1 - m_first) % kStreamChunk != 0)
            return n + 1;
        qint64 chunk = (n + 1 - m_first) / kStreamChunk;
        while (m_first + chunk * kStreamChunk <= m_last && !serves(chunk))
            ++chunk;
        return m_first + chunk * kStreamChunk;
    }

    // Reads the answers in flight to their end and drops them, so that the
    // next command asks for `from`: the writer was asked for a chunk of a
    // reader that gave up after this connection had asked past it.
    void restartAt(qint64 from)
    {
        for (; !m_asked.empty(); m_asked.pop_front()) {
            if (m_connection->readResponse().code == m_found) {
                QByteArray dropped;
                m_connection->readBlock(&dropped, store::SpoolStore::kMaxStoredSize);
            }
        }
        m_next = from;
    }

    void sendAhead()
    {
        if (m_asked.size() > kWindow / 2)
            return;
        for (; m_asked.size() < kWindow && m_next <= m_last; m_next = following(m_next)) {
            m_connection->send(m_command + ' ' + QByteArray::number(m_next));
            m_asked.push_back(m_next);
        }
        m_connection->flush();
    }

    void connect(qint64 from)
    {
        auto connection = std::make_unique<nntp::NntpConnection>(m_source.m_settings);
        connection->setStopFlag(&m_stop);
        connection->open();
        const nntp::NntpConnection::Response answer = connection->command("GROUP " + m_group);
        if (answer.code != 211)
            m_source.raiseUnexpected(QStringLiteral("GROUP ") + nntp::printable(m_group), answer);
        m_connection = std::move(connection);
        m_connected = true;
        // What was in flight on a lost connection is asked again.
        m_asked.clear();
        m_next = from;
    }

    void fetch(qint64 &next, qint64 to, QByteArray *records)
    {
        if (!m_connection)
            connect(next);
        // A closed stream ends between records, not at the chunk's end.
        for (qint64 n = next; n <= to && !m_stop; ++n) {
            // Only this connection's numbers, in their order, can be read.
            if (!m_asked.empty() && m_asked.front() != n)
                restartAt(n);
            if (m_asked.empty())
                m_next = n;
            sendAhead();
            const nntp::NntpConnection::Response answer = m_connection->readResponse();
            // The text goes straight into the records after its header,
            // whose length is set when the text is there.
            const qsizetype header = records->size();
            try {
                stream::RecordWriter::appendHeader(*records, n, streamformat::NoArticle, 0);
                if (answer.code == m_found) {
                    expectNumber(m_source.m_settings, answer, n, m_group, m_command.constData());
                    appendText(*records, header, n);
                } else if (answer.code == 480 && !m_source.m_settings.user.isEmpty()) {
                    // A login asked for again in mid-stream: the answers to
                    // the commands in flight are lost with it, so the stream
                    // goes on from `n` on a new connection, which logs in.
                    throw nntp::NntpError(QStringLiteral("the news server asks for a login again"),
                                          true);
                } else if (answer.code != 423 && answer.code != 430) {
                    m_source.raiseUnexpected(QStringLiteral("%1 %2 in %3")
                                                 .arg(QLatin1String(m_command))
                                                 .arg(n)
                                                 .arg(nntp::printable(m_group)),
                                             answer);
                }
            } catch (...) {
                // No part of a record: the number is read again or the
                // stream ends before it.
                records->truncate(header);
                throw;
            }
            m_asked.pop_front();
            next = n + 1;
            // Small articles, which come whole without waiting, count too.
            m_share.grow(m_reader, records->size());
            // What one read holds stays small; the caller goes on from `next`.
            if (records->size() >= stream::ChunkHelper::kPieceBytes)
                break;
        }
    }

    // Reads the data block of `n`'s answer into the record begun at
    // `header`. HEAD brings the header lines without the empty line after
    // them, which is added: the record is then the text ARTICLE brings, up to
    // and including its empty line. A size is that of the whole text.
    void appendText(QByteArray &records, qsizetype header, qint64 n)
    {
        const qsizetype textStart = header + qsizetype(streamformat::kRecordHeaderSize);
        const auto grow = [this](qsizetype size) { m_share.grow(m_reader, size); };
        if (!m_connection->readBlock(&records, store::SpoolStore::kMaxStoredSize, grow)) {
            records.append(stream::ArtStreams::tooLargeMessage(int(n)).toUtf8());
            stream::RecordWriter::setHeader(records, header, n, streamformat::TooLarge);
            return;
        }
        if (m_part == streamformat::HeaderPart)
            records.append("\r\n");
        if (m_part == streamformat::SizeOnly) {
            const qsizetype size = records.size() - textStart;
            records.truncate(textStart);
            char length[streamformat::kSizeLength];
            streamformat::putLittleEndian(quint32(size), length);
            records.append(length, sizeof length);
            stream::RecordWriter::setHeader(records, header, n, streamformat::Size);
            return;
        }
        stream::RecordWriter::setHeader(records, header, n, streamformat::Article);
    }

    const NntpSource &m_source;
    const QByteArray m_group;
    const qint64 m_first;
    const qint64 m_last;
    const streamformat::Part m_part;
    const QByteArray m_command;
    const int m_found; // the answer that brings the text
    int m_reader;
    StreamCrew &m_crew;
    stream::StreamShare &m_share;
    const std::atomic_bool &m_stop;
    qint64 m_next; // the next number to ask for
    std::deque<qint64> m_asked;
    std::unique_ptr<nntp::NntpConnection> m_connection;
    qint64 m_reconnectedAt = -1; // where the last new connection began
    bool m_gaveUp = false;       // after an error: nothing more is read
    bool m_connected = false;    // a connection was made once
};

bool NntpSource::writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                             streamformat::Part part, const std::atomic_bool &stop) const
{
    if (!isValidGroupName(group))
        return false;
    // Streams of large articles leave the allocator holding what their
    // buffers took; once the last one has ended, it gives that back.
    ++m_streaming;
    const auto giveBack = qScopeGuard([this] {
        if (--m_streaming == 0)
            ::malloc_trim(0);
    });
    return writeRecords(group, fd, first, last, part, stop);
}

void NntpSource::noteRefusedConnection() const
{
    m_refusedUntil.store(QDateTime::currentMSecsSinceEpoch() + kRefusalMemoryMs);
}

int NntpSource::streamConnections() const
{
    return QDateTime::currentMSecsSinceEpoch() < m_refusedUntil.load()
               ? 1
               : m_settings.streamConnections;
}

bool NntpSource::writeRecords(const QByteArray &group, int fd, qint64 first, qint64 last,
                              streamformat::Part part, const std::atomic_bool &stop) const
{
    stream::RecordWriter out(fd, stop);
    // Outlive the fetchers, which count in them.
    stream::StreamShare share(m_budget, stop);
    StreamCrew crew(
        stream::ChunkHelper::readersFor(first, last, kStreamChunk, streamConnections()));
    StreamFetcher fetcher(*this, group, first, last, part, stream::StreamShare::kWriter, crew,
                          share, stop);
    if (!fetcher.open())
        return false;
    const stream::ChunkHelper::Read read = [&](qint64 from, qint64 to, QByteArray *records) {
        return fetcher.read(from, to, records);
    };
    // Further connections take the chunks of the other readers: the news
    // server then works on several at once.
    const auto helperRead = [this, group, first, last, part, &crew, &share,
                             &stop]() -> stream::ChunkHelper::Read {
        auto helper =
            std::make_shared<StreamFetcher>(*this, group, first, last, part, -1, crew, share, stop);
        return [helper](qint64 from, qint64 to, QByteArray *records) {
            return helper->read(from, to, records);
        };
    };
    return stream::ChunkHelper::writeRange(out, first, last, kStreamChunk, read, helperRead, stop,
                                           crew.readers, &share);
}

} // namespace spoold::sources
