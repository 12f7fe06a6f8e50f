/*
 * Keeps a per-server history as a text file that is reread and rewritten whole for each added
 * record. A caller takes the HistoryLock, reads the old text with readHistoryText, whose callback
 * judges it, and passes the parsed records to saveHistoryWith. That function thins them by age and
 * count, trims them to the byte limit and replaces the file. The lock has to be held from the read
 * through the save, or a record another program adds in between would be lost.
 */
#include "platform/historyfile.h"

#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace platform {

namespace {

// How long a second program waits for another's write of the same history.
constexpr int LockWaitMSecs = 10000;

QString errorText(const QString &what, const QString &path, const QString &reason)
{
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

} // namespace

QString historyFileIn(const QString &folder, const QString &kind, const QByteArray &serverPath)
{
    // The first 16 hex digits (64 bits) of the hash give a short name without slashes, whatever
    // bytes the path holds.
    const QByteArray hash =
        QCryptographicHash::hash(serverPath, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("%1-%2.history").arg(kind, QLatin1String(hash)));
}

HistoryLock::HistoryLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
{
    // The lock file lies beside the history, so the folder must exist before the lock can be
    // taken.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the folder %1")
                            .arg(QDir::toNativeSeparators(folder))
                            .toStdString());
    if (!m_lock.tryLock(LockWaitMSecs))
        throw FileError(errorText(QStringLiteral("Cannot lock"), path,
                                  m_lock.error() == QLockFile::LockFailedError
                                      ? QStringLiteral("another program holds it")
                                      : QStringLiteral("the lock file cannot be written"))
                            .toStdString());
}

HistoryText readHistoryText(const QString &path, qint64 maxBytes, const QString &what,
                            const std::function<bool(const QByteArray &)> &accept)
{
    HistoryText text;
    QFile file(path);
    if (!file.exists())
        return text;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(
            errorText(QStringLiteral("Cannot read"), path, file.errorString()).toStdString());
    // The size is checked before reading, so an oversized file is never loaded; it stays unsound
    // and is set aside below.
    bool sound = false;
    if (file.size() <= maxBytes) {
        text.data = file.readAll();
        sound = file.error() == QFileDevice::NoError && accept(text.data);
    }
    // A failed read says nothing about the contents, so it raises here, before the file could be
    // renamed as damaged.
    if (file.error() != QFileDevice::NoError)
        throw FileError(
            errorText(QStringLiteral("Cannot read"), path, file.errorString()).toStdString());
    file.close();
    if (sound)
        return text;
    text.data.clear();
    const QString aside =
        path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // QFile::rename does not overwrite, so a second set-aside within the same second raises an
    // error and keeps the earlier copy.
    if (!file.rename(aside))
        throw FileError(
            errorText(QStringLiteral("Cannot set aside the damaged"), path, file.errorString())
                .toStdString());
    text.setAside = QStringLiteral("The %1 %2 was damaged or belonged to another server; it was "
                                   "renamed to %3 and a new one begun.")
                        .arg(what, QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside));
    return text;
}

QList<qsizetype> thinnedRecords(const QList<qint64> &times, qint64 now, int maxRecords)
{
    QList<qsizetype> kept;
    // A record older than a day is kept when it opens its hour (or its day):
    // when the record kept before it lies in another one.
    std::optional<qint64> lastKept;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Negative for a record dated after now, which therefore passes as recent.
        const qint64 age = now - times[i];
        if (age > KeepDailySeconds)
            continue;
        const qint64 slot = age <= KeepHourlySeconds ? OneHour : OneDay;
        // For records two days old at 7200, 9000 and 10800, the hour numbers are 2, 2 and 3, so
        // the second is dropped and the third kept.
        if (age <= KeepEveryRecordSeconds || !lastKept || *lastKept / slot != times[i] / slot) {
            kept << i;
            lastKept = times[i];
        }
    }
    // The oldest go first: with 5 kept and a limit of 3, the first two indexes are removed. A
    // negative limit counts as 0.
    if (kept.size() > maxRecords)
        kept.remove(0, kept.size() - std::max(maxRecords, 0));
    return kept;
}

QByteArray historyTextWith(const QByteArray &head, const QByteArray &data,
                           const QList<qsizetype> &starts, const QList<qsizetype> &kept,
                           const QByteArray &newest, qint64 maxBytes)
{
    const auto spanOf = [&](qsizetype record) {
        const qsizetype end = record + 1 < starts.size() ? starts[record + 1] : data.size();
        return QByteArrayView(data).sliced(starts[record], end - starts[record]);
    };
    // The newest kept records that fit beside the head and the new one.
    qint64 size = head.size() + newest.size();
    qsizetype first = kept.size();
    // Walks back from the newest and stops at the first record that does not fit, so no gap
    // arises. With head and newest at 150 bytes, a limit of 400 and records of 80, 120 and 100,
    // the size grows to 250, then 370; the 80 would make 450, so first ends at 1.
    while (first > 0 && size + spanOf(kept[first - 1]).size() <= maxBytes) {
        --first;
        size += spanOf(kept[first]).size();
    }
    QByteArray out;
    out.reserve(size);
    out += head;
    for (qsizetype i = first; i < kept.size(); ++i)
        out += spanOf(kept[i]);
    out += newest;
    return out;
}

namespace {
// Shared by the writer and isHistoryHead, which must agree on it, trailing space included.
constexpr char ServerTag[] = "server ";
} // namespace

bool isHistoryHead(qsizetype lineNo, QByteArrayView line, const QByteArray &magic,
                   const QByteArray &serverPath)
{
    if (lineNo == 0)
        return line == QByteArrayView(magic);
    // Percent-encoding keeps a path with a line feed on one line; the decoded bytes must match
    // exactly.
    return line.startsWith(ServerTag) &&
           QByteArray::fromPercentEncoding(
               line.sliced(qsizetype(qstrlen(ServerTag))).toByteArray()) == serverPath;
}

void saveHistoryWith(const QString &path, const QByteArray &magic, const QByteArray &serverPath,
                     const HistoryRecords &before, qint64 now, const QByteArray &newest,
                     int maxRecords, qint64 maxBytes)
{
    // One place is left for the newest record, which is written even when maxRecords is 0.
    const QList<qsizetype> kept = thinnedRecords(before.times, now, std::max(maxRecords - 1, 0));
    saveFileAtomically(
        path, historyTextWith(magic + '\n' + ServerTag + serverPath.toPercentEncoding() + '\n',
                              before.data, before.starts, kept, newest, maxBytes));
}

} // namespace platform
