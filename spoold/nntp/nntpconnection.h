#pragma once

// One NNTP connection (RFC 3977) to the news server the user named: the
// greeting, reader mode, STARTTLS or implicit TLS, AUTHINFO USER/PASS, then
// commands and their answers, several of them in flight if the caller wants
// (pipelining). Everything blocks for at most the settings' timeout and is
// used from the thread that made the connection.

#include "spoold/nntp/nntpreader.h"
#include "spoold/nntp/nntpsettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSslSocket>

#include <atomic>

namespace spoold::nntp {

class NntpConnection
{
public:
    using Response = NntpReader::Response;

    explicit NntpConnection(const Settings &settings);
    ~NntpConnection();
    NntpConnection(const NntpConnection &) = delete;
    NntpConnection &operator=(const NntpConnection &) = delete;

    // Connects and gets the connection ready for reading: greeting, reader
    // mode, encryption, login. Throws NntpError.
    void open();
    // AUTHINFO USER/PASS with the settings' login, if there is one; open()
    // does it, and a server that asks with 480 later gets it again.
    void login();
    // The server's greeting, as it introduced itself.
    const QByteArray &banner() const { return m_banner; }
    bool isEncrypted() const { return m_socket.isEncrypted(); }

    // Queues a command line (without CR LF); flush() sends what is queued.
    void send(const QByteArray &line);
    void flush();
    // Reads the next status line (see NntpReader); the status line and the
    // block after it have the settings' timeout together.
    Response readResponse();
    // Sends one command and reads its status line.
    Response command(const QByteArray &line);
    // Appends the data block that follows a status such as 220 or 215 to
    // `text` (see NntpReader); false for one beyond `limit`, which is dropped.
    // A block far beyond it ends the connection with an error. `grow` hears
    // of the text's size as it grows (see NntpReader::readBlock).
    bool readBlock(QByteArray *text, qsizetype limit, const NntpReader::Grow &grow = {});

    // A flag that ends every wait for the server with an error once set
    // (a stream that was closed, the server ending); it is looked at every
    // 100 ms while an answer is awaited.
    void setStopFlag(const std::atomic_bool *stop) { m_stop = stop; }

    // Sends a text as a data block: dot-stuffed, CR LF line ends, "." after.
    void sendBlock(const QByteArray &text);

private:
    void connectSocket();
    void startTls();
    // Appends what the socket has to `in`, waiting for it if nothing is
    // there.
    void receive(QByteArray &in);
    [[noreturn]] void raiseTimeout();
    [[noreturn]] void raiseLost(const QString &what);
    [[noreturn]] void raiseTlsFailure();
    QString serverName() const;

    const Settings m_settings;
    QSslSocket m_socket;
    NntpReader m_reader;
    QByteArray m_out; // queued commands
    QByteArray m_banner;
    QDeadlineTimer m_deadline; // of the answer being read
    const std::atomic_bool *m_stop = nullptr;
};

} // namespace spoold::nntp
