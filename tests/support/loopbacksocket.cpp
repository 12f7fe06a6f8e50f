/*
 * Wraps the POSIX socket calls a small loopback server needs. The descriptor from listen() goes to
 * accept(), and the one accept() returns goes to sendAll() and readLine(); closing both is up to
 * the caller.
 */
#include "tests/support/loopbacksocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

int listen(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind() picks a free one and getsockname() reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int accept(int listenFd, int ms)
{
    pollfd ready{listenFd, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0)
        return -1;
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

void sendAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

bool readLine(int fd, QByteArray &pending, QByteArray *line, const std::function<bool()> &goOn)
{
    for (;;) {
        // Buffered bytes are searched before any wait: "ab\r\ncd" gives "ab" at once and leaves
        // "cd" for the next call.
        const qsizetype end = pending.indexOf("\r\n");
        if (end >= 0) {
            *line = pending.left(end);
            pending.remove(0, end + 2);
            return true;
        }
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            if (!goOn())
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

} // namespace loopback
