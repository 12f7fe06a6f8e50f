// The article stream of corvane-spoold (NewsArtStream), read through the
// project's client: the same texts as NewsArtText, and a server that neither
// stalls nor dies when the reader stops, lags or the handle closes.

#include "tests/spoold/spooltestutil.h"
#include "tests/support/spooldfixture.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <csignal>
#include <unistd.h>

using namespace spooltest;
using platform::AutomationError;
using platform::Variant;

namespace {

const QByteArray kGroup = "de.test";
// Over what the server keeps on disk: 8 MiB of client text and room for its
// own info header.
constexpr qint64 kOverLimit = 8 * 1024 * 1024 + 1024 + 1;
constexpr int kLongStream = 400;
constexpr int kLongArticle = 8192;

// One number as NewsArtText answers it, or the message of its error.
struct Answer
{
    QByteArray text;
    QString error;
    bool operator==(const Answer &other) const
    {
        return text == other.text && error == other.error;
    }
};

std::ostream &operator<<(std::ostream &out, const Answer &a)
{
    return out << (a.error.isEmpty() ? "text of " + std::to_string(a.text.size()) + " bytes"
                                     : "error " + a.error.toStdString());
}

QByteArray articleOf(int n, int size)
{
    QByteArray text = "Subject: article " + QByteArray::number(n) + "\r\n\r\n";
    while (text.size() < size)
        text += "line of article " + QByteArray::number(n) + "\r\n";
    return text;
}

class StreamTest : public SpoolBusTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SpoolBusTest::SetUp();
        if (!HasFatalFailure())
            startServer(GetParam());
    }

    QString articlePath(int n) const
    {
        return base() + QStringLiteral("/groups/") + QLatin1String(kGroup) + QLatin1Char('/') +
               QString::number(n);
    }

    // Writes `count` articles of `size` bytes from number 1 on.
    void writeArticles(int count, int size)
    {
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, size)));
    }

    std::unique_ptr<platform::ArticleStream> open(int32_t handle, int32_t first, int32_t last)
    {
        auto stream = m_object->openArticleStream(handle, first, last);
        EXPECT_TRUE(stream) << "the server offers no article stream";
        return stream;
    }

    Answer byCall(int32_t handle, int32_t n)
    {
        try {
            return {call("NewsArtText", handle, n).toString(), {}};
        } catch (const AutomationError &e) {
            return {{}, e.message()};
        }
    }

    // Reads the next record; false at the end of the stream.
    static bool byStream(platform::ArticleStream &stream, int32_t &n, Answer &answer)
    {
        try {
            answer = {};
            return stream.next(n, answer.text);
        } catch (const AutomationError &e) {
            answer = {{}, e.message()};
            return true;
        }
    }

    bool serverAnswers() { return call("ControlIsIdle").toBool(); }

    // Starts a stream of far more than the sockets hold, reads one record,
    // lets `cut` happen and reads on until the stream ends. Answers the last
    // record read, with `n` its number.
    Answer readAcross(const std::function<void(int32_t handle)> &cut, int32_t &n)
    {
        writeArticles(kLongStream, kLongArticle);
        const int32_t handle = openGroup(kGroup);
        const auto stream = open(handle, 1, kLongStream);
        Answer answer;
        if (!stream || !byStream(*stream, n, answer))
            return answer;
        cut(handle);
        while (byStream(*stream, n, answer) && answer.error.isEmpty())
            EXPECT_EQ(answer.text, articleOf(n, kLongArticle));
        return answer;
    }
};

