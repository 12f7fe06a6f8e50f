#pragma once

// A news server as the automation object's source of newsgroups and
// articles: LIST ACTIVE for the groups, GROUP for counts and marks, ARTICLE
// for texts, pipelined ARTICLE commands (HEAD for header parts) on a
// connection of their own for an article stream. A connection the server dropped (idle timeout,
// restart) is made again once, transparently, and its group selected again.
//
// The shared connection is a socket, which must be used on the thread that
// made it: all calls but streams and posts come from one thread (the
// automation object's source thread).

#include "spoold/log/serverlog.h"
#include "spoold/nntp/nntpconnection.h"
#include "spoold/nntp/nntpsettings.h"
#include "spoold/sources/articlesource.h"
#include "spoold/stream/bytebudget.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

#include <memory>
#include <mutex>

namespace spoold::sources {

class NntpSource : public ArticleSource
{
public:
    // The numbers asked for at once on a stream's connection; a stream's
    // connections (Settings::streamConnections) take turns by chunk.
    static constexpr qint64 kStreamChunk = 100;
    // After a news server refused a further connection for a stream, new
    // streams use one connection for this long.
    static constexpr qint64 kRefusalMemoryMs = 60 * 1000;
    // Counts and marks are asked again after this long.
    static constexpr int kStatsFreshMs = 1000;

    // `basePath` is the bridge's own folder, named in describe().
    NntpSource(const nntp::Settings &settings, const QString &basePath, log::ServerLog *log);
    ~NntpSource() override;

    // Connects once now, so that a server that cannot be used is reported
    // at start; the connection is not kept. Throws SourceError.
    void connect();
    // After a post: counts and marks are asked again.
    void forgetStats();

    // A name that can be sent in a command: no blank, no control character.
    static bool isValidGroupName(const QByteArray &name);

    bool isRemote() const override { return true; }
    void stopWaiting() override;
    // Set once the server is ending; connections of others (posts) end
    // their waits with it.
    const std::atomic_bool &stopFlag() const { return m_stopped; }
    // What the article streams hold at once (see Settings::streamMemory).
    const stream::ByteBudget &streamBudget() const { return m_budget; }
    QString describe() const override;
    QByteArrayList groups() const override;
    bool hasGroup(const QByteArray &group) const override;
    store::GroupStats stats(const QByteArray &group) const override;
    store::ReadResult readArticle(const QByteArray &group, int number,
                                  QByteArray *text) const override;
    bool writeStream(const QByteArray &group, int fd, qint64 first, qint64 last,
                     streamformat::Part part, const std::atomic_bool &stop) const override;

private:
    class StreamFetcher;
    struct StreamCrew;
    // The connections a new stream uses, and a refusal of one that lowers
    // them for a while.
    int streamConnections() const;
    void noteRefusedConnection() const;
    // writeStream() once the stream is counted.
    bool writeRecords(const QByteArray &group, int fd, qint64 first, qint64 last,
                      streamformat::Part part, const std::atomic_bool &stop) const;
    struct CachedStats
    {
        store::GroupStats stats;
        QDeadlineTimer fresh;
    };
    // Runs `work` on the shared connection, connecting first when needed and
    // once more when the server dropped the connection. Throws SourceError.
    template <class Work> auto withServer(Work work) const;
    // Selects `group` (GROUP) unless it is selected; false for a group the
    // server does not have.
    bool select(nntp::NntpConnection &connection, const QByteArray &group) const;
    // Sends GROUP and reads its answer; false for a group the server does
    // not have.
    bool askGroup(nntp::NntpConnection &connection, const QByteArray &group,
                  store::GroupStats *stats) const;
    [[noreturn]] void raiseUnexpected(const QString &command,
                                      const nntp::NntpConnection::Response &answer) const;
    // Tells `sentence` to the debug output and `event` to the server's log.
    void log(const QByteArray &sentence, log::LogEvent event,
             const QList<log::LogField> &fields) const;

    const nntp::Settings m_settings;
    const QString m_basePath;
    log::ServerLog *m_log;
    // Set when the server ends: the shared connection's waits end with it.
    std::atomic_bool m_stopped{false};
    // The streams being written; when the last ends, memory is given back.
    mutable std::atomic_int m_streaming{0};
    mutable stream::ByteBudget m_budget;
    // Until when (ms since the epoch) streams use one connection.
    mutable std::atomic<qint64> m_refusedUntil{0};
    mutable std::mutex m_lock; // guards everything below
    mutable std::unique_ptr<nntp::NntpConnection> m_connection;
    mutable QByteArray m_banner;
    mutable QByteArray m_selected;
    mutable QSet<QByteArray> m_listed;
    mutable QHash<QByteArray, CachedStats> m_stats;
};

} // namespace spoold::sources
