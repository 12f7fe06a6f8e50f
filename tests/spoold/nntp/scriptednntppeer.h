#pragma once

// A scripted NNTP server on a loopback port for the bridge's tests. Each
// connection it accepts plays the next script: a greeting, then for each
// command line it expects an answer, sent in the pieces given (so that the
// client has to put split reads together), or the connection dropped, or
// silence. What it received is kept as a log for the test to read.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMutex>

#include <atomic>
#include <thread>

struct NntpExchange
{
    enum Action
    {
        Answer,    // send `answer`
        Drop,      // close the connection without an answer
        Silence,   // say nothing; the connection stays open
        TakeBlock, // send the first piece, read a data block (POST), send the rest
    };
    QByteArray command;    // the line expected, without CR LF
    QByteArrayList answer; // sent piece by piece, each after a short pause
    Action action = Answer;
};

struct NntpScript
{
    QByteArray greeting = "200 scripted server ready\r\n";
    QList<NntpExchange> exchanges;
};

class ScriptedNntpPeer
{
public:
    explicit ScriptedNntpPeer(QList<NntpScript> connections);
    ~ScriptedNntpPeer();

    quint16 port() const { return m_port; }
    // Every line received, in order, with "> " for a new connection's
    // greeting and "! " where a line differed from the script.
    QByteArrayList log() const;
    // The data blocks received after TakeBlock answers, as sent (stuffed).
    QByteArrayList blocks() const;
    int connections() const { return m_accepted; }

private:
    void run();
    void serve(int fd, const NntpScript &script);
    void note(const QByteArray &line);

    QList<NntpScript> m_scripts;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stop{false};
    std::atomic_int m_accepted{0};
    mutable QMutex m_lock;
    QByteArrayList m_log;
    QByteArrayList m_blocks;
    std::thread m_thread;
};

// The usual opening of a connection: MODE READER answered with 200.
NntpScript readerScript(const QList<NntpExchange> &exchanges);
