#pragma once

// A small news server for the bridge's end-to-end test: newsgroups held in
// memory, answered over NNTP on a loopback port in any order, on as many
// connections as the bridge opens (one thread each). It speaks MODE READER,
// LIST ACTIVE, GROUP, ARTICLE n, HEAD n, POST and QUIT, which is what the
// bridge uses.

#include <QByteArray>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <limits>
#include <list>
#include <map>
#include <thread>

class FakeNewsServer
{
public:
    using Group = std::map<qint64, QByteArray>; // number -> text (CR LF lines)

    explicit FakeNewsServer(std::map<QByteArray, Group> groups);
    ~FakeNewsServer();

    quint16 port() const { return m_port; }
    // The groups now, with what was posted.
    std::map<QByteArray, Group> groups() const;
    // Closes every open connection, as a server restart would.
    void dropConnections();
    int connections() const { return m_accepted; }
    // From now on a connection beyond `count` open at once is greeted with
    // "502 too many connections" and closed, as many providers do.
    void setMaxConnections(int count) { m_maxOpen = count; }
    // The connections refused so.
    int refused() const { return m_refused; }
    // How many articles were sent in answer to `command` (ARTICLE, HEAD).
    int asked(const QByteArray &command) const;
    // From now on every answer goes out one byte per `pause` (0: at once),
    // as from a server at the end of a very slow line.
    void setDrip(std::chrono::milliseconds pause) { m_drip = pause; }

private:
    void acceptLoop();
    void serve(int fd);
    void send(int fd, const QByteArray &bytes, int generation);
    QByteArray answer(const QByteArray &line, QByteArray *selected, int fd, QByteArray &pending);

    std::map<QByteArray, Group> m_groups;
    std::map<QByteArray, int> m_asked; // by command
    mutable QMutex m_lock;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop{false};
    std::atomic_int m_accepted{0};
    std::atomic_int m_open{0};
    std::atomic_int m_maxOpen{std::numeric_limits<int>::max()};
    std::atomic_int m_refused{0};
    std::atomic_int m_generation{0};
    std::atomic<std::chrono::milliseconds> m_drip{std::chrono::milliseconds(0)};
    std::list<std::thread> m_threads;
    std::thread m_acceptor;
};
