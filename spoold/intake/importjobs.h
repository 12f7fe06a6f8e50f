#pragma once

// Import jobs: files handed to the running server (by descriptor) are read
// and imported on worker threads while the server goes on answering calls.
// isIdle() and runningWorkers() are what ControlIsIdle and
// ControlThreadCount report.

#include "spoold/intake/articleintake.h"
#include "spoold/log/serverlog.h"

#include <QByteArray>
#include <QMap>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>

namespace spoold::intake {

class ImportJobs
{
public:
    static constexpr int kMaxPendingJobs = 64;

    // What one job did. Refusals are counted rather than logged one by one,
    // so that the outcome of a job reaches the log (one line) even when the
    // disk is full.
    struct Outcome
    {
        // How reading ended.
        enum class End
        {
            Done,         // the whole input was read
            Error,        // an error (`error`) ended the job
            UnknownError, // something that is no std::exception was thrown
            GivenUp,      // nothing arrived for `idleSeconds`
            SizeLimit,    // the most one import reads was read
            TimeLimit,    // the longest one import runs is over
            Stopped,      // the server is ending
            Malformed,    // the news batch framing is broken
        };

        int accepted = 0;
        int refused = 0;
        End end = End::Done;
        QByteArray error;
        qint64 idleSeconds = 0;
        QMap<QString, int> reasons; // why articles were refused, with counts

        // True when the whole input was read and every article stored.
        bool complete() const { return refused == 0 && end == End::Done; }
        // The outcome of the job that read `name` in a sentence (the import
        // command prints it).
        QByteArray summary(const QByteArray &name) const;
        // The reasons with their counts, "3 duplicate Message-ID; 1 ...",
        // the first few only.
        QByteArray reasonList() const;
        // The outcome as the log's fields.
        QList<log::LogField> logFields(const QByteArray &name) const;
    };
    using Import = std::function<ArticleIntake::Result(const QByteArray &article)>;
    using Finished = std::function<void(const Outcome &)>;

    // An import that delivers nothing for `idleTimeout` is given up.
    ImportJobs(ArticleIntake &importer, log::ServerLog &log, int workers = 2,
               std::chrono::milliseconds idleTimeout = std::chrono::seconds(30));
    // Imports each article through `import`, one at a time.
    ImportJobs(Import import, log::ServerLog &log, int workers,
               std::chrono::milliseconds idleTimeout);
    // Stops the jobs (an unfinished article is dropped) and waits for them.
    ~ImportJobs();

    // Queues an import from `fd`, which the job takes over and closes. `name`
    // is only used in the log; `finished` (on the worker thread) gets the
    // outcome. False (and `fd` closed) when `fd` cannot be read or too many
    // jobs are waiting.
    bool start(int fd, const QByteArray &name, QString *error, Finished finished = {});

    bool isIdle() const { return m_pending.load() == 0; }
    int runningWorkers() const { return m_running.load(); }

    // Asks the jobs to end and waits until they have.
    void stop();

private:
    void run(int fd, const QByteArray &name, const Finished &finished);
    void read(int fd, ArticleIntake::Batch &batch, Outcome &outcome);

    // A job's articles go into a batch of its own: an article counts as
    // accepted once the batch has made it final (stored on disk).
    std::function<std::unique_ptr<ArticleIntake::Batch>()> m_newBatch;
    log::ServerLog &m_log;
    std::chrono::milliseconds m_idleTimeout;
    QThreadPool m_pool;
    std::atomic_int m_pending{0};
    std::atomic_int m_running{0};
    std::atomic_bool m_stop{false};
};

} // namespace spoold::intake
