#pragma once

// The automation object "Corvane.App": the generated adaptor relays each
// method of docs/corvane-app.xml to the slot of the same name here. Results
// are variants holding b, i or ay; a call that cannot be answered gets an
// error reply with a message for the user.

#include <QByteArray>
#include <QByteArrayList>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QHash>
#include <QObject>

namespace spoold {

class ArticleImporter;
class ImportJobs;
class ScoreRules;
class SpoolStore;

class SpoolService : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    // Open handles beyond this are refused (a negative handle), so a client
    // that never closes cannot grow the table without bound.
    static constexpr int kMaxHandles = 4096;

    SpoolService(SpoolStore &store, ScoreRules &rules, ArticleImporter &importer, ImportJobs &jobs,
                 QObject *parent = nullptr);

    void setPeerAddress(const QString &address) { m_peerAddress = address; }
    static QString version();
    int openHandleCount() const { return int(m_handles.size()); }

public Q_SLOTS:
    QDBusVariant ControlGetPath();
    QDBusVariant ControlGetVersion();
    QDBusVariant ControlGetInfo();
    QDBusVariant ControlIsIdle();
    QDBusVariant ControlThreadCount();
    QString ControlPeerAddress();
    QDBusVariant ControlImportFile(const QDBusUnixFileDescriptor &file, const QByteArray &name);

    QDBusVariant NewsGrpCount();
    QDBusVariant NewsGrpName(int index);
    QDBusVariant NewsGrpOpen(const QByteArray &groupName);
    QDBusVariant NewsGrpClose(int handle);
    QDBusVariant NewsArtCount(int handle);
    QDBusVariant NewsArtNoMin(int handle);
    QDBusVariant NewsArtNoMax(int handle);
    QDBusVariant NewsArtText(int handle, int artNo);
    QDBusVariant NewsArtTextExport(int handle, int artNo);

    QDBusVariant NewsScoreListFor(const QByteArray &groupName);
    QDBusVariant NewsScoreTest(const QByteArray &groupName, const QByteArray &articleText,
                               const QByteArray &resultText, QByteArray &resultTextOut);

    QDBusVariant NewsImport(const QByteArray &articleText, const QByteArray &reserved, bool flag1, bool flag2);

private:
    // The group of an open handle; null after an error reply.
    const QByteArray *groupOf(int handle);
    QDBusVariant articleText(int handle, int artNo, bool exportForm);
    QDBusVariant fail(const QString &name, const QString &message);

    SpoolStore &m_store;
    ScoreRules &m_rules;
    ArticleImporter &m_importer;
    ImportJobs &m_jobs;
    QString m_peerAddress;
    QByteArrayList m_groups;
    QHash<int, QByteArray> m_handles;
    int m_lastHandle = 0;
};

} // namespace spoold
