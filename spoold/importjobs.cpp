/*
 * Imports files of articles in the background on a thread pool. start() checks a descriptor and
 * queues a job, and run() reads the articles one by one, passes each to the importer and logs the
 * totals. The stop flag is shared with the running streams, and the pending count limits how many
 * jobs are taken on.
 */
#include "importjobs.h"

#include "articleimport.h"
#include "articlestream.h"
#include "serverlog.h"
#include "spoolstore.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcJobs, "corvane.spoold.jobs", QtInfoMsg)

namespace spoold {

ImportJobs::ImportJobs(ArticleImporter &importer, ServerLog &log, int workers,
                       std::chrono::milliseconds idleTimeout)
    : m_importer(importer), m_log(log), m_idleTimeout(idleTimeout)
{
    m_pool.setMaxThreadCount(workers);
}

ImportJobs::~ImportJobs()
{
    stop();
}

void ImportJobs::stop()
{
    // The flag is set before waiting so that running jobs can end early; the other way round, this
    // would wait for whole files to be imported.
    m_stop = true;
    m_pool.waitForDone();
}

// Takes over fd in every case: a refusal closes it here, otherwise run() does so at the end.
bool ImportJobs::start(int fd, const QByteArray &name, QString *error)
{
    struct stat st;
    const int mode = fcntl(fd, F_GETFL);
    // Read-only and read-write descriptors pass. Directories are refused, but pipes are not.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || mode < 0 || (mode & O_ACCMODE) == O_WRONLY) {
        *error = QStringLiteral("the file cannot be read");
    } else if (m_stop.load()) {
        *error = QStringLiteral("the server is shutting down");
    } else if (m_pending.load() >= kMaxPendingJobs) {
        *error = QStringLiteral("too many import jobs are waiting");
    } else {
        // Counted before the job is queued, as run() may finish and count down at once. Running
        // jobs stay included until they end.
        ++m_pending;
        m_log.write("jobs", "queued an import of " + name);
        m_pool.start([this, fd, name] { run(fd, name); });
        return true;
    }
    ::close(fd);
    return false;
}

void ImportJobs::run(int fd, const QByteArray &name)
{
    ++m_running;
    qCInfo(lcJobs) << "import job started:" << name;
    ArticleStream stream(fd, m_stop, SpoolStore::kMaxArticleSize, m_idleTimeout);
    int accepted = 0;
    int refused = 0;
    QByteArray ending = "done";
    QByteArray article;
    for (bool more = true; more;) {
        switch (stream.next(&article)) {
        case ArticleStream::Status::Article:
            if (m_importer.import(article, "import job").accepted)
                ++accepted;
            else
                ++refused;
            break;
        // Counts as refused, but reading goes on with the next article.
        case ArticleStream::Status::Oversize:
            ++refused;
            m_log.write("jobs", "skipped an article over the size limit in " + name);
            break;
        case ArticleStream::Status::End:
            more = false;
            break;
        case ArticleStream::Status::Stopped:
            // A timeout and a shutdown both arrive as Stopped; timedOut() tells them apart.
            // Seconds are rounded down, so 1500 ms is logged as 1 s.
            ending = stream.timedOut()
                         ? "given up, since nothing arrived for " +
                               QByteArray::number(qint64(m_idleTimeout.count() / 1000)) + " s"
                         : QByteArray("stopped before the end");
            more = false;
            break;
        case ArticleStream::Status::Malformed:
            ending = "stopped at a malformed batch record";
            more = false;
            break;
        }
    }
    ::close(fd);
    m_log.write("jobs", "import of " + name + ' ' + ending + ": " + QByteArray::number(accepted) +
                            " accepted, " + QByteArray::number(refused) + " refused");
    qCInfo(lcJobs) << "import job ended:" << name << accepted << "accepted," << refused
                   << "refused";
    --m_running;
    --m_pending;
}

} // namespace spoold
