#pragma once

// One HTTP/1.1 request to a server on this machine, blocking, for tests of
// the web pages: the status, the headers and the body of the answer.

#include <QByteArray>
#include <QList>

namespace httptest {

struct Reply
{
    int status = 0; // 0: no answer
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of header `name` (any case); empty when there is none.
    QByteArray header(const QByteArray &name) const;
};

// `method` `path` to 127.0.0.1:`port`, waiting up to 20 s; safe in a thread
// without an event loop.
Reply request(quint16 port, const QByteArray &method, const QByteArray &path);

} // namespace httptest
