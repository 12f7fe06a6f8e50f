#include "spoold/nntp/nntpconnection.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>

namespace spoold::nntp {

namespace {

// How much is read from the socket at a time.
constexpr qint64 kReadChunk = 256 * 1024;
// How often a wait for the server looks at the stop flag.
constexpr qint64 kStopPollMs = 100;

// Qt's blocking waits take an int. The longest timeout the command line permits, 3600 seconds, is
// 3,600,000 here and fits easily.
int milliseconds(const Settings &settings)
{
    return int(settings.timeout.count());
}

// For messages only. The cast cuts off fractions, so 1500 ms reads as "1 second".
QString seconds(const Settings &settings)
{
    const qint64 count = std::chrono::duration_cast<std::chrono::seconds>(settings.timeout).count();
    return count == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(count);
}

} // namespace

// The callback keeps `this`, so the object must stay where it was made; the deleted copy
// operations see to that. Nothing is connected yet, that is left to open().
NntpConnection::NntpConnection(const Settings &settings)
    : m_settings(settings),
      m_reader(settings.endpoint(), settings.password, [this](QByteArray &in) { receive(in); })
{
}

NntpConnection::~NntpConnection()
{
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        // A polite goodbye; the answer is not waited for.
        m_socket.write("QUIT\r\n");
        // Without an event loop the written line would stay in Qt's buffer. flush() passes on what
        // the system takes without blocking, so a stuck server can't hold up the destructor.
        m_socket.flush();
    }
    m_socket.abort();
}

QString NntpConnection::serverName() const
{
    return m_settings.endpoint();
}

void NntpConnection::open()
{
    connectSocket();
    // Commands are small and often pipelined: waiting to fill a segment
    // (Nagle) would hold the next batch back until the server acknowledges.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The server speaks first, so the greeting must be read before any command; otherwise it would
    // be taken for the answer to that command. 200 and 201 differ in whether posting is allowed,
    // and both permit reading.
    const Response greeting = readResponse();
    if (greeting.code != 200 && greeting.code != 201)
        throw NntpError(QStringLiteral("The news server %1 does not serve readers: %2 %3")
                            .arg(serverName())
                            .arg(greeting.code)
                            .arg(printable(greeting.text)),
                        false);
    m_banner = greeting.text.trimmed();
    // Servers that also talk to peers hand readers to their reading part
    // here; the others answer with an error that changes nothing.
    command("MODE READER");
    // With ImplicitTls the socket is already encrypted by now. The login comes last so that the
    // user name and password travel inside the encryption, and because login() looks at the state
    // of the socket.
    if (m_settings.security == Security::StartTls)
        startTls();
    login();
}

void NntpConnection::connectSocket()
{
    const int timeout = milliseconds(m_settings);
    // The host the user named and nothing else: no proxy from the
    // environment or the system in between.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Qt holds at most a read's worth of what came: the rest waits in the
    // kernel, which holds the server back while the reader cannot go on (a
    // stream waiting for memory or for its client), instead of piling up
    // here.
    m_socket.setReadBufferSize(kReadChunk);
    if (m_settings.security != Security::Plain) {
        if (!QSslSocket::supportsSsl())
            throw NntpError(QStringLiteral("TLS is not available on this machine (%1), so the "
                                           "news server %2 cannot be reached encrypted")
                                .arg(QSslSocket::activeBackend(), serverName()),
                            false);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        if (!m_settings.trustedCertFile.isEmpty()) {
            const QList<QSslCertificate> trusted =
                QSslCertificate::fromPath(m_settings.trustedCertFile, QSsl::Pem);
            if (trusted.isEmpty())
                throw NntpError(QStringLiteral("%1 holds no certificate in PEM form")
                                    .arg(m_settings.trustedCertFile),
                                false);
            config.addCaCertificates(trusted);
        }
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(config);
    }
    if (m_settings.security == Security::ImplicitTls) {
        m_socket.connectToHostEncrypted(m_settings.host, m_settings.effectivePort());
        if (!m_socket.waitForEncrypted(timeout)) {
            if (!m_socket.sslHandshakeErrors().isEmpty())
                raiseTlsFailure();
            throw NntpError(QStringLiteral("Cannot connect to the news server %1: %2")
                                .arg(serverName(), m_socket.errorString()),
                            false);
        }
        return;
    }
    m_socket.connectToHost(m_settings.host, m_settings.effectivePort());
    if (!m_socket.waitForConnected(timeout))
        throw NntpError(QStringLiteral("Cannot connect to the news server %1: %2")
                            .arg(serverName(), m_socket.errorString()),
                        false);
}

