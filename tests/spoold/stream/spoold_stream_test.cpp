// The article stream of corvane-spoold (NewsArtStream, NewsArtStreamPart),
// read through the project's client: the same texts as NewsArtText, headers
// and sizes that are those of the texts, and a server that neither stalls
// nor dies when the reader stops, lags or the handle closes.

#include "connection/streamreader.h"
#include "streamformat/articlestream.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/spooltestutil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace spooltest;
using connection::ArticleRecord;
using connection::RecordReader;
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

    std::unique_ptr<RecordReader> open(int32_t handle, int32_t first, int32_t last)
    {
        auto stream =
            connection::openRecords(*m_object, connection::textStream(handle, first, last));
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
    static bool byStream(RecordReader &stream, int32_t &n, Answer &answer)
    {
        ArticleRecord record;
        try {
            answer = {};
            const bool more = stream.next(record);
            n = record.artNo;
            answer.text = record.text;
            return more;
        } catch (const AutomationError &e) {
            // The error of the number's record: the stream goes on after it.
            n = record.artNo;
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
    // A named pipe is no article, and opening it must not wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(articlePath(6)).constData(), 0600), 0);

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
    EXPECT_EQ(byCall(handle, 6), Answer{});
}

// With any number of readers per stream the records are those of the calls,
// in order: a long range of texts of many sizes, with gaps, read by one
// thread, by three and by sixteen.
TEST_P(StreamTest, EveryNumberOfReadersGivesWhatNewsArtTextGives)
{
    for (int n = 1; n <= kLongStream; ++n) {
        if (n % 5 == 0)
            continue;
        ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, 100 + (n * 997) % 20000)));
    }
    for (const int readers : {1, 3, 16}) {
        stopServer();
        startServerWith({QStringLiteral("--base"), base(), QStringLiteral("--readers"),
                         QString::number(readers)},
                        GetParam());
        const int32_t handle = openGroup(kGroup);
        ASSERT_GT(handle, 0);
        const auto stream = open(handle, 1, kLongStream);
        ASSERT_TRUE(stream);
        int32_t n = 0;
        Answer answer;
        for (int32_t expected = 1; expected <= kLongStream; ++expected) {
            ASSERT_TRUE(byStream(*stream, n, answer)) << "ended before " << expected;
            ASSERT_EQ(n, expected);
            EXPECT_EQ(answer, byCall(handle, expected)) << readers << " readers, " << expected;
        }
        EXPECT_FALSE(byStream(*stream, n, answer));
    }
}

// What lies under a number of the group folder.
struct Entry
{
    enum Kind
    {
        Text,
        Nothing,
        OverTheLimit,
        Folder
    } kind;
    QByteArray text;
};

