#pragma once

// A private peer-to-peer D-Bus server beside the bus name: clients that found
// the object on the bus may talk to it directly, without the bus daemon's hop.
// The socket lives in a 0700 folder of its own under
// $XDG_RUNTIME_DIR/corvane-spoold/, held by a lock for the server's lifetime,
// so that folders of servers that died (even by SIGKILL) can be recognised
// and removed at the next start. Only the same user may connect.

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusServer;

namespace spoold::bus {

class PeerServer : public QObject
{
    Q_OBJECT
public:
    // `object` is registered at `path` on every peer connection.
    PeerServer(QObject *object, const QString &path, QObject *parent = nullptr);
    ~PeerServer() override;

    // Clears stale folders and starts listening; false (and an empty address)
    // when no safe place for the socket is available.
    bool start(QString *error);
    QString address() const { return m_address; }
    int connectionCount() const { return int(m_connections.size()); }

    // The folder all servers of this user keep their sockets in.
    static QByteArray socketRoot();
    // Removes the folders of servers that are no longer running; returns how many.
    static int removeStaleFolders(const QByteArray &root);

Q_SIGNALS:
    // A peer connection has ended; `name` is the connection's name as the
    // object saw it in QDBusContext::connection().
    void connectionClosed(const QString &name);

private Q_SLOTS:
    void onNewConnection(const QDBusConnection &connection);
    void onPeerDisconnected();

private:
    void watch(QDBusConnection connection, bool on);
    void release(const QString &name);

    QObject *m_object;
    QString m_path;
    QDBusServer *m_server = nullptr;
    QString m_address;
    QByteArray m_folder;
    int m_lockFd = -1;
    QSet<QString> m_connections;
};

} // namespace spoold::bus
