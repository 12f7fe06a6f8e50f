#pragma once

// The automation object "Corvane.App": the generated adaptor relays each
// method of docs/corvane-app.xml to the slot of the same name here. Results
// are variants holding b, i or ay; a call that cannot be answered gets an
// error reply with a message for the user.

#include "spoold/store/readresults.h"
#include "spoold/stream/artstream.h"
#include "streamformat/articlestream.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <functional>

class QDBusServiceWatcher;

namespace spoold::intake {
class ArticleIntake;
class ImportJobs;
} // namespace spoold::intake

namespace spoold::rules {
class ScoreRules;
} // namespace spoold::rules

namespace spoold::sources {
class ArticleSource;
} // namespace spoold::sources

namespace spoold::bus {

class SpoolService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    // Open handles beyond this are refused (a negative handle), so a client
    // that never closes cannot grow the table without bound.
    static constexpr int kMaxHandles = 4096;
    // Score tests and imports run beside the bus thread; beyond this many
    // waiting ones a call is refused rather than queued with its article.
    static constexpr int kMaxWaitingCalls = 32;
    // Calls waiting on a remote source beyond this many are refused.
    static constexpr int kMaxWaitingSourceCalls = 64;

    // `basePath` is the server's own folder (logs, rules, queues), which
    // clients read directly.
    SpoolService(const QString &basePath, sources::ArticleSource &source, rules::ScoreRules &rules,
                 intake::ArticleIntake &importer, intake::ImportJobs &jobs,
                 QObject *parent = nullptr);

    void setPeerAddress(const QString &address) { m_peerAddress = address; }
    static QString version();
    int openHandleCount() const { return int(m_handles.size()); }

    // Closes the handles a client left open when it went away: `client` is
    // the name of its peer connection or its unique name on the bus.
    void releaseClient(const QString &client);

public Q_SLOTS:
    QDBusVariant ControlGetPath();
    QDBusVariant ControlGetVersion();
    QDBusVariant ControlGetInfo();
    QDBusVariant ControlIsIdle();
    QDBusVariant ControlThreadCount();
    QString ControlPeerAddress();
    QDBusVariant ControlImportFile(const QDBusUnixFileDescriptor &file, const QByteArray &name);
    QDBusVariant ControlImportFileWait(const QDBusUnixFileDescriptor &file, const QByteArray &name,
                                       QByteArray &summary);

    QDBusVariant NewsGrpCount();
    QDBusVariant NewsGrpName(int index);
    QDBusVariant NewsGrpOpen(const QByteArray &groupName);
    QDBusVariant NewsGrpClose(int handle);
    QDBusVariant NewsArtCount(int handle);
    QDBusVariant NewsArtNoMin(int handle);
    QDBusVariant NewsArtNoMax(int handle);
    QDBusVariant NewsArtText(int handle, int artNo);
    QDBusVariant NewsArtTextExport(int handle, int artNo);
    QDBusUnixFileDescriptor NewsArtStream(int handle, int first, int last);
    QDBusUnixFileDescriptor NewsArtStreamPart(int handle, int first, int last, int part);
    QDBusUnixFileDescriptor NewsArtStreamSearch(int handle, int first, int last,
                                                const QByteArray &pattern, int scope);

    QDBusVariant NewsScoreListFor(const QByteArray &groupName);
    QDBusVariant NewsScoreTest(const QByteArray &groupName, const QByteArray &articleText,
                               const QByteArray &resultText, QByteArray &resultTextOut);

    QDBusVariant NewsImport(const QByteArray &articleText, const QByteArray &reserved, bool flag1,
                            bool flag2);

private:
    // The group of a handle the caller opened; null after an error reply.
    const QByteArray *groupOf(int handle);
    QDBusVariant refuseHandle(int handle);
    // Starts a stream of the group open under `handle` with `start`, which
    // answers the reader's end or -1 with its error.
    QDBusUnixFileDescriptor
    startStream(int handle,
                const std::function<int(const QByteArray &group, QString *error)> &start);
    // A stream of `part` of first..last of the group open under `handle`.
    QDBusUnixFileDescriptor startPartStream(int handle, int first, int last,
                                            streamformat::Part part);
    QDBusVariant articleText(int handle, int artNo, bool exportForm);
    // Answers a count or mark of the group of `handle`.
    QDBusVariant groupFigure(int handle, int store::GroupStats::*figure);
    QDBusVariant fail(const QString &name, const QString &message);
    // Too many calls wait already: this one is refused, not queued.
    QDBusVariant refuseBusy();

    // What a call answers: a value, or an error reply with its name (after
    // "Corvane.App.Error.") and message.
    struct Answer
    {
        QDBusVariant value;
        QString error;
        QString message;
    };
    // Asks the source (`ask`, which may throw SourceError) and answers with
    // what `conclude` makes of it; a source that cannot answer gets an error
    // reply with its reason. A remote source is asked on a pool of its own
    // and the call answered later, so that the bus thread goes on serving
    // other clients meanwhile; `conclude` then runs back on the bus thread,
    // where it may use the object's state.
    using Ask = std::function<QVariant()>;
    using Conclude = std::function<Answer(const QVariant &)>;
    QDBusVariant fromSource(Ask ask, Conclude conclude = nullptr);
    QDBusVariant give(const Answer &answer);
    // Queues an import job; `wait` answers the call when the job has ended.
    QDBusVariant importFile(const QDBusUnixFileDescriptor &file, const QByteArray &name, bool wait);
    // Answers the current bus call later with what `work` returns, computed
    // on the call pool, so that the bus thread goes on serving other clients.
    // False when not called over D-Bus: the caller then works in place.
    bool answerLater(std::function<QVariantList()> work);
    // Who is calling: the peer connection's name, or the sender's unique
    // name on the bus, which is then watched so its handles go with it.
    QString callingClient();
    // The caller's name as callingClient() answers it, without the watch.
    QString callerName() const;

    struct Handle
    {
        QByteArray group;
        QString client;
    };

    QString m_basePath;
    sources::ArticleSource &m_source;
    rules::ScoreRules &m_rules;
    intake::ArticleIntake &m_importer;
    intake::ImportJobs &m_jobs;
    QString m_peerAddress;
    QByteArrayList m_groups;
    QHash<int, Handle> m_handles;
    QDBusServiceWatcher *m_busClients = nullptr;
    int m_lastHandle = 0;
    // Declared last: its writers stop before anything they read goes away.
    stream::ArtStreams m_streams;
    std::atomic_int m_waitingCalls{0};
    std::atomic_int m_waitingSourceCalls{0};
    // Last, so that they are destroyed (waiting for their calls) first.
    QThreadPool m_calls;
    QThreadPool m_sourceCalls;
};

} // namespace spoold::bus
