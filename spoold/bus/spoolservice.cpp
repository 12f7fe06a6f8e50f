/*
 * Answers automation calls about newsgroups, articles, scores and imports, from the session bus or
 * a peer connection. Questions to the article source go through fromSource(), which answers a
 * local source's in place and sends a remote one's to a single thread, then finishes the reply on
 * the object's own thread, where the group list and the handles are kept. Score tests and article
 * deliveries run on a second pool through answerLater(). A handle belongs to the client that
 * opened it and is dropped by releaseClient() when that client goes.
 */
#include "spoold/bus/spoolservice.h"

#include "spoold/intake/articleintake.h"
#include "spoold/intake/importjobs.h"
#include "spoold/log/logunits.h"
#include "spoold/rules/scorerules.h"
#include "spoold/sources/articlesource.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QLoggingCategory>

#include <climits>
#include <fcntl.h>
#include <optional>

namespace spoold::bus {

namespace {

QDBusVariant value(const QVariant &v)
{
    return QDBusVariant(v);
}

QDBusVariant bytes(const QByteArray &b)
{
    return QDBusVariant(QVariant(b));
}

// range(5, 20) gives "5..20", for the names of streams.
QByteArray range(int first, int last)
{
    return QByteArray::number(first) + ".." + QByteArray::number(last);
}

} // namespace

SpoolService::SpoolService(const QString &basePath, sources::ArticleSource &source,
                           rules::ScoreRules &rules, intake::ArticleIntake &importer,
                           intake::ImportJobs &jobs, QObject *parent)
    : QObject(parent), m_basePath(basePath), m_source(source), m_rules(rules), m_importer(importer),
      m_jobs(jobs)
{
    m_calls.setMaxThreadCount(2);
    // Calls to a remote source take turns on its connection anyway, and that
    // connection (a socket) must stay on the thread that made it: one thread,
    // kept for the server's life.
    m_sourceCalls.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread; by default the pool would end it after 30 seconds
    // and make another for the next call.
    m_sourceCalls.setExpiryTimeout(-1);
}

// Runs `work` on a pool thread and sends its values as the reply: the return value first, then the
// out parameters. True means the reply is taken care of, even if it is a refusal, and the slot's
// own return value is not sent. False means a caller in this process, for whom the slot must do
// the work itself.
bool SpoolService::answerLater(std::function<QVariantList()> work)
{
    if (!calledFromDBus())
        return false;
    // Counts queued and running calls. The object's thread adds to the counter and the workers
    // only subtract, so the limit cannot be overrun between this test and the increment.
    if (m_waitingCalls.load() >= kMaxWaitingCalls) {
        refuseBusy();
        return true;
    }
    setDelayedReply(true);
    ++m_waitingCalls;
    // message() and connection() are valid only while the slot runs, so the worker gets copies.
    m_calls.start([this, call = message(), connection = connection(), work = std::move(work)] {
        QDBusMessage reply;
        try {
            reply = call.createReply(work());
        } catch (...) {
            qCWarning(lcService) << "a call failed with an exception";
            reply =
                call.createErrorReply(QStringLiteral("Corvane.App.Error.Failed"),
                                      QStringLiteral("The server could not complete the call."));
        }
        // Done before the reply goes out, so that a client that calls again on receiving it finds
        // the place free.
        --m_waitingCalls;
        // QDBusConnection may send from any thread.
        connection.send(reply);
    });
    return true;
}

QString SpoolService::callerName() const
{
    if (!calledFromDBus())
        return {};
    // A peer connection has no bus daemon to vouch for a sender: the
    // connection itself is the client, and PeerServer reports its end.
    const QDBusConnection caller = connection();
    if (caller.name() != QDBusConnection::sessionBus().name())
        return caller.name();
    // The sender's unique name, such as :1.42, not a well-known name it may own.
    return message().service();
}

// Like callerName(), but also arranges for releaseClient() to run when a bus client ends; meant
// for calls that record something under the client's name.
QString SpoolService::callingClient()
{
    QString client = callerName();
    if (client.isEmpty())
        return client;
    QDBusConnection caller = connection();
    if (caller.name() != QDBusConnection::sessionBus().name())
        return client;
    if (!m_busClients) {
        m_busClients = new QDBusServiceWatcher(this);
        m_busClients->setConnection(caller);
        m_busClients->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_busClients, &QDBusServiceWatcher::serviceUnregistered, this,
                &SpoolService::releaseClient);
    }
    if (!m_busClients->watchedServices().contains(client)) {
        m_busClients->addWatchedService(client);
        // A client that ended before the watch was in place is never
        // reported: release what it is given now as soon as it is recorded.
        if (!caller.interface()->isServiceRegistered(client).value())
            QMetaObject::invokeMethod(
                this, [this, client] { releaseClient(client); }, Qt::QueuedConnection);
    }
    return client;
}

