/*
 * Brings a spool server up on the session bus and takes it down again. start() lets
 * prepareSource() build either a spool on disk or a bridge to a news server, puts the jobs and the
 * service on top and then claims the bus name. Preparing the store and starting the index come
 * only after the name is won. The peer door opens last and is optional; the steps before it end
 * the start with an exit code when they fail.
 */
#include "spoold/bus/spoolserver.h"
#include "spoold/stream/artrecords.h"

#include "app_adaptor.h"
#include "spoold/bus/busreading.h"
#include "spoold/bus/peerserver.h"
#include "spoold/bus/spoolservice.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/intake/articleimport.h"
#include "spoold/intake/importjobs.h"
#include "spoold/intake/nntpposter.h"
#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/rules/scorerules.h"
#include "spoold/sources/nntpsource.h"
#include "spoold/sources/spoolsource.h"
#include "spoold/store/spoolstore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <unistd.h>

namespace spoold::bus {

// Only notes the folder. Nothing is opened before start(), so the setters can still change what it
// will build.
SpoolServer::SpoolServer(const QString &baseDir, QObject *parent)
    : QObject(parent), m_baseDir(baseDir)
{
}

SpoolServer::~SpoolServer()
{
    if (m_jobs)
        m_jobs->stop();
    // Set only once the name and the spool are won, so m_log exists here; failed starts have
    // already taken back their own registrations.
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QLatin1String(kServiceName));
        bus.unregisterObject(QLatin1String(kObjectPath));
        m_log->write(log::LogEvent::ServerStopped);
    }
    // Calls that wait on a news server end now rather than at its timeout.
    if (m_source)
        m_source->stopWaiting();
    // Both were made without a parent. The peer server holds a pointer to the service, so it goes
    // first; the service refers to the source, rules, intake and jobs, which the unique_ptr
    // members free only after this body.
    delete m_peer;
    delete m_service;
}

int SpoolServer::start(QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
        return NoBus;
    }
    if (const int code = prepareSource(error))
        return code;
    m_jobs = std::make_unique<intake::ImportJobs>(*m_intake, *m_log, 2, m_importIdleTimeout);
    m_service = new SpoolService(m_basePath, *m_source, *m_rules, *m_intake, *m_jobs);
    new AppAdaptor(m_service);

    keepReading(bus);
    const QString path = QLatin1String(kObjectPath);
    // The object comes before the name: a client that sees the name appear can call at once and
    // finds the object there.
    if (!bus.registerObject(path, m_service, QDBusConnection::ExportAdaptors)) {
        *error = QStringLiteral("cannot register the object %1 on the session bus").arg(path);
        return NameTaken;
    }
    if (!bus.registerService(QLatin1String(kServiceName))) {
        bus.unregisterObject(path);
        const QString owner = bus.interface()->serviceOwner(QLatin1String(kServiceName)).value();
        *error = QStringLiteral("the name %1 is already owned on the session bus%2")
                     .arg(QLatin1String(kServiceName),
                          owner.isEmpty() ? QString() : QStringLiteral(" (by %1)").arg(owner));
        return NameTaken;
    }
    // Only the owner of the name may touch the spool: preparing it clears the
    // temporary files of unfinished writes, which belong to the server that
    // runs on it while a second one is still being refused. Calls that arrive
    // meanwhile wait in the event queue until this returns.
    if (m_store && !m_store->prepare(error)) {
        // m_registered is still false, so the destructor would not give these back.
        bus.unregisterService(QLatin1String(kServiceName));
        bus.unregisterObject(path);
        return SpoolUnusable;
    }
    m_registered = true;
    if (m_store && m_indexing) {
        // Only the owner of the name keeps the index, as it keeps the spool.
        m_indexer = std::make_unique<index::SpoolIndexer>(*m_store, m_log.get());
        // The cast holds because prepareSource() sets m_store only in the branch that makes a
        // SpoolSource.
        static_cast<sources::SpoolSource *>(m_source.get())->useIndex(m_indexer.get());
        m_indexer->start();
    }
    // QtDBus keeps a process alive after its bus is gone; a server started
    // by bus activation must not outlive a private bus.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                SLOT(onBusDisconnected()));

    m_peer = new PeerServer(m_service, path);
    // Connected before the door opens, so that no peer's end goes unnoticed. The name sent is the
    // one SpoolService::callerName() gives for a peer, which is how its handles are found.
    connect(m_peer, &PeerServer::connectionClosed, m_service, &SpoolService::releaseClient);
    QString peerError;
    // A server without the door still serves the bus, so a failure is logged and the start goes
    // on.
    if (m_peer->start(&peerError)) {
        m_service->setPeerAddress(m_peer->address());
    } else {
        qCWarning(lcServer) << "no peer-to-peer door:" << peerError;
        m_log->write(log::LogEvent::ServerNoPeerDoor, {{"error", peerError}});
    }
    m_log->write(log::LogEvent::ServerStarted, {{"version", SpoolService::version()},
                                                {"pid", qint64(getpid())},
                                                {"base", QFile::encodeName(m_basePath)}});
    if (m_newsServer)
        qCInfo(lcServer) << "serving the news server" << m_newsServer->endpoint() << "as"
                         << kServiceName << "with the base directory" << m_basePath;
    else
        qCInfo(lcServer) << "serving" << m_basePath << "as" << kServiceName;
    return 0;
}

