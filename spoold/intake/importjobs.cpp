/*
 * Runs imports on a thread pool and turns each into an outcome that can be logged and shown.
 * start() checks the descriptor, counts the job as pending and queues run(), which makes a batch,
 * lets read() feed it articles from an ImportSplitter, flushes it and reports. Outcome, batch and
 * splitter belong to one job; the batch factory, the log, the counters and the stop flag are
 * shared by all. Once stop() has set that flag it stays set, so later calls of start() are
 * refused.
 */
#include "spoold/intake/importjobs.h"

#include "spoold/intake/importsplitter.h"
#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/store/spoolstore.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::intake {

namespace {

// The summary names this many reasons at most; a log line stays a line.
constexpr int kReasonsInSummary = 4;

using End = ImportJobs::Outcome::End;

// How a job ended: the log's "end" field, and the words of its summary.
struct Ending
{
    const char *word;
    // Continues the words "import of <name> ", so it has to read on from there.
    QByteArray sentence;
};

Ending endingOf(const ImportJobs::Outcome &outcome)
{
    switch (outcome.end) {
    case End::Done:
        return {"done", "done"};
    case End::Error:
        return {"error", "ended by an error (" + outcome.error + ')'};
    case End::UnknownError:
        return {"unknown-error", "ended by an unknown error"};
    case End::GivenUp:
        return {"given-up", "given up, since nothing arrived for " +
                                QByteArray::number(outcome.idleSeconds) + " s"};
    case End::SizeLimit:
        // kMaxImportBytes is 64 << 30, so shifting it back by 30 gives 64 for the text.
        return {"size-limit", "stopped after " +
                                  QByteArray::number(ImportSplitter::kMaxImportBytes >> 30) +
                                  " GiB, the most one import reads"};
    case End::TimeLimit:
        return {"time-limit", "stopped after " +
                                  QByteArray::number(ImportSplitter::kMaxImportDuration.count()) +
                                  " hours, the longest one import runs"};
    case End::Stopped:
        return {"stopped", "stopped before the end"};
    case End::Malformed:
        return {"malformed", "stopped at a malformed batch record"};
    }
    return {"", ""};
}

} // namespace

QByteArray ImportJobs::Outcome::reasonList() const
{
    QByteArrayList why;
    // QMap iterates in key order, so the reasons named are the first four by text, not the four
    // most frequent. Five reasons give four entries and then "...".
    for (auto it = reasons.cbegin(); it != reasons.cend() && why.size() < kReasonsInSummary; ++it)
        why << QByteArray::number(it.value()) + ' ' + it.key().toUtf8();
    if (reasons.size() > kReasonsInSummary)
        why << "...";
    return why.join("; ");
}

QByteArray ImportJobs::Outcome::summary(const QByteArray &name) const
{
    // For example "import of a.mbox done: 5 accepted, 2 refused (2 over the size limit)".
    QByteArray line = "import of " + name + ' ' + endingOf(*this).sentence + ": " +
                      QByteArray::number(accepted) + " accepted, " + QByteArray::number(refused) +
                      " refused";
    if (!reasons.isEmpty())
        line += " (" + reasonList() + ')';
    return line;
}

QList<log::LogField> ImportJobs::Outcome::logFields(const QByteArray &name) const
{
    QList<log::LogField> fields{{"name", name},
                                {"end", endingOf(*this).word},
                                {"accepted", accepted},
                                {"refused", refused}};
    if (!reasons.isEmpty())
        fields.emplaceBack("reasons", reasonList());
    // Adds the one field that explains this ending, if it has one. The names are those listed for
    // JobsEnded in logunits.cpp, so a field added here belongs there too.
    if (end == End::Error)
        fields.emplaceBack("error", error);
    else if (end == End::GivenUp)
        fields.emplaceBack("idle-seconds", idleSeconds);
    else if (end == End::SizeLimit)
        fields.emplaceBack("limit-bytes", ImportSplitter::kMaxImportBytes);
    else if (end == End::TimeLimit)
        fields.emplaceBack(
            "limit-seconds",
            qint64(std::chrono::seconds(ImportSplitter::kMaxImportDuration).count()));
    fields.emplaceBack("msg", summary(name));
    return fields;
}

// The importer is captured by reference and has to outlive the jobs. m_newBatch is called on the
// worker threads, by several at once if there is more than one worker.
ImportJobs::ImportJobs(ArticleIntake &importer, log::ServerLog &log, int workers,
                       std::chrono::milliseconds idleTimeout)
    : m_newBatch([&importer] { return importer.batch("import job", false); }), m_log(log),
      m_idleTimeout(idleTimeout)
{
    m_pool.setMaxThreadCount(workers);
}

ImportJobs::ImportJobs(Import import, log::ServerLog &log, int workers,
                       std::chrono::milliseconds idleTimeout)
    : m_newBatch([import = std::move(import)] { return ArticleIntake::immediateBatch(import); }),
      m_log(log), m_idleTimeout(idleTimeout)
{
    m_pool.setMaxThreadCount(workers);
}

ImportJobs::~ImportJobs()
{
    // The pool is declared before the counters and the stop flag, so those are destroyed first; a
    // job still running then would use dead members. Hence the wait here.
    stop();
}

