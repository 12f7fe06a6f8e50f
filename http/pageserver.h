#pragma once

// A small read-only web server: each page a path and a function that makes
// its answer when it is asked for. It answers GET of its pages only: another
// method on a page is 405, any other path 404. It listens on one address,
// loopback unless its owner names another, and shows nothing but its pages.
//
// The exporter's metrics page and any report page a front end adds use it;
// the requests are answered on the thread that owns the server, in turn.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace http {

struct Answer
{
    QByteArray contentType; // e.g. "text/plain; version=0.0.4; charset=utf-8"
    QByteArray body;
    int status = 200;
};

// An address to listen on, as given: "127.0.0.1:9793", "[::1]:9793",
// "localhost:9793", ":9793" (loopback), "0.0.0.0:9793" (every address).
struct ListenAddress
{
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0; // 0: one the system picks
};

// The address of `text`; nothing with `error` for text that is none (no port,
// a port beyond 65535, a host that is not an IP address or "localhost").
std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error);

class PageServer
{
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer &) = delete;
    PageServer &operator=(const PageServer &) = delete;

    // Serves `make`'s answer at `path` ("/", "/metrics"); before listen().
    void addPage(const QString &path, std::function<Answer()> make);

    // Listens on `address`; the port listened on, or nothing with `error`.
    std::optional<quint16> listen(const ListenAddress &address, QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace http
