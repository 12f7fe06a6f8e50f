/*
 * Feeds byte streams to an ImportSplitter through a file descriptor and checks which statuses and
 * articles come out. The table cases go through split(), which writes the input on a second thread
 * and calls next() until a status ends the stream. The other tests build the splitter themselves,
 * so that a read ends by the size limit, the time limit, the idle timeout or the stop flag. Those
 * four ends share the status Stopped, and overLimit(), outOfTime() and timedOut() tell some of
 * them apart.
 */
#include "spoold/intake/importsplitter.h"
#include "tests/support/spooltestutil.h"

#include <QByteArrayList>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace spoold;
using namespace spoold::intake;
using Status = ImportSplitter::Status;

namespace {

struct Outcome
{
    QList<Status> statuses;
    QByteArrayList articles;
};

// Runs `input` through an ImportSplitter fed by a pipe from another thread.
Outcome split(const QByteArray &input, qint64 limit = 1000)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // A pipe holds only a limited amount, so a large input would block write() until somebody
    // reads; hence the second thread. Closing the write end gives the splitter its end of input,
    // without which next() would go on waiting.
    std::thread writer([&] {
        [[maybe_unused]] ssize_t n = ::write(fds[1], input.constData(), size_t(input.size()));
        ::close(fds[1]);
    });
    std::atomic_bool stop{false};
    ImportSplitter stream(fds[0], stop, limit);
    Outcome outcome;
    for (;;) {
        QByteArray article;
        const Status status = stream.next(&article);
        outcome.statuses << status;
        if (status == Status::Article)
            outcome.articles << article;
        // Oversize does not end the stream: the splitter skips that article and goes on, as in
        // batch_oversize, which gives Oversize, Article, End.
        if (status != Status::Article && status != Status::Oversize)
            break;
    }
    // The thread uses `fds` and `input` by reference, so it must have ended before this function
    // returns.
    writer.join();
    ::close(fds[0]);
    return outcome;
}

// An input that never ends stops at the import's size limit.
TEST(ImportSplitterLimits, ReadingStopsAtTheSizeOfAnImport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("endless"));
    ASSERT_TRUE(spooltest::writeFile(path, QByteArray(200 * 1024, 'x')));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic_bool stop{false};
    // The file's 200 KiB exceed the 64 KiB allowed for the import but not the 1 MiB allowed for
    // one article, so the read cannot end as Oversize.
    ImportSplitter stream(fd, stop, 1 << 20, std::chrono::seconds(30), 64 * 1024);
    QByteArray article;
    EXPECT_EQ(stream.next(&article), Status::Stopped);
    EXPECT_TRUE(stream.overLimit());
    EXPECT_FALSE(stream.timedOut());
    ::close(fd);
}

