#pragma once

// How the bridge reaches a news server: where, how encrypted, with which
// login, how patient. The login comes from a file only its owner may read, so
// that the password never appears on a command line or in a process list.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace spoold::nntp {

enum class Security
{
    Plain,       // port 119, nothing encrypted
    ImplicitTls, // port 563, TLS from the first byte
    StartTls     // port 119, STARTTLS before anything else is said
};

struct Settings
{
    // What the article streams may hold at once of what they read ahead.
    static constexpr qint64 kDefaultStreamMemory = qint64(256) * 1024 * 1024;

    QString host;
    quint16 port = 0; // 0: the usual port of `security`
    Security security = Security::Plain;
    // A certificate (PEM) to trust beside the system's authorities, for a
    // server with a certificate of its own making.
    QString trustedCertFile;
    QByteArray user; // empty: no login
    QByteArray password;
    // Sends the password over an unencrypted connection to another machine.
    bool allowPlainAuth = false;
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // News servers refuse a From line without an address; a post whose From
    // is a bare name gets this address added.
    QByteArray postingAddress = "corvane-spoold@localhost.invalid";
    // The bytes of articles the bridge's article streams hold at once, all
    // together: read ahead of the stream's readers, not yet sent. Each
    // stream may still hold the article it is sending next beyond it.
    qint64 streamMemory = kDefaultStreamMemory;
    // Connections to the news server for one long article stream, taking
    // turns by chunk; fewer while the server refuses more.
    static constexpr int kMaxStreamConnections = 16;
    int streamConnections = 2;

    quint16 effectivePort() const;
    // "host:port", with brackets around an IPv6 address.
    QString endpoint() const;
};

// The bridge's folder for a server when none is given: one per server and
// port under the user's data folder.
QString defaultBaseDir(const Settings &settings);

// Reads "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT" into `settings`.
bool parseServer(const QString &text, Settings *settings, QString *error);

// True for "local@dotted.domain" without blanks, quotes or angle brackets.
bool isPostingAddress(const QByteArray &address);

// Reads the login from `path`: lines "user=NAME" and "password=SECRET"
// ("#" starts a comment line). The file must be a regular file of the user
// running the server that nobody else may read or write.
bool readCredentials(const QString &path, Settings *settings, QString *error);

} // namespace spoold::nntp
