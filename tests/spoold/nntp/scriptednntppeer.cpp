#include "scriptednntppeer.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Long enough for each piece to arrive in a read of its own.
constexpr auto kPiecePause = std::chrono::milliseconds(15);

void sendAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

// Reads one line (without CR LF) from `fd`, buffering the rest in `pending`;
// false when the peer closed or the stop flag was raised.
bool readLine(int fd, QByteArray &pending, QByteArray *line, const std::atomic_bool &stop)
{
    for (;;) {
        const qsizetype end = pending.indexOf("\r\n");
        if (end >= 0) {
            *line = pending.left(end);
            pending.remove(0, end + 2);
            return true;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            if (stop)
                return false;
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, n);
    }
}

} // namespace

NntpScript readerScript(QList<NntpExchange> exchanges)
{
    NntpScript script;
    script.exchanges << NntpExchange{"MODE READER", {"200 reader mode\r\n"}};
    script.exchanges << exchanges;
    return script;
}

ScriptedNntpPeer::ScriptedNntpPeer(QList<NntpScript> connections)
    : m_scripts(std::move(connections))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::listen(m_listenFd, 8) == 0 &&
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

ScriptedNntpPeer::~ScriptedNntpPeer()
{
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
        while (fd < 0 && !m_stop) {
            pollfd ready{m_listenFd, POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0)
                fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (fd < 0)
            return;
        ++m_accepted;
        serve(fd, script);
        ::close(fd);
    }
}

void ScriptedNntpPeer::serve(int fd, const NntpScript &script)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    note("> " + script.greeting.trimmed());
    sendAll(fd, script.greeting);
    QByteArray pending;
    for (const NntpExchange &exchange : script.exchanges) {
        QByteArray line;
        if (!readLine(fd, pending, &line, m_stop))
            return;
        if (line != exchange.command) {
            note("! " + line + " (expected " + exchange.command + ")");
            sendAll(fd, "500 not in the script\r\n");
            return;
        }
        note(line);
        switch (exchange.action) {
        case NntpExchange::Drop:
            return;
        case NntpExchange::Silence:
            while (!m_stop && readLine(fd, pending, &line, m_stop)) {
            }
            return;
        case NntpExchange::Answer:
            for (const QByteArray &piece : exchange.answer) {
                sendAll(fd, piece);
                if (exchange.answer.size() > 1)
                    std::this_thread::sleep_for(kPiecePause);
            }
            break;
        case NntpExchange::TakeBlock: {
            sendAll(fd, exchange.answer.value(0));
            QByteArray block;
            while (readLine(fd, pending, &line, m_stop) && line != ".")
                block += line + "\r\n";
            {
                const QMutexLocker lock(&m_lock);
                m_blocks << block;
            }
            for (const QByteArray &piece : exchange.answer.mid(1))
                sendAll(fd, piece);
            break;
        }
        }
    }
    // The script is played out: wait for the client to go (QUIT or close).
    QByteArray line;
    while (readLine(fd, pending, &line, m_stop)) {
        if (line == "QUIT")
            break;
        note("! " + line + " (after the script)");
    }
}