TEST_P(StreamTest, GivesWhatNewsArtTextGivesForEveryNumber)
{
    // Every byte value, gaps, an empty file, articles larger than the records
    // are batched in, and some over the size limit, spread over a range long
    // enough to be read in chunks by two threads.
    for (int n = 150; n <= 190; ++n)
        ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, 1000 + n)));
    for (const int n : {3, 70, 130})
        ASSERT_TRUE(writeFile(articlePath(n), "Subject: bytes\r\n\r\n" + allBytes()));
    ASSERT_TRUE(writeFile(articlePath(4), QByteArray(1, '\0')));
    ASSERT_TRUE(writeFile(articlePath(5), {}));
    for (const int n : {8, 40, 100})
        ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, 300 * 1024)));
    for (const int n : {9, 41, 101})
        ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, 1000)));
    for (const int n : {10, 45}) {
        ASSERT_TRUE(writeFile(articlePath(n), {}));
        ASSERT_TRUE(QFile::resize(articlePath(n), kOverLimit));
    }
    ASSERT_TRUE(writeFile(articlePath(11), "Subject: after\r\n\r\nthe last\r\n"));

    const int32_t handle = openGroup(kGroup);
    ASSERT_GT(handle, 0);
    const auto stream = open(handle, 1, 200);
    ASSERT_TRUE(stream);
    int32_t n = 0;
    Answer answer;
    for (int32_t expected = 1; expected <= 200; ++expected) {
        ASSERT_TRUE(byStream(*stream, n, answer)) << "ended before " << expected;
        EXPECT_EQ(n, expected);
        EXPECT_EQ(answer, byCall(handle, expected)) << "article " << expected;
    }
    EXPECT_FALSE(byStream(*stream, n, answer));
    EXPECT_TRUE(byCall(handle, 45).error.startsWith(QStringLiteral("Corvane.App.Error.TooLarge:")));
}

TEST_P(StreamTest, RefusesAHandleThatIsNotOpen)
{
    std::unique_ptr<platform::ArticleStream> stream;
    try {
        stream = m_object->openArticleStream(4711, 1, 2);
        FAIL() << "no error";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.message(), byCall(4711, 1).error);
    }
}

TEST_P(StreamTest, ReaderThatStopsHalfWayLeavesTheServerServing)
{
    writeArticles(50, 4096);
    const int32_t handle = openGroup(kGroup);
    ASSERT_GT(handle, 0);
    // More streams than the server runs at once, each dropped after a record,
    // with far more left to write than the socket holds: each writer must end
    // when its reader goes, or the server would refuse the later ones.
    for (int i = 0; i < 100; ++i) {
        std::unique_ptr<platform::ArticleStream> stream;
        ASSERT_TRUE(eventually([&] {
            try {
                stream = m_object->openArticleStream(handle, 1, 2000000);
                return true;
            } catch (const AutomationError &) {
                return false;
            }
        })) << "stream "
            << i;
        int32_t n = 0;
        QByteArray text;
        ASSERT_TRUE(stream->next(n, text));
        EXPECT_EQ(text, articleOf(1, 4096));
    }
    EXPECT_TRUE(serverAnswers());
}

TEST_P(StreamTest, ClosingTheHandleEndsTheStream)
{
    int32_t n = 0;
    // The writer waits for a reader that does not read; the bus goes on.
    const Answer last = readAcross(
        [this](int32_t handle) { EXPECT_TRUE(call("NewsGrpClose", handle).toBool()); }, n);
    EXPECT_TRUE(last.error.contains(QStringLiteral("broke off"))) << last;
    EXPECT_LT(n, kLongStream);
}

TEST_P(StreamTest, ServerKilledHalfWayGivesAnError)
{
    int32_t n = 0;
    const Answer last = readAcross(
        [this](int32_t) {
            ::kill(pid_t(m_server->pid()), SIGKILL);
            ASSERT_TRUE(m_server->waitForExit());
        },
        n);
    EXPECT_TRUE(last.error.startsWith(
        QStringLiteral("org.freedesktop.DBus.Error.NoReply: The article stream broke off at")))
        << last;
    EXPECT_LT(n, kLongStream);
}

INSTANTIATE_TEST_SUITE_P(Spoold, StreamTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Peer" : "Bus"; });

} // namespace
