/*
 * Posts one article to the news server and turns the answer into a Result. post() checks the size
 * and the header separator, brings the text into CR LF form, gives the From line an address and
 * runs the POST exchange on a connection made for this call. A failed check, a connection error or
 * an answer other than 240 ends in refusal() with a reason.
 */
#include "spoold/intake/nntpposter.h"

#include "spoold/log/serverlog.h"
#include "spoold/nntp/nntpconnection.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"

#include <algorithm>
#include <cctype>

namespace spoold::intake {

namespace {

// A display name as a phrase: atoms as they are, anything else quoted.
QByteArray displayName(const QByteArray &name)
{
    // The space lets several words through; a dot is missing, so "J. Doe" gets quoted. An encoded
    // word such as =?UTF-8?Q?Zoe?= stays bare, as it must, since it is not decoded inside quotes.
    static const QByteArray atext = "!#$%&'*+-/=?^_`{|}~ ";
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || atext.contains(c);
    });
    if (plain)
        return name;
    QByteArray quoted = name;
    // Backslashes go first, or those added for the quotes would be doubled. The name a"b becomes
    // "a\"b".
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

} // namespace

QByteArray withAddressInFrom(const QByteArray &text, const QByteArray &address)
{
    const store::ArticleParts parts = store::splitArticle(text);
    const QByteArray name = store::headerField(parts.header, "From").simplified();
    // Any @ counts as an address, and the text is then returned unchanged.
    if (name.contains('@'))
        return text;
    const QByteArray from =
        "From: " + (name.isEmpty() ? address : displayName(name) + " <" + address + '>');
    // The old From is taken out because the new one is put on top, and a header may have just one.
    const QByteArray others = store::removeHeaderField(parts.header, "From");
    return from + (others.isEmpty() ? QByteArray() : "\r\n" + others) + "\r\n\r\n" + parts.body;
}

// The settings are copied, but the log and the stop flag are references and have to outlive the
// poster.
NntpPoster::NntpPoster(const nntp::Settings &settings, log::ServerLog &log,
                       const std::atomic_bool &stop, std::function<void()> posted)
    : m_settings(settings), m_log(log), m_stop(stop), m_posted(std::move(posted))
{
}

intake::ArticleIntake::Result NntpPoster::post(const QByteArray &article, const char *source,
                                               bool logRefusals)
{
    auto refuse = [&](const QString &reason) {
        return refusal(m_log, log::LogEvent::PostRefused, article.size(), source, reason,
                       logRefusals);
    };
    // Checked before the steps below make copies of the whole article.
    if (article.size() > store::SpoolStore::kMaxArticleSize)
        return refuse(
            QStringLiteral("the article exceeds %1 bytes").arg(store::SpoolStore::kMaxArticleSize));
    // The server's info header is the server's own; a client's copy is not
    // passed on.
    const QByteArray lines = store::toCrLf(article);
    if (!store::splitArticle(lines).hasSeparator)
        return refuse(QStringLiteral("no empty line after the header"));
    const QByteArray text = withAddressInFrom(store::exportForm(lines), m_settings.postingAddress);

    nntp::NntpConnection::Response answer;
    // Only a 240 after the article was sent is a post; a 240 to POST itself
    // took no article.
    bool sent = false;
    try {
        nntp::NntpConnection connection(m_settings);
        // A post in progress ends with the server, not at the timeout.
        connection.setStopFlag(&m_stop);
        connection.open();
        answer = connection.command("POST");
        // 340 asks for the article. After any other answer nothing is sent, and that answer is
        // judged below.
        if (answer.code == 340) {
            sent = true;
            connection.sendBlock(text);
            connection.flush();
            answer = connection.readResponse();
        }
    } catch (const nntp::NntpError &error) {
        return refuse(error.message());
    }
    // The connection object is already gone here. The call is also made when the server answered
    // with a refusal, but not after an NntpError, which has returned above.
    if (m_posted)
        m_posted();
    if (!sent || answer.code != 240) {
        const QString what = answer.code == 440
                                 ? QStringLiteral("the news server allows no posting")
                                 : QStringLiteral("the news server refused it");
        // The server's text is filled in last, so that a "%1" in it is not taken for a
        // placeholder. A 441 reads "the news server refused it: 441 ...".
        return refuse(QStringLiteral("%1: %2 %3")
                          .arg(what)
                          .arg(answer.code)
                          .arg(nntp::printable(answer.text)));
    }
    Result result;
    result.accepted = true;
    result.stored << m_settings.endpoint().toUtf8();
    m_log.write(log::LogEvent::PostPosted, {{"source", source},
                                            {"size", article.size()},
                                            {"server", m_settings.endpoint()},
                                            {"answer", answer.text.left(300)}});
    return result;
}

} // namespace spoold::intake
