/*
 * Offers one object to clients that connect directly over a Unix socket, without a bus daemon.
 * Starting clears away folders of dead servers, makes a new private folder, locks it and only then
 * listens in it; that lock is how other servers tell a live folder from an abandoned one. Each
 * accepted connection is kept by name in m_connections until its end is noticed or the server is
 * destroyed, and both ways go through release().
 */
#include "spoold/bus/peerserver.h"

#include "spoold/bus/busreading.h"
#include "spoold/log/logunits.h"

#include <QDBusError>
#include <QDBusServer>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::bus {

namespace {

const char kSocketName[] = "socket";
const char kFolderPrefix[] = "srv-";
// A folder that never got its socket is left alone this long, since its
// server may still be starting.
constexpr time_t kStartupGraceSeconds = 60;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The root must be ours and closed to everybody else.
bool ensurePrivateDir(const QByteArray &path, QString *error)
{
    // An existing folder is fine here; the checks below decide whether it can be used.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(QFile::decodeName(path), errnoText());
        return false;
    }
    struct stat st;
    // lstat() does not follow a symbolic link, so a link put in the folder's place fails the
    // S_ISDIR test.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        *error = QStringLiteral("%1 is not a folder of this user").arg(QFile::decodeName(path));
        return false;
    }
    // Any right for group or others counts: 0755 & 077 is 055, so the mode is set to 0700, while
    // 0700 gives 0 and is left as it is.
    if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) {
        *error =
            QStringLiteral("cannot make %1 private: %2").arg(QFile::decodeName(path), errnoText());
        return false;
    }
    return true;
}

} // namespace

PeerServer::PeerServer(QObject *object, const QString &path, QObject *parent)
    : QObject(parent), m_object(object), m_path(path)
{
}

PeerServer::~PeerServer()
{
    // Walks a copy, since release() removes names from m_connections. The hooks must go while this
    // object can still receive their signal.
    for (const QString &name : QSet<QString>(m_connections))
        release(name);
    delete m_server;
    // The socket goes first because rmdir() removes only empty folders. The lock is given up last,
    // so no other server takes this folder for a stale one during the cleanup.
    if (!m_folder.isEmpty()) {
        ::unlink((m_folder + '/' + kSocketName).constData());
        ::rmdir(m_folder.constData());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QByteArray PeerServer::socketRoot()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QFile::encodeName(runtime) + "/corvane-spoold";
}

int PeerServer::removeStaleFolders(const QByteArray &root)
{
    DIR *dir = opendir(root.constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) != 0)
            continue;
        const QByteArray folder = root + '/' + entry->d_name;
        // O_NOFOLLOW skips a symbolic link that bears the prefix. The lock and the checks below
        // work on this descriptor.
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running server holds the lock on its folder; a dead one no longer does.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat st;
            const bool hasSocket = fstatat(fd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0;
            // start() locks its folder before the socket exists, so a socket in an unlocked folder
            // belongs to a server that is gone. Without a socket, the server may be between
            // creating the folder and locking it, so the folder's age decides: after 60 seconds it
            // stays, after 61 it goes.
            if (hasSocket ||
                (fstat(fd, &st) == 0 && time(nullptr) - st.st_mtime > kStartupGraceSeconds)) {
                // Fails harmlessly if there is no socket; rmdir() then decides, and a folder that
                // holds anything else stays and is not counted.
                unlinkat(fd, kSocketName, 0);
                if (::rmdir(folder.constData()) == 0) {
                    ++removed;
                    qCInfo(lcPeer)
                        << "removed the socket folder of a server that is gone:" << folder;
                }
            }
        }
        ::close(fd);
    }
    closedir(dir);
    return removed;
}

bool PeerServer::start(QString *error)
{
    const QByteArray root = socketRoot();
    if (!ensurePrivateDir(root, error))
        return false;
    removeStaleFolders(root);
    QByteArray folder = root + '/' + kFolderPrefix + "XXXXXX";
    // mkdtemp() writes the final name over the X's in place and creates the folder with mode 0700.
    if (!mkdtemp(folder.data())) {
        *error = QStringLiteral("cannot create a socket folder in %1: %2")
                     .arg(QFile::decodeName(root), errnoText());
        return false;
    }
    // Set before the steps that can still fail, so that the destructor removes the folder after a
    // failed start too.
    m_folder = folder;
    // The descriptor stays open for the server's life, as closing it would drop the lock. The
    // kernel also drops it when the process dies, which is what removeStaleFolders() relies on.
    m_lockFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_lockFd < 0 || flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(folder), errnoText());
        return false;
    }
    const QString address =
        QStringLiteral("unix:path=") + QFile::decodeName(folder + '/' + kSocketName);
    m_server = new QDBusServer(address);
    m_server->setAnonymousAuthenticationAllowed(false);
    if (!m_server->isConnected()) {
        *error =
            QStringLiteral("cannot listen on %1: %2").arg(address, m_server->lastError().message());
        return false;
    }
    connect(m_server, &QDBusServer::newConnection, this, &PeerServer::onNewConnection);
    m_address = m_server->address();
    qCInfo(lcPeer) << "peer-to-peer address" << m_address;
    return true;
}

void PeerServer::onNewConnection(const QDBusConnection &connection)
{
    QDBusConnection peer(connection);
    // Done before the object is registered, so the raised limits hold before the first call
    // reaches it.
    keepReading(peer);
    if (!peer.registerObject(m_path, m_object, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcPeer) << "cannot register the object on a peer connection";
        // The name is not in m_connections yet and nothing is hooked up, so letting go of the
        // connection is all the cleanup needed.
        QDBusConnection::disconnectFromPeer(peer.name());
        return;
    }
    m_connections.insert(peer.name());
    watch(peer, true);
    qCDebug(lcPeer) << "peer connected;" << m_connections.size() << "connections";
}

// QtDBus reports the end of a connection only as the local "Disconnected"
// signal. This object outlives every connection it watches, and each hook is
// removed before its connection is let go: QtDBus must never be left with a
// hook whose receiver is gone.
void PeerServer::watch(QDBusConnection connection, bool on)
{
    const QString path = QStringLiteral("/org/freedesktop/DBus/Local");
    const QString interface = QStringLiteral("org.freedesktop.DBus.Local");
    const QString name = QStringLiteral("Disconnected");
    if (on)
        connection.connect(QString(), path, interface, name, this, SLOT(onPeerDisconnected()));
    else
        connection.disconnect(QString(), path, interface, name, this, SLOT(onPeerDisconnected()));
}

void PeerServer::onPeerDisconnected()
{
    // The signal does not say which connection ended; look at all of them.
    for (const QString &name : QSet<QString>(m_connections)) {
        if (!QDBusConnection(name).isConnected())
            release(name);
    }
}

void PeerServer::release(const QString &name)
{
    // Without this every closed client would leave its connection behind.
    {
        // The inner scope ends this handle, and with it its reference to the connection, before
        // disconnectFromPeer() lets go of the name.
        QDBusConnection connection(name);
        watch(connection, false);
        connection.unregisterObject(m_path);
    }
    QDBusConnection::disconnectFromPeer(name);
    // `name` must not refer to an element of m_connections itself, or it would dangle from here
    // on; the callers pass names from their copy. Removal comes before the signal, so receivers
    // find the connection already gone from the set.
    m_connections.remove(name);
    Q_EMIT connectionClosed(name);
    qCDebug(lcPeer) << "peer released;" << m_connections.size() << "connections";
}

} // namespace spoold::bus