// Called by open() between MODE READER and the login. The same m_reader goes on working after the
// handshake with whatever it has buffered, so its buffer is checked before encryption starts:
// unencrypted bytes left there would otherwise be read as answers to later commands.
void NntpConnection::startTls()
{
    const Response answer = command("STARTTLS");
    if (answer.code != 382)
        throw NntpError(QStringLiteral("The news server %1 does not offer STARTTLS (%2 %3); "
                                       "nothing more is sent unencrypted")
                            .arg(serverName())
                            .arg(answer.code)
                            .arg(printable(answer.text)),
                        false);
    // Bytes after the 382 were sent before the encryption began: anyone on
    // the way could have put them there.
    if (m_reader.hasUnread())
        throw NntpError(QStringLiteral("The news server %1 sent data before the encryption "
                                       "began; the connection is not trusted")
                            .arg(serverName()),
                        false);
    m_socket.startClientEncryption();
    if (!m_socket.waitForEncrypted(milliseconds(m_settings))) {
        if (!m_socket.sslHandshakeErrors().isEmpty())
            raiseTlsFailure();
        throw NntpError(QStringLiteral("The encryption with the news server %1 failed: %2")
                            .arg(serverName(), m_socket.errorString()),
                        false);
    }
}

void NntpConnection::raiseTlsFailure()
{
    // Several certificates of a chain can fail for the same reason, so repeated texts are removed
    // before they are joined.
    QStringList reasons;
    for (const QSslError &error : m_socket.sslHandshakeErrors())
        reasons << error.errorString();
    reasons.removeDuplicates();
    throw NntpError(QStringLiteral("The certificate of the news server %1 cannot be verified "
                                   "(%2); to trust it all the same, give its certificate with "
                                   "--trust-cert FILE")
                        .arg(serverName(), reasons.join(QStringLiteral("; "))),
                    false);
}

void NntpConnection::login()
{
    if (m_settings.user.isEmpty())
        return;
    if (!m_socket.isEncrypted() && !m_settings.allowPlainAuth &&
        !m_socket.peerAddress().isLoopback())
        throw NntpError(QStringLiteral("The password for %1 would travel unencrypted; use --tls "
                                       "or --starttls, or --allow-plain-auth to send it anyway")
                            .arg(serverName()),
                        false);
    Response answer = command("AUTHINFO USER " + m_settings.user);
    // 381 asks for the password. A server content with the user name alone answers 281 right away,
    // so the switch below judges whichever answer came last.
    if (answer.code == 381) {
        send("AUTHINFO PASS " + m_settings.password);
        flush();
        answer = readResponse();
    }
    switch (answer.code) {
    case 281:
        return;
    case 481:
        throw NntpError(QStringLiteral("The news server %1 refused the user name or password")
                            .arg(serverName()),
                        false);
    case 483:
        throw NntpError(QStringLiteral("The news server %1 wants an encrypted connection before "
                                       "a login; use --tls or --starttls")
                            .arg(serverName()),
                        false);
    default:
        throw NntpError(QStringLiteral("The news server %1 refused the login: %2 %3")
                            .arg(serverName())
                            .arg(answer.code)
                            .arg(printable(answer.text)),
                        false);
    }
}

// Nothing leaves the machine here. A caller can queue several commands, flush once and then read
// as many responses, in the order in which the commands were queued.
void NntpConnection::send(const QByteArray &line)
{
    m_out += line;
    m_out += "\r\n";
}

void NntpConnection::flush()
{
    if (m_out.isEmpty())
        return;
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        raiseLost(m_socket.errorString());
    m_socket.write(m_out);
    // Qt has its own copy of the data after write(), so the queue can be emptied before the bytes
    // are out, and they aren't sent again by the next flush().
    m_out.clear();
    // Without an event loop running, Qt writes only when asked to.
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(milliseconds(m_settings))) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                raiseLost(m_socket.errorString());
            throw NntpError(QStringLiteral("The news server %1 took no data for %2")
                                .arg(serverName(), seconds(m_settings)),
                            false);
        }
    }
}