void SpoolService::releaseClient(const QString &client)
{
    if (m_busClients)
        m_busClients->removeWatchedService(client);
    const qsizetype released = m_handles.removeIf([&](QHash<int, Handle>::iterator it) {
        if (it.value().client != client)
            return false;
        m_streams.handleClosed(it.key());
        return true;
    });
    if (released > 0) {
        qCDebug(lcService) << "released" << released << "group handles of" << client
                           << "which went away;" << m_handles.size() << "open";
    }
}

QString SpoolService::version()
{
    return QStringLiteral(SPOOLD_VERSION);
}

// Sends "Busy", for example, as Corvane.App.Error.Busy. Once an error reply is sent, QtDBus
// ignores the slot's return value, so callers can simply return the empty one. A caller in this
// process sees only that empty value.
QDBusVariant SpoolService::fail(const QString &name, const QString &message)
{
    qCDebug(lcService) << "error reply:" << message;
    if (calledFromDBus())
        sendErrorReply(QStringLiteral("Corvane.App.Error.") + name, message);
    return {};
}

QDBusVariant SpoolService::refuseBusy()
{
    return fail(QStringLiteral("Busy"),
                QStringLiteral("The server is busy with other calls; try again later."));
}

QDBusVariant SpoolService::give(const Answer &answer)
{
    return answer.error.isEmpty() ? answer.value : fail(answer.error, answer.message);
}

// Asks the source and turns the result into the reply. `ask` may run on the source thread, so it
// must keep to m_source and captured copies. `conclude` runs on the object's thread and may change
// m_groups and m_handles without a lock; it is skipped when the source fails. Neither can rely on
// the D-Bus context, which is gone by the time a delayed call gets to them.
QDBusVariant SpoolService::fromSource(Ask ask, Conclude conclude)
{
    if (!conclude)
        conclude = [](const QVariant &result) { return Answer{QDBusVariant(result), {}, {}}; };
    const auto sourceFailed = [](const QString &reason) {
        qCWarning(lcService) << "the source could not answer:" << reason;
        return Answer{{}, QStringLiteral("Failed"), reason};
    };
    if (!m_source.isRemote() || !calledFromDBus()) {
        try {
            return give(conclude(ask()));
        } catch (const sources::SourceError &error) {
            return give(sourceFailed(error.message()));
        }
    }
    if (m_waitingSourceCalls.load() >= kMaxWaitingSourceCalls)
        return refuseBusy();
    setDelayedReply(true);
    ++m_waitingSourceCalls;
    m_sourceCalls.start([this, ask = std::move(ask), conclude = std::move(conclude), sourceFailed,
                         call = message(), connection = connection()] {
        QVariant result;
        std::optional<QString> failure;
        try {
            result = ask();
        } catch (const sources::SourceError &error) {
            failure = error.message();
        } catch (...) {
            failure = QStringLiteral("The server could not complete the call.");
        }
        --m_waitingSourceCalls;
        // Dropped by Qt when the object is gone by then: the server is ending.
        QMetaObject::invokeMethod(
            this,
            [=] {
                const Answer answer = failure ? sourceFailed(*failure) : conclude(result);
                // fail() replies to the call being handled, and here that is no longer this one,
                // so the reply is built from the copied message.
                connection.send(
                    answer.error.isEmpty()
                        ? call.createReply(QVariant::fromValue(answer.value))
                        : call.createErrorReply(QStringLiteral("Corvane.App.Error.") + answer.error,
                                                answer.message));
            },
            Qt::QueuedConnection);
    });
    return {};
}

QDBusVariant SpoolService::ControlGetPath()
{
    return bytes(QFile::encodeName(m_basePath));
}

QDBusVariant SpoolService::ControlGetVersion()
{
    return bytes(version().toUtf8());
}

