/*
 * Hands a client's article to the news server and turns the outcome into an intake result. Checks
 * that need no server come first, then one short-lived connection carries the POST exchange.
 * Failed checks, connection errors and unwanted status codes all leave through the same refusal
 * path.
 */
#include "nntpposter.h"

#include "articletext.h"
#include "nntpconnection.h"
#include "nntpsource.h"
#include "serverlog.h"
#include "spoolstore.h"

namespace spoold::nntp {

NntpPoster::NntpPoster(const Settings &settings, NntpSource &source, ServerLog &log)
    : m_settings(settings), m_source(source), m_log(log)
{
}

// The unnamed flag is `sync`, which has no effect here.
ArticleIntake::Result NntpPoster::import(const QByteArray &article, const char *source, bool,
                                         bool logRefusals)
{
    auto refuse = [&](const QString &reason) {
        return refusal(m_log, "post", article, source, reason, logRefusals);
    };
    if (article.size() > SpoolStore::kMaxArticleSize)
        return refuse(
            QStringLiteral("the article exceeds %1 bytes").arg(SpoolStore::kMaxArticleSize));
    // The server's info header is the server's own; a client's copy is not
    // passed on.
    const QByteArray text = exportForm(toCrLf(article));
    // Tested on the converted text, since that is what gets sent; the size limit above counts the
    // bytes as handed in.
    if (!splitArticle(text).hasSeparator)
        return refuse(QStringLiteral("no empty line after the header"));

    NntpConnection::Response answer;
    try {
        NntpConnection connection(m_settings);
        connection.open();
        answer = connection.command("POST");
        // Without 340 no text is sent and the first answer stands, so a 440 to POST is judged
        // below just like a 441 after the block.
        if (answer.code == 340) {
            connection.sendBlock(text);
            connection.flush();
            answer = connection.readResponse();
        }
    } catch (const NntpError &error) {
        return refuse(error.message());
    }
    // Done before the code is judged, so a refused post drops them too.
    m_source.forgetStats();
    if (answer.code != 240) {
        const QString what = answer.code == 440 ? QStringLiteral("the news server allows no posting")
                                                : QStringLiteral("the news server refused it");
        return refuse(QStringLiteral("%1: %2 %3")
                          .arg(what)
                          .arg(answer.code)
                          .arg(QString::fromUtf8(answer.text.left(300)).trimmed()));
    }
    // `stored` names the endpoint, such as host:119 with no port set and no implicit TLS.
    Result result;
    result.accepted = true;
    result.stored << m_settings.endpoint().toUtf8();
    m_log.write("post", QByteArray("posted an article (") + source + ", " +
                            QByteArray::number(article.size()) + " bytes) to " +
                            m_settings.endpoint().toUtf8() + ": " + answer.text.left(300));
    return result;
}

} // namespace spoold::nntp
