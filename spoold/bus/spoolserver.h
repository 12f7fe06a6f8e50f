#pragma once

// The running server: the spool, its rules, log and jobs, the automation
// object on the session bus and the peer-to-peer door beside it.

#include "spoold/nntp/nntpsettings.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace spoold::index {
class SpoolIndexer;
} // namespace spoold::index

namespace spoold::intake {
class ArticleImporter;
class ArticleIntake;
class ImportJobs;
} // namespace spoold::intake

namespace spoold::log {
class ServerLog;
} // namespace spoold::log

namespace spoold::rules {
class ScoreRules;
} // namespace spoold::rules

namespace spoold::sources {
class ArticleSource;
} // namespace spoold::sources

namespace spoold::store {
class SpoolStore;
} // namespace spoold::store

namespace spoold::bus {

class PeerServer;
class SpoolService;

class SpoolServer : public QObject
{
    Q_OBJECT
public:
    static constexpr char kServiceName[] = "Corvane.App";
    static constexpr char kObjectPath[] = "/Corvane/App";

    // Exit codes of a server that cannot start.
    enum StartFailure
    {
        NoBus = 2,
        NameTaken = 3,
        NotABaseDirectory = 4,
        SpoolUnusable = 5,
        NewsServerUnusable = 6,
        // Started to serve what the configuration file names, which names
        // nothing (or cannot be read).
        NotConfigured = 7
    };

    // Serves the spool in `baseDir`, or with useNewsServer() a news server,
    // with `baseDir` as the bridge's own folder for logs and rules.
    explicit SpoolServer(const QString &baseDir, QObject *parent = nullptr);
    ~SpoolServer() override;

    // How long an import may deliver nothing before it is given up; set
    // before start().
    void setImportIdleTimeout(std::chrono::seconds timeout) { m_importIdleTimeout = timeout; }
    // Takes the newsgroups and articles from a news server; before start().
    void useNewsServer(const nntp::Settings &settings) { m_newsServer = settings; }
    // Whether a spool keeps its search index (on by default); before start().
    void setIndexing(bool on) { m_indexing = on; }
    // The threads that read the files of each article stream of a spool
    // (see stream::ChunkHelper), 1 to kMaxStreamReaders; before start().
    static constexpr int kMaxStreamReaders = 16;
    void setStreamReaders(int readers) { m_streamReaders = readers; }

    // Checks the base directory, takes the bus name and opens the peer door.
    // Answers 0, or on failure the exit code (a StartFailure) with `error` set.
    int start(QString *error);

Q_SIGNALS:
    // The session bus went away; the server has nobody left to serve.
    void busGone();

private Q_SLOTS:
    void onBusDisconnected();

private:
    // Sets up the spool or the bridge. Answers 0, or the exit code (a
    // StartFailure) with `error` set.
    int prepareSource(QString *error);

    QString m_baseDir;
    std::optional<nntp::Settings> m_newsServer;
    int m_streamReaders = 2;
    QString m_basePath; // absolute, with a trailing "/"
    std::unique_ptr<store::SpoolStore> m_store;
    std::unique_ptr<log::ServerLog> m_log;
    std::unique_ptr<index::SpoolIndexer> m_indexer; // outlives the source that asks it
    std::unique_ptr<rules::ScoreRules> m_rules;
    // Declared after what they use, so that they go first.
    std::unique_ptr<sources::ArticleSource> m_source;
    std::unique_ptr<intake::ArticleIntake> m_intake;
    std::unique_ptr<intake::ImportJobs> m_jobs;
    SpoolService *m_service = nullptr;
    PeerServer *m_peer = nullptr;
    bool m_registered = false;
    std::chrono::seconds m_importIdleTimeout{30};
    bool m_indexing = true;
};

} // namespace spoold::bus
