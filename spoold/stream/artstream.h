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

#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace spoold {

class ArticleSource;

class ArtStreams
{
public:
    // Streams beyond this are refused, so that clients cannot start threads
    // without bound.
    static constexpr int kMaxStreams = 64;

    explicit ArtStreams(const ArticleSource &source);
    // Stops every stream and waits for its writer.
    ~ArtStreams();

    ArtStreams(const ArtStreams &) = delete;
    ArtStreams &operator=(const ArtStreams &) = delete;

    // Starts writing `part` of the numbers first..last of `group`, read
    // under the group handle `handle`. Answers the reader's end of the
    // socket, which the caller owns, or -1 with `error` set.
    int start(const QByteArray &group, int handle, int first, int last, streamformat::Part part,
              QString *error);
    // The same for a search of `pattern` in `scope`: only the articles that
    // may match are sent (ArticleSource::writeSearchStream).
    int startSearch(const QByteArray &group, int handle, int first, int last,
                    const QByteArray &pattern, streamformat::Scope scope, QString *error);
    // Ends the streams read under `handle`: the handle was closed.
    void handleClosed(int handle);
    // The streams whose writers have not ended yet.
    int running();

    // The message of an article over the size limit, as NewsArtText gives it.
    static QString tooLargeMessage(int artNo);

private:
    // Writes a stream's records to `fd`; false when it ended early.
    using Write = std::function<bool(int fd, const std::atomic_bool &stop)>;
    int startWriter(int handle, const QByteArray &what, const Write &write, QString *error);

    struct Stream
    {
        int handle = 0;
        std::atomic_bool stop{false};
        std::atomic_bool done{false};
        std::unique_ptr<QThread> writer;
    };
    // Joins the writers that have ended; called with m_lock held.
    void reap();

    const ArticleSource &m_source;
    std::mutex m_lock;
    std::list<std::unique_ptr<Stream>> m_streams;
};

} // namespace spoold
