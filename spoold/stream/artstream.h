#pragma once

// Article streams: instead of one bus call per article, a client asks for a
// range of numbers of an open group and receives one end of a Unix socket
// pair; a writer thread of the server puts one record per number into the
// other end, in ascending order, laid out as streamformat/articlestream.h
// says. The server closes its end after the last record, when the stream is
// stopped (its group handle closed, the server ending) or when the reader has
// gone away.
//
// A slow reader only holds up its own writer: the socket is written without
// blocking, at most the socket buffer and a batch of records wait in memory,
// and the stop flag is looked at while waiting. A reader that closes early
// raises no SIGPIPE (MSG_NOSIGNAL); the writer just ends.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace spoold::stream {

class ArtStreams
{
public:
    // Streams beyond this are refused, so that clients cannot start threads
    // without bound.
    static constexpr int kMaxStreams = 64;
    // One client's streams beyond this are refused, so that no client can
    // take them all: a quarter leaves room for three more clients as greedy
    // and is still far more than a client reads at once.
    static constexpr int kMaxStreamsPerClient = kMaxStreams / 4;

    // Who reads a stream: the group handle it is read under and the client
    // (its bus or peer connection name) that opened the handle.
    struct Reader
    {
        int handle = 0;
        QString client;
    };

    ArtStreams() = default;
    // Stops every stream and waits for its writer.
    ~ArtStreams();

    ArtStreams(const ArtStreams &) = delete;
    ArtStreams &operator=(const ArtStreams &) = delete;

    // Writes a stream's records to `fd` (an article source does, see
    // ArticleSource::writeStream), looking at `stop` between records; false
    // when the stream ended early.
    using Write = std::function<bool(int fd, const std::atomic_bool &stop)>;
    // Starts a writer thread that runs `write` for a stream read by
    // `reader`; `what` names the stream in the debug output. Answers the
    // reader's end of the socket, which the caller owns, or -1 with `error`
    // set.
    int start(const Reader &reader, const QByteArray &what, const Write &write, QString *error);
    // Ends the streams read under `handle`: the handle was closed.
    void handleClosed(int handle);
    // The streams whose writers have not ended yet.
    int running();

    // The message of an article over the size limit, as NewsArtText gives it.
    static QString tooLargeMessage(int artNo);

private:
    struct Stream
    {
        Reader reader;
        std::atomic_bool stop{false};
        std::atomic_bool done{false};
        std::unique_ptr<QThread> writer;
    };
    // Joins the writers that have ended; called with m_lock held.
    void reap();
    // Why one more stream for `client` is refused, or empty; with m_lock held.
    QString refusal(const QString &client) const;

    std::mutex m_lock;
    std::list<std::unique_ptr<Stream>> m_streams;
};

} // namespace spoold::stream
