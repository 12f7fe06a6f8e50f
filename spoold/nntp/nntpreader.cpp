#include "spoold/nntp/nntpreader.h"

#include <algorithm>
#include <charconv>

namespace spoold::nntp {

namespace {

// A status line longer than this is no NNTP answer (RFC 3977 allows 512).
constexpr qsizetype kMaxStatusLine = 64 * 1024;

} // namespace

QString printable(const QByteArray &text)
{
    QString shown = QString::fromUtf8(text.left(300)).trimmed();
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return shown;
}

NntpReader::NntpReader(const QString &serverName, const QByteArray &secret, Fill fill)
    : m_serverName(serverName), m_secret(secret), m_fill(std::move(fill))
{
}

void NntpReader::fill()
{
    // Drop what was consumed before it costs copies.
    if (m_pos > 0 && m_pos >= m_in.size() / 2) {
        m_in.remove(0, m_pos);
        m_pos = 0;
    }
    m_fill(m_in);
}

NntpReader::Response NntpReader::readResponse()
{
    qsizetype end;
    while ((end = m_in.indexOf('\n', m_pos)) < 0) {
        if (m_in.size() - m_pos > kMaxStatusLine)
            throw NntpError(QStringLiteral("The news server %1 sent a status line of more than "
                                           "%2 bytes")
                                .arg(m_serverName)
                                .arg(kMaxStatusLine),
                            false);
        fill();
    }
    // Lines end in CR LF; some servers send LF alone.
    QByteArray line = m_in.mid(m_pos, end - m_pos);
    if (!m_secret.isEmpty())
        line.replace(m_secret, "****");
    if (line.endsWith('\r'))
        line.chop(1);
    m_pos = end + 1;
    if (line.isEmpty())
        throw NntpError(QStringLiteral("The news server %1 sent an empty line where a status "
                                       "line belongs")
                            .arg(m_serverName),
                        false);
    Response response;
    const char *begin = line.constData();
    const auto [ptr, ec] =
        std::from_chars(begin, begin + std::min<qsizetype>(3, line.size()), response.code);
    if (ec != std::errc() || ptr != begin + 3 || response.code < 100 || response.code > 599)
        throw NntpError(QStringLiteral("The news server %1 answered something that is not NNTP: "
                                       "\"%2\"")
                            .arg(m_serverName, printable(line)),
                        false);
    response.text = line.mid(4);
    // 400: the server ends the session (idle too long, shutting down).
    if (response.code == 400)
        throw NntpError(QStringLiteral("The connection to the news server %1 was lost: 400 %2")
                            .arg(m_serverName, printable(response.text)),
                        true);
    return response;
}

bool NntpReader::readBlock(QByteArray *text, qsizetype limit, const Grow &grow)
{
    const qsizetype start = text->size();
    bool tooLarge = false;
    // What is dropped of a block beyond the limit: as much again at most,
    // then the block is not waited for to its end.
    qsizetype dropped = 0;
    const auto drop = [&](qsizetype bytes) {
        dropped += bytes;
        if (dropped > limit)
            throw NntpError(QStringLiteral("The news server %1 sent a data block of more than %2 "
                                           "bytes")
                                .arg(m_serverName)
                                .arg(2 * limit),
                            false);
    };
    const auto giveUp = [&] {
        tooLarge = true;
        text->truncate(start);
    };

    // Within a line whose start was dropped: its rest is no line start.
    bool midLine = false;
    for (;;) {
        const qsizetype end = m_in.indexOf('\n', m_pos);
        if (end < 0) {
            // One line alone beyond the limit: its bytes so far are dropped.
            if (m_in.size() - m_pos > limit) {
                if (tooLarge)
                    drop(m_in.size() - m_pos);
                giveUp();
                m_pos = m_in.size();
                midLine = true;
            }
            if (grow)
                grow(text->size());
            fill();
            continue;
        }
        // Lines end in CR LF; some servers send LF alone.
        const qsizetype lineEnd = end > m_pos && m_in.at(end - 1) == '\r' ? end - 1 : end;
        const char *line = m_in.constData() + m_pos;
        qsizetype length = lineEnd - m_pos;
        const qsizetype consumed = end + 1 - m_pos;
        m_pos = end + 1;
        if (midLine) {
            midLine = false;
            drop(consumed);
            continue;
        }
        if (length > 0 && line[0] == '.') {
            if (length == 1)
                break; // the terminating line
            ++line;    // dot-stuffed
            --length;
        }
        if (tooLarge) {
            drop(consumed);
            continue;
        }
        if (text->size() - start + length + 2 > limit) {
            giveUp();
            continue;
        }
        text->append(line, length);
        text->append("\r\n");
    }
    return !tooLarge;
}

} // namespace spoold::nntp
