// The read-only web server: its pages by GET, nothing else, loopback unless
// told otherwise.

#include "http/pageserver.h"
#include "tests/support/httpget.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

namespace {

// Asks `server`'s port from another thread while this one answers.
httptest::Reply ask(quint16 port, const QByteArray &method, const QByteArray &path)
{
    // The request waits for its reply while the server needs this thread's event loop to answer,
    // so it runs on a thread of its own. With a deferred launch wait_for() would never report
    // ready, and the loop below would not end.
    std::future<httptest::Reply> reply =
        std::async(std::launch::async, [=] { return httptest::request(port, method, path); });
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Also rethrows here anything the request threw on its thread.
    return reply.get();
}

// Starts a fresh server with one page for each test. Talk to it through ask(), which keeps its
// events running.
class PageServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.addPage(QStringLiteral("/metrics"), [this] {
            // Counts how often the page was built, so tests can tell a fresh answer from a stored
            // one and a refusal from a discarded answer.
            ++made;
            return http::Answer{"text/plain; version=0.0.4", "figure 1\n"};
        });
        QString error;
        const std::optional<quint16> listening = server.listen({}, &error);
        // A fatal failure in SetUp() keeps the test body from running against a server that does
        // not listen.
        ASSERT_TRUE(listening) << error.toStdString();
        port = *listening;
    }

    http::PageServer server;
    quint16 port = 0;
    int made = 0;
};

TEST_F(PageServerTest, AnswersGetOfItsPagesMadeAnewEachTime)
{
    for (int i = 1; i <= 2; ++i) {
        const httptest::Reply reply = ask(port, "GET", "/metrics");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; version=0.0.4");
        EXPECT_EQ(reply.body, "figure 1\n");
        // A cached page would leave the count at 1 on the second request.
        EXPECT_EQ(made, i);
    }
}

// A known page with another method gives 405 and names GET in Allow; an unknown path gives 404.
// "/metrics/x" shows that a path must match whole, not by its beginning.
TEST_F(PageServerTest, RefusesOtherMethodsAndPathsWithoutMakingThePage)
{
    const struct
    {
        QByteArray method;
        QByteArray path;
        int status;
    } cases[] = {{"POST", "/metrics", 405},   {"PUT", "/metrics", 405},
                 {"DELETE", "/metrics", 405}, {"GET", "/metrics/x", 404},
                 {"GET", "/", 404},           {"GET", "/../etc/passwd", 404}};
    for (const auto &c : cases) {
        const httptest::Reply reply = ask(port, c.method, c.path);
        EXPECT_EQ(reply.status, c.status) << c.method.constData() << ' ' << c.path.constData();
        if (c.status == 405) {
            EXPECT_EQ(reply.header("Allow"), "GET");
        }
    }
    EXPECT_EQ(made, 0);
}

// No host means loopback, and port 0 is accepted. A number without a colon, 65536 (one past the
// 16-bit range) and a host name other than "localhost" are refused with a message.
TEST(ListenAddress, LoopbackUnlessAnotherIsNamed)
{
    const struct
    {
        const char *text;
        const char *host; // nullptr: refused
        quint16 port;
    } cases[] = {{":9793", "127.0.0.1", 9793},
                 {"localhost:80", "127.0.0.1", 80},
                 {"127.0.0.1:0", "127.0.0.1", 0},
                 {"[::1]:9793", "::1", 9793},
                 {"0.0.0.0:9793", "0.0.0.0", 9793},
                 {"192.0.2.7:9793", "192.0.2.7", 9793},
                 {"9793", nullptr, 0},
                 {"127.0.0.1:65536", nullptr, 0},
                 {"127.0.0.1:port", nullptr, 0},
                 {"example.org:9793", nullptr, 0}};
    for (const auto &c : cases) {
        QString error;
        const std::optional<http::ListenAddress> address =
            http::parseListenAddress(QString::fromLatin1(c.text), &error);
        if (!c.host) {
            EXPECT_FALSE(address) << c.text;
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        ASSERT_TRUE(address) << c.text << ": " << error.toStdString();
        EXPECT_EQ(address->host.toString().toStdString(), c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    // The default address must be loopback too, since it does not pass through the parser.
    EXPECT_EQ(http::ListenAddress().host, QHostAddress(QHostAddress::LocalHost));
}

} // namespace
