#include "spoold/intake/importjobs.h"
#include "spoold/log/serverlog.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooltestutil.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <unistd.h>

using namespace spoold;
using namespace spoold::intake;

namespace {

// A pipe holding `input`, its writer closed: what the job reads.
int inputPipe(const QByteArray &input)
{
    // The whole input is written before anything reads, so it has to fit into the pipe's buffer,
    // or write() would block for ever. Closing the write end is what lets the reader see the end
    // of the input.
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(::write(fds[1], input.constData(), size_t(input.size())), input.size());
    ::close(fds[1]);
    return fds[0];
}

// Polls for about ten seconds at most, 1000 times 10 ms, and returns the final state, so a job
// that hangs fails the test instead of blocking it. The outcome callback alone does not tell that
// the worker has finished.
bool waitUntilIdle(const ImportJobs &jobs)
{
    for (int i = 0; i < 1000 && !jobs.isIdle(); ++i)
        QThread::msleep(10);
    return jobs.isIdle();
}

class ImportJobsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("logs"))); }

    // Every line of the log, as events.
    QList<ServerLogEvent> logged() const { return serverLogEvents(m_dir.path()); }

    QTemporaryDir m_dir;
    spoold::log::ServerLog m_log{QFile::encodeName(m_dir.path()) + "/logs"};
};

TEST_F(ImportJobsTest, AJobThatThrowsStillEndsAndLeavesTheServerIdle)
{
    ImportJobs jobs(
        [](const QByteArray &) -> ArticleIntake::Result {
            throw std::runtime_error("disk on fire");
        },
        m_log, 2, std::chrono::seconds(30));
    // get() blocks until the callback has run. set_value() throws when called twice, so the job
    // has to report its outcome exactly once, even after an exception.
    std::promise<ImportJobs::Outcome> ended;
    QString error;
    ASSERT_TRUE(jobs.start(inputPipe(spooltest::rnews("Newsgroups: a\n\nx\n")), "batch", &error,
                           [&](const ImportJobs::Outcome &outcome) { ended.set_value(outcome); }));
    const ImportJobs::Outcome outcome = ended.get_future().get();
    EXPECT_FALSE(outcome.complete());
    EXPECT_TRUE(waitUntilIdle(jobs));
    EXPECT_EQ(jobs.runningWorkers(), 0);
    const QList<ServerLogEvent> summaries = serverLogEvents(m_dir.path(), "jobs", "ended");
    ASSERT_EQ(summaries.size(), 1) << linesOf(logged());
    EXPECT_EQ(summaries[0].field("name"), "batch");
    EXPECT_EQ(summaries[0].field("end"), "error");
    EXPECT_EQ(summaries[0].field("error"), "disk on fire");
    EXPECT_EQ(summaries[0].field("accepted"), "0");
}

// One line per job, whatever number of articles it refused: with a full
// disk, a line per refusal would not reach the log, and neither would the
// outcome.
TEST_F(ImportJobsTest, RefusalsAreCountedIntoOneSummaryLine)
{
    int calls = 0;
    ImportJobs jobs(
        [&](const QByteArray &article) {
            ArticleIntake::Result result;
            // Accepts the third and sixth call. Articles 1 to 4 say "full" and 5 and 6 say "none",
            // so 1, 2 and 4 are refused for space and 5 for its group: 2 accepted, 4 refused.
            result.accepted = ++calls % 3 == 0;
            if (!result.accepted)
                result.reason = article.contains("full") ? QStringLiteral("no space left")
                                                         : QStringLiteral("no group");
            return result;
        },
        m_log, 1, std::chrono::seconds(30));
    QByteArray batch;
    for (int i = 0; i < 6; ++i)
        batch += spooltest::rnews(i < 4 ? "full\n" : "none\n");
    // This record announces 5000 bytes but only five follow. It counts neither as accepted nor as
    // refused, yet it leaves the job incomplete.
    batch += "#! rnews 5000\nshort";
    std::promise<ImportJobs::Outcome> ended;
    QString error;
    ASSERT_TRUE(jobs.start(inputPipe(batch), "batch", &error,
                           [&](const ImportJobs::Outcome &outcome) { ended.set_value(outcome); }));
    const ImportJobs::Outcome outcome = ended.get_future().get();
    EXPECT_EQ(outcome.accepted, 2);
    EXPECT_EQ(outcome.refused, 4);
    EXPECT_FALSE(outcome.complete());
    // "no group" is listed first although "no space left" occurred earlier and more often, so the
    // order follows neither arrival nor falling count.
    EXPECT_EQ(outcome.summary("batch"), "import of batch stopped at a malformed batch record: 2 "
                                        "accepted, 4 refused (1 no group; 3 no space left)");
    EXPECT_TRUE(waitUntilIdle(jobs));
    const QList<ServerLogEvent> events = logged();
    ASSERT_EQ(events.size(), 2) << linesOf(events); // queued, and the summary
    EXPECT_EQ(events[0].unit + ' ' + events[0].event, "jobs queued");
    EXPECT_EQ(events[1].unit + ' ' + events[1].event, "jobs ended");
    EXPECT_EQ(events[1].field("reasons"), "1 no group; 3 no space left");
}

// Devices never end: /dev/zero would hold a worker at full speed for ever.
TEST_F(ImportJobsTest, DevicesAreRefused)
{
    ImportJobs jobs([](const QByteArray &) { return ArticleIntake::Result{}; }, m_log, 1,
                    std::chrono::seconds(30));
    // /dev/null would end at once, yet it is refused like the endless ones: what counts is the
    // kind of file, not what reading it gives.
    for (const char *device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
        const int fd = ::open(device, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << device;
        QString error;
        EXPECT_FALSE(jobs.start(fd, device, &error, {})) << device;
        EXPECT_EQ(error, QStringLiteral("not a regular file or a pipe"));
    }
    EXPECT_EQ(jobs.runningWorkers(), 0);
}

} // namespace