QDBusVariant SpoolService::ControlGetInfo()
{
    return fromSource([this] {
        const QString info =
            QStringLiteral("corvane-spoold %1, substitute Corvane server, %2, %3 newsgroups")
                .arg(version(), m_source.describe())
                .arg(m_source.groups().size());
        return QVariant(info.toUtf8());
    });
}

QDBusVariant SpoolService::ControlIsIdle()
{
    return value(m_jobs.isIdle());
}

QDBusVariant SpoolService::ControlThreadCount()
{
    return value(m_jobs.runningWorkers());
}

QString SpoolService::ControlPeerAddress()
{
    return m_peerAddress;
}

QDBusVariant SpoolService::ControlImportFile(const QDBusUnixFileDescriptor &file,
                                             const QByteArray &name)
{
    // The reply tells that the import has started, not how it ended.
    return importFile(file, name, false);
}

QDBusVariant SpoolService::ControlImportFileWait(const QDBusUnixFileDescriptor &file,
                                                 const QByteArray &name, QByteArray &)
{
    // The summary travels in the delayed reply, so the out parameter stays untouched. A caller in
    // this process has no reply to wait for and gets the same answer as from ControlImportFile().
    return importFile(file, name, calledFromDBus());
}

QDBusVariant SpoolService::importFile(const QDBusUnixFileDescriptor &file, const QByteArray &name,
                                      bool wait)
{
    if (!file.isValid())
        return fail(QStringLiteral("InvalidArgs"),
                    QStringLiteral("No file descriptor was passed."));
    // The message's descriptor closes with its QDBusUnixFileDescriptor, while the import goes on
    // after this call, so it needs a duplicate of its own. Close-on-exec keeps that one out of
    // programs the process may start.
    const int fd = fcntl(file.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return fail(QStringLiteral("Failed"),
                    QStringLiteral("The file descriptor cannot be used."));
    intake::ImportJobs::Finished finished;
    if (wait) {
        // Sends both values of the call: whether the import was complete, and the summary for the
        // out parameter. The name is cut to 256 bytes, so one of 300 loses its last 44.
        finished = [call = message(), connection = connection(),
                    name = name.left(256)](const intake::ImportJobs::Outcome &outcome) {
            connection.send(call.createReply(
                {QVariant::fromValue(value(outcome.complete())), outcome.summary(name)}));
        };
    }
    QString error;
    if (!m_jobs.start(fd, name.left(256), &error, std::move(finished)))
        return fail(QStringLiteral("Failed"), QStringLiteral("Import refused: %1.").arg(error));
    // From here on the reply is the job's to send; the true below is dropped.
    if (wait)
        setDelayedReply(true);
    return value(true);
}

QDBusVariant SpoolService::NewsGrpCount()
{
    return fromSource([this] { return QVariant::fromValue(m_source.groups()); },
                      [this](const QVariant &groups) {
                          // The list stays behind for NewsGrpName(), whose indexes refer to it: a
                          // count of 3 means indexes 0 to 2.
                          m_groups = groups.value<QByteArrayList>();
                          return Answer{value(int(m_groups.size())), {}, {}};
                      });
}

// Names come from the list of the last count, shared by all clients, so walking the indexes does
// not ask the source each time. The source is asked here only while that list is empty.
QDBusVariant SpoolService::NewsGrpName(int index)
{
    const auto name = [this, index] {
        if (index < 0 || index >= m_groups.size())
            return Answer{{},
                          QStringLiteral("InvalidIndex"),
                          QStringLiteral("No newsgroup has the index %1.").arg(index)};
        return Answer{bytes(m_groups.at(index)), {}, {}};
    };
    if (!m_groups.isEmpty())
        return give(name());
    return fromSource([this] { return QVariant::fromValue(m_source.groups()); },
                      [this, name](const QVariant &groups) {
                          m_groups = groups.value<QByteArrayList>();
                          return name();
                      });
}

// Answers the new handle, or -1 for an unknown group or when too many handles are open across all
// clients; those two cases are values, not error replies.
QDBusVariant SpoolService::NewsGrpOpen(const QByteArray &groupName)
{
    // callingClient() is evaluated now, during the call; when the second function runs for a
    // remote source there is no current caller to ask.
    return fromSource([this, groupName] { return QVariant(m_source.hasGroup(groupName)); },
                      [this, groupName, client = callingClient()](const QVariant &known) {
                          if (!known.toBool())
                              return Answer{value(-1), {}, {}};
                          if (m_handles.size() >= kMaxHandles) {
                              qCWarning(lcService) << "refusing a group handle: too many are open";
                              return Answer{value(-1), {}, {}};
                          }
                          // Numbers start again at 1 after INT_MAX, which also avoids signed
                          // overflow. Handles still open are stepped over: after 7, with 8 still
                          // open, the next is 9.
                          do {
                              m_lastHandle = m_lastHandle == INT_MAX ? 1 : m_lastHandle + 1;
                          } while (m_handles.contains(m_lastHandle));
                          m_handles.insert(m_lastHandle, Handle{groupName, client});
                          return Answer{value(m_lastHandle), {}, {}};
                      });
}

// Answers false for a number that is not open, but an error for another client's handle.
QDBusVariant SpoolService::NewsGrpClose(int handle)
{
    const auto it = m_handles.constFind(handle);
    if (it == m_handles.constEnd())
        return value(false);
    if (it.value().client != callerName())
        return refuseHandle(handle);
    m_streams.handleClosed(handle);
    m_handles.erase(it);
    return value(true);
}

QDBusVariant SpoolService::refuseHandle(int handle)
{
    return fail(QStringLiteral("InvalidHandle"),
                QStringLiteral("%1 is not an open group handle.").arg(handle));
}

// Answers null after sending the error, so callers just return. The pointer leads into m_handles
// and holds only until that table changes; work that may run later must copy the name.
const QByteArray *SpoolService::groupOf(int handle)
{
    // Another client's handle is as good as none: no client can read from,
    // stream from or close what another opened.
    const auto it = m_handles.constFind(handle);
    if (it != m_handles.constEnd() && it.value().client == callerName())
        return &it.value().group;
    refuseHandle(handle);
    return nullptr;
}

QDBusVariant SpoolService::groupFigure(int handle, int store::GroupStats::*figure)
{
    const QByteArray *group = groupOf(handle);
    if (!group)
        return {};
    // Copies the name, as the handle may be closed while the question waits.
    return fromSource(
        [this, group = *group, figure] { return QVariant(m_source.stats(group).*figure); });
}

QDBusVariant SpoolService::NewsArtCount(int handle)
{
    return groupFigure(handle, &store::GroupStats::count);
}

QDBusVariant SpoolService::NewsArtNoMin(int handle)
{
    return groupFigure(handle, &store::GroupStats::min);
}

QDBusVariant SpoolService::NewsArtNoMax(int handle)
{
    return groupFigure(handle, &store::GroupStats::max);
}

QDBusVariant SpoolService::articleText(int handle, int artNo, bool exportForm)
{
    const QByteArray *group = groupOf(handle);
    if (!group)
        return {};
    // An article over the size limit comes back as no value.
    return fromSource(
        [this, group = *group, artNo, exportForm] {
            QByteArray text;
            // Other read results pass on whatever `text` holds. Even an empty text makes a valid
            // QVariant, so it is not taken for the too-large case below.
            if (m_source.readArticle(group, artNo, &text) == store::ReadResult::TooLarge)
                return QVariant();
            return QVariant(exportForm ? spoold::store::exportForm(text) : text);
        },
        [artNo](const QVariant &text) {
            if (!text.isValid())
                return Answer{
                    {}, QStringLiteral("TooLarge"), stream::ArtStreams::tooLargeMessage(artNo)};
            return Answer{QDBusVariant(text), {}, {}};
        });
}

QDBusVariant SpoolService::NewsArtText(int handle, int artNo)
{
    return articleText(handle, artNo, false);
}

QDBusVariant SpoolService::NewsArtTextExport(int handle, int artNo)
{
    return articleText(handle, artNo, true);
}

QDBusUnixFileDescriptor SpoolService::NewsArtStream(int handle, int first, int last)
{
    return startPartStream(handle, first, last, streamformat::WholeText);
}

QDBusUnixFileDescriptor SpoolService::NewsArtStreamPart(int handle, int first, int last, int part)
{
    // Checked before the cast below, so that the enum holds only known parts.
    if (part < 0 || part > streamformat::kLastPart) {
        fail(QStringLiteral("InvalidArgs"),
             QStringLiteral("%1 is not a part of an article stream (0: the whole text, 1: the "
                            "header, 2: the size).")
                 .arg(part));
        return {};
    }
    return startPartStream(handle, first, last, streamformat::Part(part));
}

QDBusUnixFileDescriptor SpoolService::NewsArtStreamSearch(int handle, int first, int last,
                                                          const QByteArray &pattern, int scope)
{
    if (scope < 0 || scope > streamformat::kLastScope) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("The scope must be 0 (whole text), 1 (header) or 2 (body)."));
        return {};
    }
    // The outer function runs before startStream() returns and may use references. The inner one
    // is handed to m_streams and holds copies, so it can still run when the call is over.
    return startStream(handle, [&](const QByteArray &group, QString *error) {
        return m_streams.start(
            {handle, callerName()}, "search of " + group + ' ' + range(first, last),
            [this, group, first, last, pattern,
             scope = streamformat::Scope(scope)](int fd, const std::atomic_bool &stop) {
                return m_source.writeSearchStream(group, fd, first, last, pattern, scope, stop);
            },
            error);
    });
}

