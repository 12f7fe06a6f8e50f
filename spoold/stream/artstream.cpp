/*
 * Runs each article stream on a writer thread that fills one end of a socket pair, while the
 * caller of start() keeps the other end. The list of streams is shared under m_lock. Writers never
 * take that lock: they read their own stop flag and set their own done flag. Ended writers are
 * joined lazily, when start() or running() calls reap(), and the rest when the object is
 * destroyed.
 */
#include "spoold/stream/artstream.h"

#include "spoold/log/logunits.h"
#include "spoold/store/spoolstore.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace spoold::stream {

namespace {

// What the kernel may hold for a reader that does not keep up.
constexpr int kSendBufferBytes = 512 * 1024;

} // namespace

// All stop flags are set before the first wait, so that the writers wind down side by side.
// Waiting in the first loop would stop each writer only after the one before it had ended. Holding
// m_lock meanwhile cannot deadlock, as the writers do not take it.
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
        .arg(store::SpoolStore::kMaxStoredSize);
}

void ArtStreams::reap()
{
    // A writer sets done as its last step but may still be leaving its thread function, so it is
    // joined before erase() destroys its QThread.
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        if ((*it)->done) {
            (*it)->writer->wait();
            it = m_streams.erase(it);
        } else {
            ++it;
        }
    }
}

QString ArtStreams::refusal(const QString &client) const
{
    if (m_streams.size() >= size_t(kMaxStreams))
        return QStringLiteral("%1 article streams are already open").arg(kMaxStreams);
    const auto own = std::count_if(m_streams.begin(), m_streams.end(), [&](const auto &stream) {
        return stream->reader.client == client;
    });
    if (own >= kMaxStreamsPerClient)
        return QStringLiteral("this client has %1 article streams open already")
            .arg(kMaxStreamsPerClient);
    return {};
}

int ArtStreams::start(const Reader &reader, const QByteArray &what, const Write &write,
                      QString *error)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // Goes before refusal(), so that streams already ended do not count against the limits.
    reap();
    *error = refusal(reader.client);
    if (!error->isEmpty())
        return -1;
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
    stream->reader = reader;
    // This pointer outlives the move into m_streams, which moves only the unique_ptr, and the
    // Stream is erased only after its writer was joined.
    Stream *s = stream.get();
    // A QThread rather than a bare thread: a source that talks to a server
    // uses Qt's sockets, which need the event dispatcher a QThread brings.
    s->writer.reset(QThread::create([s, write, what, writeEnd] {
        const bool complete = write(writeEnd, s->stop);
        qCDebug(lcStream) << "article stream of" << what << (complete ? "sent" : "ended early");
        ::close(writeEnd);
        // Comes after the close, so a stream that no longer counts as running has already let go
        // of its socket end.
        s->done = true;
    }));
    s->writer->start();
    m_streams.push_back(std::move(stream));
    return readEnd;
}

// Only sets the flags and does not wait. One handle may have several streams, so the loop goes on
// after a match.
void ArtStreams::handleClosed(int handle)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const auto &stream : m_streams) {
        if (stream->reader.handle == handle)
            stream->stop = true;
    }
}

int ArtStreams::running()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    reap();
    return int(m_streams.size());
}

} // namespace spoold::stream
