/*
 * Sends one blocking request over a fresh TCP socket to this machine and takes the raw answer
 * apart into a Reply. request() collects bytes until the answer is complete, the connection ends
 * or the deadline passes, and only then splits them into status, headers and body. Without a
 * complete head the Reply stays at its defaults.
 */
#include "tests/support/httpget.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace httptest {

QByteArray Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Reply request(quint16 port, const QByteArray &method, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(20000))
        return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    socket.flush();
    // The head, then as many bytes of body as it announces (or all until the
    // server closes the connection).
    QByteArray data;
    const QDeadlineTimer deadline(20000);
    // For a head with "Content-Length: 5", mid(15) skips the name and its colon, and the answer is
    // complete once 5 bytes follow the 4-byte blank-line mark.
    const auto complete = [&data] {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        for (const QByteArray &line : data.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                return data.size() - headEnd - 4 >= line.mid(15).trimmed().toLongLong();
        }
        return false;
    };
    while (!complete() && socket.state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
        // Waiting in slices of 100 ms lets the loop look at the state and the deadline again.
        socket.waitForReadyRead(100);
        data += socket.readAll();
    }
    data += socket.readAll();
    Reply reply;
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    reply.status = statusLine.size() >= 2 ? statusLine[1].toInt() : 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.append(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    reply.body = data.mid(headEnd + 4);
    return reply;
}

} // namespace httptest
