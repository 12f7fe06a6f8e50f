/*
 * Plays the scripts on a thread of its own, one connection after another. run() accepts and closes
 * the sockets, while serve() holds each received line against the next expected command and ends
 * the connection at the first difference. The log and the data blocks are shared with the test's
 * thread under one mutex, and a stop flag ends the waiting.
 */
#include "tests/spoold/nntp/scriptednntppeer.h"

#include "tests/support/loopbacksocket.h"

#include <QMutexLocker>

#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough for each piece to arrive in a read of its own.
constexpr auto kPiecePause = std::chrono::milliseconds(15);

} // namespace

NntpScript readerScript(const QList<NntpExchange> &exchanges)
{
    NntpScript script;
    script.exchanges << NntpExchange{"MODE READER", {"200 reader mode\r\n"}};
    script.exchanges << exchanges;
    return script;
}

ScriptedNntpPeer::ScriptedNntpPeer(QList<NntpScript> connections)
    : m_scripts(std::move(connections))
{
    m_listenFd = loopback::listen(&m_port);
    // Started last, since run() uses the listening descriptor and the scripts.
    m_thread = std::thread([this] { run(); });
}

ScriptedNntpPeer::~ScriptedNntpPeer()
{
    // The flag must be set before the join, or a thread waiting for a client would not end.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

void ScriptedNntpPeer::note(const QByteArray &line)
{
    const QMutexLocker lock(&m_lock);
    m_log << line;
}

QByteArrayList ScriptedNntpPeer::log() const
{
    const QMutexLocker lock(&m_lock);
    return m_log;
}

QByteArrayList ScriptedNntpPeer::blocks() const
{
    const QMutexLocker lock(&m_lock);
    return m_blocks;
}

void ScriptedNntpPeer::run()
{
    for (const NntpScript &script : m_scripts) {
        int fd = -1;
        // Short waits of 100 ms let the loop notice m_stop when no client comes.
        while (fd < 0 && !m_stop)
            fd = loopback::accept(m_listenFd, 100);
        if (fd < 0)
            return;
        ++m_accepted;
        serve(fd, script);
        ::close(fd);
    }
}

void ScriptedNntpPeer::serve(int fd, const NntpScript &script)
{
    // pending carries bytes read beyond one line over to the next call, so it must live as long as
    // the connection.
    const auto readLine = [this, fd](QByteArray &pending, QByteArray *line) {
        return loopback::readLine(fd, pending, line, [this] { return !m_stop; });
    };
    // Without this, small pieces could be held back and merged, and the client would not see split
    // reads.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    note("> " + script.greeting.trimmed());
    loopback::sendAll(fd, script.greeting);
    QByteArray pending;
    for (const NntpExchange &exchange : script.exchanges) {
        QByteArray line;
        if (!readLine(pending, &line))
            return;
        if (line != exchange.command) {
            note("! " + line + " (expected " + exchange.command + ")");
            loopback::sendAll(fd, "500 not in the script\r\n");
            return;
        }
        note(line);
        switch (exchange.action) {
        case NntpExchange::Drop:
            return;
        case NntpExchange::Silence:
            // Reading on keeps the connection open until the client leaves or the peer stops;
            // these lines are not logged.
            while (!m_stop && readLine(pending, &line)) {
            }
            return;
        case NntpExchange::Answer:
            for (const QByteArray &piece : exchange.answer) {
                loopback::sendAll(fd, piece);
                if (exchange.answer.size() > 1)
                    std::this_thread::sleep_for(kPiecePause);
            }
            break;
        case NntpExchange::TakeBlock: {
            loopback::sendAll(fd, exchange.answer.value(0));
            QByteArray block;
            // Dot-stuffed lines stay as received: ".." is kept and only a lone "." ends the block.
            while (readLine(pending, &line) && line != ".")
                block += line + "\r\n";
            {
                // The block is stored before the final answer goes out, so a client that has that
                // answer can find it in blocks().
                const QMutexLocker lock(&m_lock);
                m_blocks << block;
            }
            for (const QByteArray &piece : exchange.answer.mid(1))
                loopback::sendAll(fd, piece);
            break;
        }
        }
    }
    // The script is played out: wait for the client to go (QUIT or close).
    QByteArray line;
    while (readLine(pending, &line)) {
        if (line == "QUIT")
            break;
        note("! " + line + " (after the script)");
    }
}