int SpoolServer::prepareSource(QString *error)
{
    // With no news server set, the folder is the spool itself. m_store is set only here, and
    // start() tests it to decide on preparing and indexing.
    if (!m_newsServer) {
        if (!store::SpoolStore::isBaseDirectory(m_baseDir)) {
            *error = QStringLiteral("%1 is not a base directory (it has no \"groups\" folder)")
                         .arg(m_baseDir);
            return NotABaseDirectory;
        }
        m_store = std::make_unique<store::SpoolStore>(m_baseDir);
        m_basePath = m_store->basePath();
        m_log = std::make_unique<log::ServerLog>(m_store->nativeBase() + "logs");
        m_rules = std::make_unique<rules::ScoreRules>(
            m_store->nativeBase() + rules::ScoreRules::relativePath(), m_log.get());
        // The public header repeats the limit as a plain number; changing just one of the two
        // stops the build here.
        static_assert(kMaxStreamReaders == stream::ChunkHelper::kMaxReaders);
        auto source = std::make_unique<sources::SpoolSource>(*m_store);
        source->setReaders(m_streamReaders);
        m_source = std::move(source);
        m_intake = std::make_unique<intake::ArticleImporter>(*m_store, *m_rules, *m_log);
        return 0;
    }

    // The bridge's own folder: its logs and its score rules, and the queues
    // that clients list, which stay empty here.
    m_basePath = QDir(m_baseDir).absolutePath() + QLatin1Char('/');
    for (const char *sub : {"logs", "server/scores", "groups/news.out", "mails/mail.out"}) {
        if (!QDir().mkpath(m_basePath + QLatin1String(sub))) {
            *error =
                QStringLiteral("cannot create the folder %1").arg(m_basePath + QLatin1String(sub));
            return SpoolUnusable;
        }
    }
    const QByteArray nativeBase = QFile::encodeName(m_basePath);
    m_log = std::make_unique<log::ServerLog>(nativeBase + "logs");
    m_rules = std::make_unique<rules::ScoreRules>(nativeBase + rules::ScoreRules::relativePath(),
                                                  m_log.get());
    auto source = std::make_unique<sources::NntpSource>(*m_newsServer, m_basePath, m_log.get());
    try {
        source->connect();
    } catch (const sources::SourceError &failure) {
        *error = failure.message();
        return NewsServerUnusable;
    }
    // The poster gets the source's stop flag and calls back into the source through a plain
    // pointer. Moving the unique_ptr afterwards leaves the object where it is, and m_intake is
    // destroyed before m_source, so the pointer holds.
    m_intake = std::make_unique<intake::NntpPoster>(*m_newsServer, *m_log, source->stopFlag(),
                                                    [news = source.get()] { news->forgetStats(); });
    m_source = std::move(source);
    return 0;
}

// Ends nothing itself: it logs the loss and leaves the shutdown to whoever listens to busGone().
void SpoolServer::onBusDisconnected()
{
    qCInfo(lcServer) << "the session bus has gone away";
    if (m_log)
        m_log->write(log::LogEvent::ServerBusGone);
    Q_EMIT busGone();
}

} // namespace spoold::bus
