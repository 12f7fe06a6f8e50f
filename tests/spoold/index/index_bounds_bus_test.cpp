// A real corvane-spoold against what costs the index most: search patterns
// of megabytes, and random articles of 8 MiB. Each search still sends
// every article a full walk would, and the server ends soon after SIGTERM
// whatever it is doing; the bound of 20 s is far beyond what it needs and
// far below what such work took before it was bounded.

#include "connection/corvaneobject.h"
#include "connection/streamreader.h"
#include "samples/binaryarticles.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using spooltest::eventually;

constexpr int kArticles = 400;

class IndexBounds : public spooltest::SpoolBusTest
{
protected:
    void SetUp() override
    {
        SpoolBusTest::SetUp();
        for (int n = 1; n <= kArticles; ++n) {
            const QByteArray text = "Subject: article " + QByteArray::number(n) +
                                    "\r\n\r\nabc abc abcabc " + (n == 7 ? "needleword" : "words") +
                                    "\r\n";
            ASSERT_TRUE(writeFile(articlePath("alt.test", n), text));
        }
    }

    QString articlePath(const char *group, int n) const
    {
        return basePath("groups/") + QLatin1String(group) + QLatin1Char('/') + QString::number(n);
    }

    bool indexed() const
    {
        return eventually(
            [this] { return !serverLogEvents(base(), "index", "current").isEmpty(); });
    }

    // The records of a search of alt.test 1..kArticles for `pattern`, and
    // how many of them hold `marker`.
    struct Sent
    {
        int records = 0;
        int withMarker = 0;
        int64_t passedOver = 0;
    };
    Sent search(const QByteArray &pattern, const QByteArray &marker)
    {
        Sent sent;
        const int32_t handle = openGroup("alt.test");
        const auto stream = connection::openRecords(
            *m_object, connection::searchStream(handle, 1, kArticles, pattern,
                                                streamformat::Scope::HeaderAndBody));
        EXPECT_TRUE(stream);
        if (!stream)
            return sent;
        connection::ArticleRecord record;
        while (stream->next(record)) {
            ++sent.records;
            sent.withMarker += record.text.contains(marker) ? 1 : 0;
        }
        sent.passedOver = stream->passedOver();
        call("NewsGrpClose", handle);
        return sent;
    }

    // Sends SIGTERM and answers whether the server ended within the bound.
    bool endsSoonAfterSigterm()
    {
        m_server->terminate();
        return m_server->waitForExit();
    }
};

// Patterns of 1 MB and 10 MB ("abc." repeated) require nothing of the
// index: every article is sent, as by a full walk, and the stream is done in
// moments instead of minutes.
TEST_F(IndexBounds, HugePatternsAreAWalkOfEveryArticle)
{
    startServer();
    ASSERT_TRUE(indexed());
    const Sent narrowed = search("needleword", "needleword");
    EXPECT_EQ(narrowed.withMarker, 1);
    EXPECT_GT(narrowed.passedOver, 0);
    for (const qsizetype units : {qsizetype(250'000), qsizetype(2'500'000)}) {
        const QByteArray pattern = QByteArray("abc.").repeated(units);
        QElapsedTimer clock;
        clock.start();
        const Sent sent = search(pattern, "needleword");
        EXPECT_EQ(sent.records, kArticles) << pattern.size();
        EXPECT_EQ(sent.withMarker, 1) << pattern.size();
        EXPECT_LT(clock.elapsed(), 20000) << pattern.size();
    }
}

// SIGTERM while a search with a pattern of 10 MB has just started.
TEST_F(IndexBounds, SigtermEndsTheServerDuringAHugePatternsSearch)
{
    startServer();
    ASSERT_TRUE(indexed());
    const int32_t handle = openGroup("alt.test");
    const auto stream = connection::openRecords(
        *m_object,
        connection::searchStream(handle, 1, kArticles, QByteArray("abc.").repeated(2'500'000),
                                 streamformat::Scope::HeaderAndBody));
    ASSERT_TRUE(stream);
    EXPECT_TRUE(endsSoonAfterSigterm());
}

// Random articles of 8 MiB while the index is built: SIGTERM ends the
// server at once; after a restart the index is current, and a search still
// finds the marker inside one of them.
TEST_F(IndexBounds, SigtermEndsTheServerWhileItIndexesRandomArticles)
{
    for (int n = 1; n <= 12; ++n) {
        ASSERT_TRUE(writeFile(articlePath("alt.test", 100 + n),
                              samples::randomBinaryArticle(quint64(n), 8 * 1024 * 1024,
                                                           n == 6 ? "needleword" : QByteArray())));
    }
    startServer();
    EXPECT_TRUE(endsSoonAfterSigterm());
    SpoolBusTest::TearDown(); // until the name is free again
    startServer();
    ASSERT_TRUE(indexed());
    const int32_t handle = openGroup("alt.test");
    const auto stream = connection::openRecords(
        *m_object, connection::searchStream(handle, 1, kArticles, "needleword",
                                            streamformat::Scope::HeaderAndBody));
    ASSERT_TRUE(stream);
    connection::ArticleRecord record;
    std::vector<int32_t> found;
    while (stream->next(record)) {
        if (record.text.contains("needleword"))
            found.push_back(record.artNo);
    }
    EXPECT_EQ(found, (std::vector<int32_t>{7, 106}));
}

} // namespace