QDBusUnixFileDescriptor SpoolService::startPartStream(int handle, int first, int last,
                                                      streamformat::Part part)
{
    return startStream(handle, [&](const QByteArray &group, QString *error) {
        // The text names the stream, for example "news.test 5..20 part 1". The handle goes along
        // because m_streams is told through handleClosed() when it is given up.
        return m_streams.start(
            {handle, callerName()},
            group + ' ' + range(first, last) + " part " + QByteArray::number(int(part)),
            [this, group, first, last, part](int fd, const std::atomic_bool &stop) {
                return m_source.writeStream(group, fd, first, last, part, stop);
            },
            error);
    });
}

// Common path of the streams: checks the handle, then whether the connection can carry a
// descriptor, and only then calls `start`, so no stream is begun for a reply that could not
// deliver it. `start` answers the reader's descriptor, or a negative number with `error` set.
QDBusUnixFileDescriptor
SpoolService::startStream(int handle,
                          const std::function<int(const QByteArray &, QString *)> &start)
{
    const QByteArray *group = groupOf(handle);
    if (!group)
        return {};
    // The reader's end travels in the reply; a connection that cannot carry
    // it is told so, and the client reads article by article instead.
    if (calledFromDBus() &&
        !(connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("This connection cannot pass file descriptors."));
        return {};
    }
    QString error;
    const int fd = start(*group, &error);
    if (fd < 0) {
        qCWarning(lcService) << "refusing an article stream:" << error;
        fail(QStringLiteral("Failed"), QStringLiteral("No article stream: %1.").arg(error));
        return {};
    }
    QDBusUnixFileDescriptor readEnd;
    // Hands over the descriptor itself; setFileDescriptor() would duplicate it and leave this one
    // open.
    readEnd.giveFileDescriptor(fd);
    return readEnd;
}