// Reads exactly one status line, and flush() also sends what was queued before. No other answer
// may be outstanding, or the one returned here would belong to an earlier command.
NntpConnection::Response NntpConnection::command(const QByteArray &line)
{
    send(line);
    flush();
    return readResponse();
}

// The one place in this file that passes true to NntpError, which lets a caller tell a lost
// connection from refusals and timeouts.
void NntpConnection::raiseLost(const QString &what)
{
    throw NntpError(
        QStringLiteral("The connection to the news server %1 was lost: %2").arg(serverName(), what),
        true);
}

void NntpConnection::raiseTimeout()
{
    // What the server still sends would belong to this answer: the
    // connection is no use any more.
    m_socket.abort();
    throw NntpError(QStringLiteral("The news server %1 did not answer within %2")
                        .arg(serverName(), seconds(m_settings)),
                    false);
}

// The reader's callback for more input. It returns with the new bytes appended to `in` or throws;
// bytes that have already arrived are handed over even if the server has closed the connection
// since.
void NntpConnection::receive(QByteArray &in)
{
    // A server that drips its answer keeps the call no longer than one that
    // says nothing.
    if (m_deadline.hasExpired())
        raiseTimeout();
    while (m_socket.bytesAvailable() == 0) {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            raiseLost(m_socket.errorString());
        if (m_stop && *m_stop)
            throw NntpError(QStringLiteral("The wait for the news server %1 was given up: the "
                                           "stream was closed or the server is ending")
                                .arg(serverName()),
                            false);
        // Short waits, so that the stop flag is looked at between them.
        const qint64 wait = m_stop ? std::min<qint64>(m_deadline.remainingTime(), kStopPollMs)
                                   : m_deadline.remainingTime();
        // A false result often just means that a 100 ms slice has passed. With 30 s left and a
        // stop flag set up, the loop waits 100 ms, looks at the flag and waits again, until data
        // arrives, the connection ends or the whole deadline is over.
        if (!m_socket.waitForReadyRead(int(wait))) {
            if (m_socket.state() != QAbstractSocket::ConnectedState ||
                m_socket.error() == QAbstractSocket::RemoteHostClosedError)
                raiseLost(m_socket.errorString());
            if (m_deadline.hasExpired())
                raiseTimeout();
        }
    }
    const qsizetype old = in.size();
    const qint64 want = std::max(m_socket.bytesAvailable(), kReadChunk);
    // Grows the buffer first so that the socket can write straight into it, then cuts it back to
    // what came. If 1000 bytes are waiting, it grows by 262144 and ends 1000 longer than before; a
    // failed read returns -1, counted as 0, and leaves the old content as it was.
    in.resize(old + qsizetype(want));
    const qint64 got = m_socket.read(in.data() + old, want);
    in.resize(old + qsizetype(std::max<qint64>(got, 0)));
}

NntpConnection::Response NntpConnection::readResponse()
{
    // One deadline for the status line and the block after it.
    m_deadline = QDeadlineTimer(m_settings.timeout);
    return m_reader.readResponse();
}

bool NntpConnection::readBlock(QByteArray *text, qsizetype limit, const NntpReader::Grow &grow)
{
    try {
        return m_reader.readBlock(text, limit, grow);
    } catch (const NntpError &) {
        // What the server still sends would belong to this block: the
        // connection is no use any more.
        m_socket.abort();
        throw;
    }
}

// Queues the text like a command, so flush() must follow. A line starting with a dot gets a second
// one, since a lone dot ends the block: ".a\r\n.b" becomes "..a\r\n..b\r\n.\r\n". The first line
// needs its own test because no line end comes before it. An empty text queues just the closing
// dot line.
void NntpConnection::sendBlock(const QByteArray &text)
{
    QByteArray block = text;
    if (!block.isEmpty() && !block.endsWith("\r\n"))
        block += "\r\n";
    if (block.startsWith('.'))
        block.prepend('.');
    block.replace("\r\n.", "\r\n..");
    m_out += block;
    m_out += ".\r\n";
}

} // namespace spoold::nntp
