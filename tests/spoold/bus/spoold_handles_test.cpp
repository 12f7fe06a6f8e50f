// Group handles belong to the client that opened them: no other client can
// use or close them, one client cannot take every article stream, and a
// client that goes away without closing its groups must not keep them from
// everybody else.

#include "tests/support/spooldfixture.h"
#include "tests/support/spooltestutil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusUnixFileDescriptor>
#include <QThread>

#include <vector>

using namespace spooltest;

namespace {

const QString kOpener = QStringLiteral("handle-opener");
// The server's limits: streams in all and for one client.
constexpr size_t kMaxStreams = 64;
constexpr int kMaxStreamsPerClient = 16;

QDBusMessage methodCall(const QString &service, const char *method, const QVariantList &args)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, QStringLiteral("/Corvane/App"),
                                       QStringLiteral("Corvane.App"), QLatin1String(method));
    message.setArguments(args);
    return message;
}

int openOn(const QDBusConnection &connection, const QString &service, const QByteArray &group)
{
    const QDBusMessage reply =
        connection.call(methodCall(service, "NewsGrpOpen", {group}), QDBus::Block, 20000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
}

// A second client of the server, on the door under test: its own connection
// to the bus (so a unique name of its own) or its own peer connection.
class HandleOwnerTest : public SpoolBusTest, public ::testing::WithParamInterface<bool>
{
protected:
    bool peer() const { return GetParam(); }

    void SetUp() override
    {
        SpoolBusTest::SetUp();
        startServer(peer());
        if (peer()) {
            const QString address =
                rawCall("ControlPeerAddress", {}).arguments().value(0).toString();
            ASSERT_FALSE(address.isEmpty());
            m_opener =
                std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(address, kOpener));
        } else {
            m_service = QStringLiteral("Corvane.App");
            m_opener = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, kOpener));
        }
        ASSERT_TRUE(m_opener->isConnected()) << m_opener->lastError().message().toStdString();
    }

    void TearDown() override
    {
        dropOpener();
        SpoolBusTest::TearDown();
    }

    int open(const QByteArray &group) { return openOn(*m_opener, m_service, group); }

    // The client ends without closing anything.
    void dropOpener()
    {
        if (!m_opener)
            return;
        m_opener.reset();
        if (peer())
            QDBusConnection::disconnectFromPeer(kOpener);
        else
            QDBusConnection::disconnectFromBus(kOpener);
    }

    // Opens groups until the server refuses; answers how many it gave.
    int openUntilRefused()
    {
        int opened = 0;
        while (opened <= kEnough && open("alt.test") > 0)
            ++opened;
        return opened;
    }

    // More than the server ever hands out, so a server without a limit ends the loops.
    static constexpr int kEnough = 100000;

    std::unique_ptr<QDBusConnection> m_opener;
    QString m_service; // empty on a peer connection: nobody to route to
};

TEST_P(HandleOwnerTest, TheHandlesOfAClientThatWentAwayAreReleased)
{
    const int kept = openGroup("comp.lang.c");
    ASSERT_GT(kept, 0);
    const int opened = openUntilRefused();
    ASSERT_GT(opened, 0);
    EXPECT_EQ(openGroup("de.test"), -1) << "every handle is taken";

    dropOpener();
    // Each refusal is logged, and the server's log is read only at the end:
    // ask sparingly, so the server never blocks on a full pipe.
    int fresh = -1;
    for (int attempt = 0; attempt < 100 && fresh <= 0; ++attempt) {
        if ((fresh = openGroup("de.test")) <= 0)
            QThread::msleep(100);
    }
    ASSERT_GT(fresh, 0) << "the handles of the client that went away were never released";

    // Handles of the living client are untouched by the release.
    EXPECT_EQ(call("NewsArtCount", kept).toInt(), 0);
    EXPECT_EQ(call("NewsGrpClose", kept).toBool(), true);
    EXPECT_EQ(call("NewsGrpClose", fresh).toBool(), true);
    // All of the departed client's handles came back, not just one.
    int reopened = 0;
    while (reopened <= kEnough && openGroup("alt.test") > 0)
        ++reopened;
    EXPECT_EQ(reopened, opened + 1);
}

TEST_P(HandleOwnerTest, AnotherClientsHandleIsInvalidForEveryCall)
{
    const int handle = open("de.test");
    ASSERT_GT(handle, 0);
    const QString invalid = QStringLiteral("Corvane.App.Error.InvalidHandle");
    const struct
    {
        const char *method;
        QVariantList args;
    } calls[] = {
        {"NewsArtCount", {handle}},
        {"NewsArtNoMax", {handle}},
        {"NewsArtText", {handle, 1}},
        {"NewsArtStream", {handle, 1, 2}},
        {"NewsArtStreamSearch", {handle, 1, 2, QByteArray("x"), 0}},
        {"NewsGrpClose", {handle}},
    };
    for (const auto &c : calls)
        EXPECT_EQ(rawCall(c.method, c.args).errorName(), invalid) << c.method;
    // The opener's handle and streams are untouched by the others' attempts.
    const QDBusMessage count =
        m_opener->call(methodCall(m_service, "NewsArtCount", {handle}), QDBus::Block, 20000);
    EXPECT_EQ(count.type(), QDBusMessage::ReplyMessage) << count.errorMessage().toStdString();
    const QDBusMessage closed =
        m_opener->call(methodCall(m_service, "NewsGrpClose", {handle}), QDBus::Block, 20000);
    EXPECT_TRUE(closed.arguments().value(0).value<QDBusVariant>().variant().toBool());
}

TEST_P(HandleOwnerTest, OneClientHoldsAShareOfTheStreams)
{
    // More than the sockets of each stream hold, so that every writer waits
    // for a reader that does not read.
    QByteArray article = "Subject: big\r\n\r\n";
    article += QByteArray(512 * 1024, 'x') + "\r\n";
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(writeFile(base() + QStringLiteral("/groups/de.test/%1").arg(n), article));
    const int handle = open("de.test");
    ASSERT_GT(handle, 0);
    std::vector<QDBusUnixFileDescriptor> held;
    while (held.size() <= kMaxStreams) {
        const QDBusMessage reply = m_opener->call(
            methodCall(m_service, "NewsArtStream", {handle, 1, 4}), QDBus::Block, 20000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            break;
        held.push_back(reply.arguments().value(0).value<QDBusUnixFileDescriptor>());
    }
    EXPECT_EQ(held.size(), size_t(kMaxStreamsPerClient));
    // Another client still gets a stream of its own.
    const int own = rawCall("NewsGrpOpen", {QByteArray("de.test")})
                        .arguments()
                        .value(0)
                        .value<QDBusVariant>()
                        .variant()
                        .toInt();
    const QDBusMessage other = rawCall("NewsArtStream", {own, 1, 4});
    EXPECT_EQ(other.type(), QDBusMessage::ReplyMessage) << other.errorMessage().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Doors, HandleOwnerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &paramInfo) {
                             return std::string(paramInfo.param ? "peer_to_peer" : "bus");
                         });

} // namespace