QDBusVariant SpoolService::NewsScoreListFor(const QByteArray &groupName)
{
    return bytes(m_rules.current()->listFor(groupName));
}

QDBusVariant SpoolService::NewsScoreTest(const QByteArray &groupName, const QByteArray &articleText,
                                         const QByteArray &, QByteArray &resultTextOut)
{
    if (articleText.size() > store::SpoolStore::kMaxArticleSize) {
        return fail(QStringLiteral("TooLarge"),
                    QStringLiteral("The article is larger than %1 bytes.")
                        .arg(store::SpoolStore::kMaxArticleSize));
    }
    // Captures what current() gives at the moment of the call, so a test that waits in the queue
    // does not ask for the rules again.
    auto score = [rules = m_rules.current(), groupName, articleText] {
        return rules->test(groupName, articleText);
    };
    if (answerLater([score] {
            const rules::RuleSet::Verdict verdict = score();
            return QVariantList{QVariant::fromValue(value(verdict.score)), verdict.explanation};
        }))
        return {};
    // Reached only by callers in this process, since answerLater() takes every call from D-Bus.
    const rules::RuleSet::Verdict verdict = score();
    resultTextOut = verdict.explanation;
    return value(verdict.score);
}

// Answers whether the article was accepted; the other parameters have no effect. With two pool
// threads, two deliveries can run at once, beside those of the import jobs, which were given the
// same intake.
QDBusVariant SpoolService::NewsImport(const QByteArray &articleText, const QByteArray &, bool, bool)
{
    auto import = [this, articleText] {
        return m_importer.deliver(articleText, "automation call").accepted;
    };
    if (answerLater([import] { return QVariantList{QVariant::fromValue(value(import()))}; }))
        return {};
    return value(import());
}

} // namespace spoold::bus
