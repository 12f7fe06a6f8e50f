#pragma once

// What goes wrong when talking to a news server, in words for the user.

#include <QByteArray>
#include <QString>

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

// The server answered with a status the call cannot use (a refused GROUP, a
// list it will not give): the answer was read to its end, so the connection
// is still in step and stays in use.
class NntpRefusal : public NntpError
{
public:
    explicit NntpRefusal(const QString &message) : NntpError(message, false) {}
};

} // namespace spoold::nntp