// The header and size streams against NewsArtText, number by number, twice
// over, so that both threads of a stream read each entry.
TEST_P(StreamTest, HeadersAndSizesAreThoseOfTheTexts)
{
    // An empty line that straddles two reads of the header.
    QByteArray straddling = "Subject: straddling\r\nX: ";
    straddling += QByteArray(4094 - straddling.size(), 'p') + "\r\n\r\nbody\r\n";
    const std::vector<Entry> entries = {
        {Entry::Text, "Subject: a\r\n\r\nbody\r\n\r\nmore\r\n"},
        {Entry::Nothing, {}},
        {Entry::Text, "no empty line\r\nSubject: not a header\r\n"},
        {Entry::Text, {}},
        {Entry::OverTheLimit, {}},
        {Entry::Text, "Subject: long\r\nX: " + QByteArray(9000, 'h') + "\r\n\r\nbody\r\n"},
        {Entry::Text, straddling},
        {Entry::Text, articleOf(8, 300 * 1024)},
        {Entry::Folder, {}},
    };
    constexpr int kSecondRound = 40;
    const int32_t last = kSecondRound + int32_t(entries.size());
    for (const int from : {0, kSecondRound}) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const QString path = articlePath(from + int(i) + 1);
            const Entry &entry = entries[i];
            bool made = true;
            if (entry.kind == Entry::Text || entry.kind == Entry::OverTheLimit)
                made = writeFile(path, entry.text);
            if (entry.kind == Entry::OverTheLimit)
                made = made && QFile::resize(path, kOverLimit);
            if (entry.kind == Entry::Folder)
                made = QDir().mkpath(path);
            ASSERT_TRUE(made) << qPrintable(path);
        }
    }

    const int32_t handle = openGroup(kGroup);
    ASSERT_GT(handle, 0);
    const auto headers = connection::openRecords(
        *m_object, connection::partStream(handle, 1, last, streamformat::HeaderPart));
    const auto sizes = connection::openRecords(
        *m_object, connection::partStream(handle, 1, last, streamformat::SizeOnly));
    ASSERT_TRUE(headers && sizes) << "the server offers no part streams";
    for (int32_t expected = 1; expected <= last; ++expected) {
        const Answer text = byCall(handle, expected);
        const size_t headerLength =
            streamformat::headerPartLength({text.text.constData(), size_t(text.text.size())});
        int32_t n = 0;
        Answer header;
        ASSERT_TRUE(byStream(*headers, n, header));
        EXPECT_EQ(n, expected);
        EXPECT_EQ(header, (Answer{text.text.left(qsizetype(headerLength)), text.error}))
            << "article " << expected;

        ArticleRecord size;
        size.length = -1;
        QString error;
        try {
            ASSERT_TRUE(sizes->next(size));
        } catch (const AutomationError &e) {
            error = e.message();
        }
        // An article over the limit has no text to give, but its size is
        // known, and statistics count it.
        const size_t entry = size_t((expected - 1) % kSecondRound);
        const bool overLimit = entry < entries.size() && entries[entry].kind == Entry::OverTheLimit;
        EXPECT_EQ(error, overLimit ? QString() : text.error) << "article " << expected;
        if (error.isEmpty() && entry < entries.size()) {
            EXPECT_EQ(size.length, overLimit ? kOverLimit : text.text.size())
                << "article " << expected;
            EXPECT_EQ(size.held, entries[entry].kind == Entry::Text || overLimit)
                << "article " << expected;
        }
    }
    EXPECT_TRUE(byCall(handle, 5).error.startsWith(QStringLiteral("Corvane.App.Error.TooLarge:")));
}

// A range of every number a group can have costs what its files cost: the
// long gaps come as numbers passed over, not as two billion empty records.
TEST_P(StreamTest, AHugeRangeWalksOnlyTheNumbersThatExist)
{
    const std::vector<int32_t> held = {1, 2, 3000, 5000000, 2147483000};
    for (const int32_t n : held)
        ASSERT_TRUE(writeFile(articlePath(n), articleOf(n, 100)));
    const int32_t handle = openGroup(kGroup);
    for (const auto &request :
         {connection::textStream(handle, 1, 2147483647),
          connection::partStream(handle, 1, 2147483647, streamformat::SizeOnly)}) {
        const auto stream = connection::openRecords(*m_object, request);
        ASSERT_TRUE(stream);
        std::vector<int32_t> seen;
        ArticleRecord record;
        int records = 0;
        while (records < 20000 && stream->next(record)) {
            ++records;
            if (record.held)
                seen.push_back(record.artNo);
        }
        EXPECT_LT(records, 20000) << "the stream walks every number";
        EXPECT_EQ(seen, held);
        EXPECT_EQ(stream->passedOver() + records, 2147483647);
    }
}

TEST_P(StreamTest, RefusesAnUnknownPart)
{
    const int32_t handle = openGroup(kGroup);
    try {
        connection::openRecords(*m_object,
                                connection::partStream(handle, 1, 2, streamformat::Part(3)));
        FAIL() << "no error";
    } catch (const AutomationError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Corvane.App.Error.InvalidArgs:")))
            << e.message().toStdString();
    }
}

TEST_P(StreamTest, RefusesAHandleThatIsNotOpen)
{
    std::unique_ptr<RecordReader> stream;
    try {
        stream = connection::openRecords(*m_object, connection::textStream(4711, 1, 2));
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
        std::unique_ptr<RecordReader> stream;
        ASSERT_TRUE(eventually([&] {
            try {
                stream =
                    connection::openRecords(*m_object, connection::textStream(handle, 1, 2000000));
                return true;
            } catch (const AutomationError &) {
                return false;
            }
        })) << "stream "
            << i;
        ArticleRecord record;
        ASSERT_TRUE(stream->next(record));
        EXPECT_EQ(record.text, articleOf(1, 4096));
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
                         [](const auto &paramInfo) { return paramInfo.param ? "Peer" : "Bus"; });

} // namespace