TEST(ImportSplitterLimits, ReadingStopsAtTheTimeOfAnImport)
{
    // A writer that trickles a byte now and then never falls silent for the
    // idle timeout: only the time limit ends the read.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::atomic_bool done{false};
    std::thread trickle([&] {
        while (!done) {
            [[maybe_unused]] const ssize_t n = ::write(fds[1], "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::atomic_bool stop{false};
    // With a byte about every 20 ms the idle timeout of 30 seconds cannot run out. The last
    // argument, 300 ms for the whole read, is what does.
    ImportSplitter stream(fds[0], stop, 1 << 20, std::chrono::seconds(30),
                          ImportSplitter::kMaxImportBytes, std::chrono::milliseconds(300));
    QByteArray article;
    EXPECT_EQ(stream.next(&article), Status::Stopped);
    EXPECT_TRUE(stream.outOfTime());
    EXPECT_FALSE(stream.timedOut());
    // The trickling thread is ended before the pipe is closed, so it cannot write to a closed or
    // reused descriptor.
    done = true;
    trickle.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

struct StreamCase
{
    const char *what;
    QByteArray input;
    QList<Status> statuses;
    QByteArrayList articles;
};

class ImportSplitterTest : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(ImportSplitterTest, SplitsIntoCrLfArticles)
{
    const Outcome outcome = split(GetParam().input);
    EXPECT_EQ(outcome.statuses, GetParam().statuses);
    EXPECT_EQ(outcome.articles, GetParam().articles);
}

// Longer than the 1000 bytes that split() allows by default.
const QByteArray kOversize(1200, 'x');

// A batch record counts its bytes as sent: "A: 1\n\nbody" is 10, and grows to 12 once each LF has
// become CRLF. In an mbox the empty line before the next "From " line belongs to the separator,
// not to the article, and a quoted ">From" loses one ">".
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportSplitterTest,
    ::testing::Values(
        StreamCase{"batch",
                   "#! rnews 10\nA: 1\n\nbody#! rnews 6\nB: 2\n\n",
                   {Status::Article, Status::Article, Status::End},
                   {"A: 1\r\n\r\nbody", "B: 2\r\n\r\n"}},
        StreamCase{"batch_oversize",
                   "#! rnews 1200\n" + kOversize + "#! rnews 4\nC\n\nx",
                   {Status::Oversize, Status::Article, Status::End},
                   {"C\r\n\r\nx"}},
        StreamCase{"batch_truncated", "#! rnews 50\nA: 1\n\nshort", {Status::Malformed}, {}},
        StreamCase{"batch_bad_record",
                   "#! rnews 3\nA\n\ngarbage\n",
                   {Status::Article, Status::Malformed},
                   {"A\r\n\r\n"}},
        StreamCase{"mbox",
                   "From a@b Mon Jan  1 00:00:00 2024\nA: 1\n\n>From quoted\n>>From twice\n\n"
                   "From c@d Tue Jan  2 00:00:00 2024\nB: 2\n\nlast\n",
                   {Status::Article, Status::Article, Status::End},
                   {"A: 1\r\n\r\nFrom quoted\r\n>From twice\r\n", "B: 2\r\n\r\nlast\r\n"}},
        StreamCase{"mbox_oversize",
                   "From x\n" + kOversize + "\n\nFrom y\nC\n\n",
                   {Status::Oversize, Status::Article, Status::End},
                   {"C\r\n"}},
        StreamCase{"single",
                   "Newsgroups: a\n\nbody\r\nkept\n",
                   {Status::Article, Status::End},
                   {"Newsgroups: a\r\n\r\nbody\r\nkept\r\n"}},
        StreamCase{"single_oversize", kOversize, {Status::Oversize, Status::End}, {}},
        StreamCase{"empty", "", {Status::End}, {}}),
    [](const ::testing::TestParamInfo<StreamCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// The writer stays silent with the pipe open: only the stop flag or the idle
// timeout ends the read, and the unfinished article is dropped.
class SilentWriterTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(SilentWriterTest, EndsTheReadAndDropsTheUnfinishedArticle)
{
    const bool byTimeout = GetParam();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The first record is complete with its 4 bytes. The second announces 100 and brings 11, so
    // next() has to wait for the rest. The whole input fits into the pipe, so no writer thread is
    // needed.
    const QByteArray input = "#! rnews 4\nA\n\n\n#! rnews 100\nhalf an art";
    ASSERT_EQ(::write(fds[1], input.constData(), size_t(input.size())), input.size());
    std::atomic_bool stop{false};
    ImportSplitter stream(fds[0], stop, 1000,
                          byTimeout ? std::chrono::milliseconds(300) : std::chrono::hours(1));
    QByteArray article;
    EXPECT_EQ(stream.next(&article), Status::Article);
    // With the idle timeout under test this stores false and changes nothing; otherwise it ends a
    // read that would wait for an hour.
    std::thread stopper([&] { stop = !byTimeout; });
    EXPECT_EQ(stream.next(&article), Status::Stopped);
    // `article` still held the first article before the call, so next() must have cleared it.
    EXPECT_TRUE(article.isEmpty());
    EXPECT_EQ(stream.timedOut(), byTimeout);
    stopper.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Endings, SilentWriterTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &paramInfo) {
                             return std::string(paramInfo.param ? "idle_timeout" : "stop_flag");
                         });

} // namespace
