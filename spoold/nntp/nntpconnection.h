#pragma once

// One NNTP connection (RFC 3977) to the news server the user named: the
// greeting, reader mode, STARTTLS or implicit TLS, AUTHINFO USER/PASS, then
// commands and their answers, several of them in flight if the caller wants
// (pipelining). Everything blocks for at most the settings' timeout and is
// used from the thread that made the connection.

#include "spoold/nntp/nntpsettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSslSocket>

#include <atomic>
#include <stdexcept>

namespace spoold::nntp {

// A server's words for an error message: at most 300 bytes, control
// characters as "?".
QString printable(const QByteArray &text);

class NntpError : public std::runtime_error
{
public:
    // `lost`: the connection is gone (closed by the server, reset, or the
    // server ended the session); a new connection may well succeed.
    NntpError(const QString &message, bool lost)
        : std::runtime_error(message.toStdString()), m_message(message), m_lost(lost)
    {
    }
    const QString &message() const { return m_message; }
    bool lost() const { return m_lost; }

private:
    QString m_message;
    bool m_lost;
};

class NntpConnection
{
public:
    struct Response
    {
        int code = 0;
        QByteArray text; // the status line after the code
    };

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
    // Reads the next status line. The password is taken out of it, so that
    // no error or log line shows it when an odd server echoes it back.
    Response readResponse();
    // Sends one command and reads its status line.
    Response command(const QByteArray &line);
    // Reads the data block that follows a status such as 220 or 215: the
    // lines, dot-unstuffed, each ending in CR LF, without the final ".".
    // A block larger than `limit` bytes is read to its end and dropped;
    // the answer is then false and `text` empty. One more than twice the
    // limit is an error, as is a status line and block that take longer
    // than the timeout.
    bool readBlock(QByteArray *text, qsizetype limit);

    // A flag that ends every wait for the server with an error once set
    // (a stream that was closed); it is looked at every 100 ms.
    void setStopFlag(const std::atomic_bool *stop) { m_stop = stop; }

    // Sends a text as a data block: dot-stuffed, CR LF line ends, "." after.
    void sendBlock(const QByteArray &text);

private:
    void connectSocket();
    void startTls();
    // Reads what the socket has, waiting for it if nothing is there.
    void fill();
    [[noreturn]] void raiseTimeout();
    [[noreturn]] void raiseLost(const QString &what);
    [[noreturn]] void raiseTlsFailure();
    QString serverName() const;
    QByteArray withoutSecret(QByteArray text) const;

    const Settings m_settings;
    QSslSocket m_socket;
    QByteArray m_in; // received, not yet consumed from m_pos on
    qsizetype m_pos = 0;
    QByteArray m_out; // queued commands
    QByteArray m_banner;
    QDeadlineTimer m_deadline; // of the answer being read
    const std::atomic_bool *m_stop = nullptr;
};

} // namespace spoold::nntp
