// The bridge over TLS, from the first byte and after STARTTLS, against a
// scripted server with a certificate of its own making (tls/): trusted only
// when the user names it.

#include "spoold/nntp/nntpconnection.h"
#include "spoold/sources/nntpsource.h"
#include "tests/spoold/nntp/scriptednntppeer.h"
#include "tests/support/loopbacksocket.h"
#include "tests/support/testfiles.h"

#include <QSslKey>
#include <QSslSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace spoold;
using namespace spoold::nntp;

namespace {

// The test server presents this file, and the client names the same file when it is told to trust
// it. NNTP_TLS_DIR must be defined by the build as a string literal for the two to join.
const QString kCertificate = QStringLiteral(NNTP_TLS_DIR "/testserver.crt");

// One connection: TLS at once or after STARTTLS, then the script's
// exchanges on the encrypted line. Runs on a QThread, which Qt's sockets
// need.
class TlsNntpPeer : public QThread
{
public:
    // The socket listens before the thread starts, so port() is valid as soon as the constructor
    // returns.
    TlsNntpPeer(Security security, QList<NntpExchange> exchanges)
        : m_security(security), m_exchanges(std::move(exchanges))
    {
        m_listenFd = loopback::listen(&m_port);
        start();
    }
    ~TlsNntpPeer() override
    {
        // run() still uses the listening descriptor, so it may be closed only after the thread has
        // ended.
        wait();
        ::close(m_listenFd);
    }
    quint16 port() const { return m_port; }
    bool handshakeDone() const { return m_encrypted; }
    // The list has no lock: call wait() first, or run() may still be appending to it.
    // handshakeDone() needs no such wait because its flag is atomic.
    QByteArrayList received() const { return m_received; }

protected:
    void run() override
    {
        const int fd = loopback::accept(m_listenFd, 10000);
        if (fd < 0)
            return;
        // Created inside run() so that the socket belongs to this thread. It takes over fd and
        // closes it on destruction, so each early return also drops the connection.
        QSslSocket socket;
        socket.setSocketDescriptor(fd);
        socket.setLocalCertificate(QSslCertificate(readFile(kCertificate)));
        socket.setPrivateKey(
            QSslKey(readFile(QStringLiteral(NNTP_TLS_DIR "/testserver.key")), QSsl::Rsa));
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto encrypt = [&] {
            socket.startServerEncryption();
            // startServerEncryption() only begins the handshake. This thread has no event loop, so
            // the blocking wait is what carries it through.
            m_encrypted = socket.waitForEncrypted(5000);
            return m_encrypted.load();
        };
        auto readLine = [&](QByteArray *line) {
            // One read may bring only part of a line, so waiting goes on until a line end has
            // come. Five seconds without data, or a closed connection, gives false.
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(5000))
                    return false;
            }
            *line = socket.readLine().trimmed();
            m_received << *line;
            return true;
        };
        auto say = [&](const QByteArray &text) {
            socket.write(text);
            // Without an event loop nothing would send the buffered bytes later, so they are
            // pushed out here.
            socket.flush();
            socket.waitForBytesWritten(5000);
        };
        QByteArray line;
        if (m_security == Security::ImplicitTls) {
            if (!encrypt())
                return;
            say("200 tls news server\r\n");
        } else {
            say("200 plain news server\r\n");
            if (!readLine(&line) || line != "MODE READER")
                return;
            say("200 reader\r\n");
            if (!readLine(&line) || line != "STARTTLS")
                return;
            // This answer must leave in plain text before the handshake starts, which say()
            // ensures by waiting for the write.
            say("382 begin TLS\r\n");
            if (!encrypt())
                return;
        }
        for (const NntpExchange &exchange : m_exchanges) {
            if (!readLine(&line) || line != exchange.command)
                return;
            for (const QByteArray &piece : exchange.answer)
                say(piece);
        }
        // Keeps the connection open after the last answer until the client speaks, leaves or five
        // seconds pass.
        readLine(&line); // QUIT
    }

private:
    const Security m_security;
    const QList<NntpExchange> m_exchanges;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic_bool m_encrypted{false};
    QByteArrayList m_received;
};

Settings tlsSettings(const TlsNntpPeer &peer, Security security, bool trusted)
{
    Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = peer.port();
    settings.security = security;
    settings.timeout = std::chrono::seconds(5);
    if (trusted)
        settings.trustedCertFile = kCertificate;
    return settings;
}

const NntpExchange kList{"LIST ACTIVE", {"215 list\r\nde.test 2 1 y\r\n.\r\n"}};

TEST(NntpTls, ImplicitTlsWithTheNamedCertificate)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // On this path run() sends only the greeting, so MODE READER has to be in the script. With
    // StartTls run() answers it itself.
    TlsNntpPeer peer(Security::ImplicitTls, {{"MODE READER", {"200 reader\r\n"}}, kList});
    spoold::sources::NntpSource source(tlsSettings(peer, Security::ImplicitTls, true), QString(),
                                       nullptr);
    EXPECT_EQ(source.groups(), QByteArrayList{"de.test"});
    EXPECT_TRUE(peer.handshakeDone());
}

TEST(NntpTls, ACertificateNobodyVouchesForIsRefusedWithAHint)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TlsNntpPeer peer(Security::ImplicitTls, {});
    NntpConnection connection(tlsSettings(peer, Security::ImplicitTls, false));
    try {
        connection.open();
        FAIL() << "connected";
    } catch (const NntpError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("cannot be verified")))
            << qPrintable(error.message());
        EXPECT_TRUE(error.message().contains(QLatin1String("--trust-cert")));
    }
}

TEST(NntpTls, StartTlsComesBeforeTheLogin)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    TlsNntpPeer peer(Security::StartTls, {{"AUTHINFO USER reader", {"381 more\r\n"}},
                                          {"AUTHINFO PASS secret", {"281 ok\r\n"}},
                                          kList});
    Settings settings = tlsSettings(peer, Security::StartTls, true);
    settings.user = "reader";
    settings.password = "secret";
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    EXPECT_EQ(source.groups(), QByteArrayList{"de.test"});
    // The list of received lines may be read only once the thread is done.
    peer.wait();
    const QByteArrayList received = peer.received();
    // Plain and encrypted lines share one list in order of arrival: MODE READER is at 0, STARTTLS
    // at 1 and AUTHINFO USER at 2.
    EXPECT_LT(received.indexOf("STARTTLS"), received.indexOf("AUTHINFO USER reader"));
}

} // namespace