void ImportJobs::stop()
{
    // The flag goes first, or the wait would last until the imports reach their own end. Jobs
    // still queued do run, but their first attempt to read sees the flag and they end as Stopped,
    // with the usual report. A second call, as from the destructor, finds nothing left to wait
    // for.
    m_stop = true;
    m_pool.waitForDone();
}

bool ImportJobs::start(int fd, const QByteArray &name, QString *error, Finished finished)
{
    struct stat st;
    // Gives the access mode: a descriptor opened for writing only passes fstat() but could not be
    // read.
    const int mode = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || mode < 0 || (mode & O_ACCMODE) == O_WRONLY) {
        *error = QStringLiteral("the file cannot be read");
    } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
        // A device (/dev/zero, /dev/urandom) or a socket never ends: it would
        // hold a worker at full speed for ever. A pipe ends with its writer
        // and is given up when nothing arrives.
        *error = QStringLiteral("not a regular file or a pipe");
    } else if (m_stop.load()) {
        *error = QStringLiteral("the server is shutting down");
    } else if (m_pending.load() >= kMaxPendingJobs) {
        *error = QStringLiteral("too many import jobs are waiting");
    } else {
        // Counted before the pool gets the job, so that isIdle() is false from here until the job
        // has ended. Running jobs count too: with two workers busy, 62 more can wait under the
        // limit of 64.
        ++m_pending;
        // Written before the job can start, so that "queued" comes before "ended" in the log.
        m_log.write(log::LogEvent::JobsQueued, {{"name", name}});
        m_pool.start([this, fd, name, finished = std::move(finished)] { run(fd, name, finished); });
        return true;
    }
    ::close(fd);
    // The descriptor is closed on refusal as well, so the caller must not close it again.
    return false;
}

void ImportJobs::run(int fd, const QByteArray &name, const Finished &finished)
{
    // Declared before both guards, since the report reads it when the function is left.
    Outcome outcome;
    const auto report = qScopeGuard([&] {
        ::close(fd);
        m_log.write(log::LogEvent::JobsEnded, outcome.logFields(name));
        qCInfo(lcJobs) << "import job ended:" << name << outcome.accepted << "accepted,"
                       << outcome.refused << "refused";
        if (finished)
            finished(outcome);
    });
    ++m_running;
    // Whatever happens to the job, the server must not stay busy for ever.
    // Released before the report above (guards end in reverse order): a client
    // told that its import is done then finds the server idle.
    const auto release = qScopeGuard([this] {
        --m_running;
        --m_pending;
    });
    qCInfo(lcJobs) << "import job started:" << name;
    try {
        // Made inside the try, so that a failure to make it is reported like any other. The batch
        // is also destroyed before the guards run.
        const std::unique_ptr<ArticleIntake::Batch> batch = m_newBatch();
        read(fd, *batch, outcome);
        // What was read before the input ended or was stopped is complete.
        batch->flush();
    } catch (const std::exception &e) {
        // Replaces the ending read() had set, for example when the final flush throws. The counts
        // reached by then are kept.
        outcome.end = Outcome::End::Error;
        outcome.error = e.what();
    } catch (...) {
        outcome.end = Outcome::End::UnknownError;
    }
}

void ImportJobs::read(int fd, ArticleIntake::Batch &batch, Outcome &outcome)
{
    ImportSplitter stream(fd, m_stop, store::SpoolStore::kMaxArticleSize, m_idleTimeout);
    // Articles read so far do not wait for an input that pauses.
    stream.setOnIdle([&batch] { batch.flush(); });
    // May be called as late as the flush in run(). The outcome it refers to lives there and
    // outlasts the batch.
    const auto count = [&outcome](const ArticleIntake::Result &result) {
        if (result.accepted) {
            ++outcome.accepted;
        } else {
            ++outcome.refused;
            ++outcome.reasons[result.reason];
        }
    };
    QByteArray article;
    for (;;) {
        switch (stream.next(&article)) {
        case ImportSplitter::Status::Article:
            batch.add(article, count);
            break;
        case ImportSplitter::Status::Oversize:
            // Such an article never reaches the batch, so it is counted here.
            ++outcome.refused;
            ++outcome.reasons[QStringLiteral("over the size limit")];
            break;
        case ImportSplitter::Status::End:
            // `end` keeps its initial value, Done.
            return;
        case ImportSplitter::Status::Stopped:
            // The splitter sets at most one of these three flags. With none set, the cause was
            // stop() or a failed read, and both are reported as Stopped.
            if (stream.overLimit()) {
                outcome.end = Outcome::End::SizeLimit;
            } else if (stream.outOfTime()) {
                outcome.end = Outcome::End::TimeLimit;
            } else if (stream.timedOut()) {
                outcome.end = Outcome::End::GivenUp;
                outcome.idleSeconds = qint64(m_idleTimeout.count() / 1000);
            } else {
                outcome.end = Outcome::End::Stopped;
            }
            return;
        case ImportSplitter::Status::Malformed:
            outcome.end = Outcome::End::Malformed;
            return;
        }
    }
}

} // namespace spoold::intake
