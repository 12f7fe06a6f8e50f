#pragma once

// The reading half of an NNTP connection: status lines and data blocks out of
// the bytes a server sends, whatever pieces they come in. Where the bytes
// come from (a socket with its deadline, a test's buffer) is the caller's
// `Fill`, which waits for more or throws.

#include "spoold/nntp/nntperror.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace spoold::nntp {

class NntpReader
{
public:
    struct Response
    {
        int code = 0;
        QByteArray text; // the status line after the code
    };
    // Appends what the server sent next to `in`; throws NntpError when
    // nothing more will come.
    using Fill = std::function<void(QByteArray &in)>;
    // Told how large a block's text has grown (`text`'s whole size) before
    // each wait for more of it; may wait itself, so that what is read ahead
    // stays within a budget (see readBlock).
    using Grow = std::function<void(qsizetype size)>;

    // `serverName` names the server in errors; `secret` (the password) is
    // taken out of every status line, so that no error or log line shows it
    // when an odd server echoes it back.
    NntpReader(const QString &serverName, const QByteArray &secret, Fill fill);

    // Reads the next status line.
    Response readResponse();
    // Reads the data block that follows a status such as 220 or 215 and
    // appends its lines to `text`: dot-unstuffed, each ending in CR LF,
    // without the final ".". A block larger than `limit` bytes is read to its
    // end and dropped; the answer is then false and `text` as before. A block
    // of more than twice the limit is an error, and not read to its end.
    // `grow`, if given, hears of the text's size before each fill.
    bool readBlock(QByteArray *text, qsizetype limit, const Grow &grow = {});
    // Bytes received that no read has taken yet.
    bool hasUnread() const { return m_pos < m_in.size(); }

private:
    void fill();

    const QString m_serverName;
    const QByteArray m_secret;
    const Fill m_fill;
    QByteArray m_in; // received, not yet consumed from m_pos on
    qsizetype m_pos = 0;
};

} // namespace spoold::nntp
