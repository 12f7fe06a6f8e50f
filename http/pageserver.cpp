/*
 * Maps paths to functions, answers HTTP requests with what they return, and turns HOST:PORT text
 * into the address to bind. Pages are added first, then listen() binds; from there each GET of a
 * page calls its function anew, so no body is kept between requests. Pages and refusals alike
 * leave as an Answer passed through responseOf().
 */
#include "http/pageserver.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>

namespace http {

namespace {

QHttpServerResponse responseOf(const Answer &answer)
{
    return QHttpServerResponse(answer.contentType, answer.body,
                               QHttpServerResponder::StatusCode(answer.status));
}

Answer plainText(int status, const QByteArray &text)
{
    return {"text/plain; charset=utf-8", text + '\n', status};
}

} // namespace

struct PageServer::Impl
{
    QHttpServer server;
};

PageServer::PageServer() : m_impl(std::make_unique<Impl>())
{
    m_impl->server.setMissingHandler(
        [](const QHttpServerRequest &, QHttpServerResponder &&responder) {
            responseOf(plainText(404, "Not found")).write(std::move(responder));
        });
}

// Defaulted here, where Impl is complete, because the deleter of unique_ptr needs the full type.
PageServer::~PageServer() = default;

void PageServer::addPage(const QString &path, std::function<Answer()> make)
{
    m_impl->server.route(path, [make = std::move(make)](const QHttpServerRequest &request) {
        // The route names no method, so the refusal has to happen here, before make() runs.
        if (request.method() != QHttpServerRequest::Method::Get) {
            QHttpServerResponse refused = responseOf(plainText(405, "Only GET is served"));
            refused.setHeader("Allow", "GET");
            return refused;
        }
        return responseOf(make());
    });
}

std::optional<quint16> PageServer::listen(const ListenAddress &address, QString *error)
{
    const quint16 port = m_impl->server.listen(address.host, address.port);
    // 0 means failure only as a result: asked for port 0, listen() returns the port the system
    // picked.
    if (port == 0) {
        const QList<QTcpServer *> servers = m_impl->server.servers();
        *error = QStringLiteral("cannot listen on %1:%2%3")
                     .arg(address.host.toString())
                     .arg(address.port)
                     .arg(servers.isEmpty() ? QString()
                                            : QStringLiteral(": ") + servers.last()->errorString());
        return std::nullopt;
    }
    return port;
}

std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error)
{
    // The last colon, since an IPv6 host has its own: "[::1]:9793" splits into "[::1]" and 9793,
    // and the brackets come off below.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // Read as uint so that 70000 fails the range check instead of wrapping to 4464 in quint16.
    // With no colon, ok stays false.
    const uint port = colon < 0 ? 0 : text.mid(colon + 1).toUInt(&ok);
    if (colon < 0 || !ok || port > 65535) {
        *error = QStringLiteral("\"%1\" is no address to listen on: give HOST:PORT, e.g. "
                                "127.0.0.1:9793")
                     .arg(text);
        return std::nullopt;
    }
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    ListenAddress address;
    address.port = quint16(port);
    if (host.isEmpty() || host == QLatin1String("localhost"))
        return address;
    if (!address.host.setAddress(host)) {
        *error = QStringLiteral("\"%1\" is no IP address (or localhost) to listen on").arg(host);
        return std::nullopt;
    }
    return address;
}

} // namespace http
