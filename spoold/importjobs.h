#pragma once

// Import jobs: files handed to the running server (by descriptor) are read
// and imported on worker threads while the server goes on answering calls.
// isIdle() and runningWorkers() are what ControlIsIdle and
// ControlThreadCount report.

#include <QByteArray>
#include <QThreadPool>

#include <atomic>
#include <chrono>

namespace spoold {

class ArticleImporter;
class ServerLog;

class ImportJobs
{
public:
    static constexpr int kMaxPendingJobs = 64;

    // An import that delivers nothing for `idleTimeout` is given up.
    ImportJobs(ArticleImporter &importer, ServerLog &log, int workers = 2,
               std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
    // Stops the jobs (an unfinished article is dropped) and waits for them.
    ~ImportJobs();

    // Queues an import from `fd`, which the job takes over and closes. `name`
    // is only used in the log. False (and `fd` closed) when `fd` cannot be
    // read or too many jobs are waiting.
    bool start(int fd, const QByteArray &name, QString *error);

    bool isIdle() const { return m_pending.load() == 0; }
    int runningWorkers() const { return m_running.load(); }

    // Asks the jobs to end and waits until they have.
    void stop();

private:
    void run(int fd, const QByteArray &name);

    ArticleImporter &m_importer;
    ServerLog &m_log;
    std::chrono::milliseconds m_idleTimeout;
    QThreadPool m_pool;
    std::atomic_int m_pending{0};
    std::atomic_int m_running{0};
    std::atomic_bool m_stop{false};
};

} // namespace spoold
