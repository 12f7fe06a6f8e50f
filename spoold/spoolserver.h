#pragma once

// The running server: the spool, its rules, log and jobs, the automation
// object on the session bus and the peer-to-peer door beside it.

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace spoold {

class ArticleImporter;
class ImportJobs;
class PeerServer;
class ScoreRules;
class ServerLog;
class SpoolService;
class SpoolStore;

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
        SpoolUnusable = 5
    };

    explicit SpoolServer(const QString &baseDir, QObject *parent = nullptr);
    ~SpoolServer() override;

    // How long an import may deliver nothing before it is given up; set
    // before start().
    void setImportIdleTimeout(std::chrono::seconds timeout) { m_importIdleTimeout = timeout; }

    // Checks the base directory, takes the bus name and opens the peer door.
    // On failure answers the exit code with `error` set.
    int start(QString *error);

Q_SIGNALS:
    // The session bus went away; the server has nobody left to serve.
    void busGone();

private Q_SLOTS:
    void onBusDisconnected();

private:
    QString m_baseDir;
    std::unique_ptr<SpoolStore> m_store;
    std::unique_ptr<ServerLog> m_log;
    std::unique_ptr<ScoreRules> m_rules;
    std::unique_ptr<ArticleImporter> m_importer;
    std::unique_ptr<ImportJobs> m_jobs;
    SpoolService *m_service = nullptr;
    PeerServer *m_peer = nullptr;
    bool m_registered = false;
    std::chrono::seconds m_importIdleTimeout{30};
};

} // namespace spoold
