#include "stats/statshistory.h"

#include "platform/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <array>
#include <cstdlib>

namespace stats {

namespace {

constexpr char Magic[] = "zedora statistics history 1";
constexpr char ServerTag[] = "server ";
constexpr char RunTag[] = "run ";
constexpr char GroupTag[] = "group ";

// How long a second program waits for another's write of the same history.
constexpr int LockWaitMSecs = 10000;

// Names and paths are bytes of any value; percent-encoding keeps each one
// field of a line without blanks.
QByteArray encodedName(const QByteArray &name)
{
    return name.toPercentEncoding();
}

QString errorText(const QString &what, const QString &path, const QString &reason)
{
    return QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), reason);
}

QByteArray numberField(qint64 value)
{
    return value < 0 ? QByteArray("-") : QByteArray::number(value);
}

void writeRun(QByteArray &out, const RunRecord &run)
{
    out += RunTag + QByteArray::number(run.time) + (run.detailed ? " detailed\n" : " quick\n");
    for (const GroupRecord &group : run.groups) {
        out += GroupTag + QByteArray::number(group.articles) + ' ' +
               QByteArray::number(group.lowMark) + ' ' + QByteArray::number(group.highMark) + ' ' +
               numberField(group.bytes) + ' ' + encodedName(group.name) + '\n';
    }
}

// A history file as read: its runs, and where each run's lines start in its
// text, so that keeping a run copies the others' lines as they are.
struct ParsedHistory
{
    QList<RunRecord> runs;
    QList<qsizetype> runStarts;
};

// Parses a history file; nothing when it is damaged or another server's.
class HistoryParser
{
public:
    explicit HistoryParser(const QByteArray &serverPath) : m_server(serverPath) {}

    std::optional<ParsedHistory> parse(const QByteArray &data)
    {
        if (!data.endsWith('\n'))
            return std::nullopt; // cut short
        ParsedHistory parsed;
        qsizetype lineNo = 0;
        qsizetype from = 0;
        while (from < data.size()) {
            const qsizetype end = data.indexOf('\n', from);
            const QByteArrayView line(data.constData() + from, end - from);
            if (line.startsWith(RunTag))
                parsed.runStarts << from;
            from = end + 1;
            if (!takeLine(line, lineNo++, parsed.runs))
                return std::nullopt;
        }
        if (lineNo < 2)
            return std::nullopt;
        return parsed;
    }

private:
    // A line's blank-separated fields; false when there are more than fit.
    template <size_t N>
    static bool split(QByteArrayView text, std::array<QByteArrayView, N> &fields, size_t &count)
    {
        count = 0;
        qsizetype from = 0;
        while (from <= text.size()) {
            if (count == N)
                return false;
            qsizetype blank = text.indexOf(' ', from);
            if (blank < 0)
                blank = text.size();
            fields[count++] = text.sliced(from, blank - from);
            from = blank + 1;
        }
        return true;
    }

    bool takeLine(QByteArrayView line, qsizetype lineNo, QList<RunRecord> &runs)
    {
        if (lineNo == 0)
            return line == QByteArrayView(Magic);
        if (lineNo == 1)
            return line.startsWith(ServerTag) &&
                   QByteArray::fromPercentEncoding(
                       line.sliced(qsizetype(qstrlen(ServerTag))).toByteArray()) == m_server;
        if (line.startsWith(RunTag))
            return takeRun(line.sliced(qsizetype(qstrlen(RunTag))), runs);
        if (line.startsWith(GroupTag) && !runs.isEmpty())
            return takeGroup(line.sliced(qsizetype(qstrlen(GroupTag))), runs);
        return false;
    }

    static bool number(QByteArrayView field, qint64 &value, bool dashAllowed = false)
    {
        if (dashAllowed && field == "-") {
            value = -1;
            return true;
        }
        bool ok = false;
        value = field.toLongLong(&ok);
        return ok && value >= 0;
    }

    static bool takeRun(QByteArrayView rest, QList<RunRecord> &runs)
    {
        std::array<QByteArrayView, 2> fields;
        size_t count = 0;
        RunRecord run;
        if (!split(rest, fields, count) || count != 2 || !number(fields[0], run.time) ||
            (fields[1] != "quick" && fields[1] != "detailed"))
            return false;
        run.detailed = fields[1] == "detailed";
        // Most runs hold the groups of the run before.
        if (!runs.isEmpty())
            run.groups.reserve(runs.last().groups.size());
        runs << run;
        return true;
    }

    static bool takeGroup(QByteArrayView rest, QList<RunRecord> &runs)
    {
        std::array<QByteArrayView, 5> fields;
        size_t count = 0;
        GroupRecord group;
        if (!split(rest, fields, count) || count != 5 || !number(fields[0], group.articles) ||
            !number(fields[1], group.lowMark) || !number(fields[2], group.highMark) ||
            !number(fields[3], group.bytes, true) || fields[4].isEmpty())
            return false;
        RunRecord &run = runs.last();
        group.name = nameOf(fields[4], runs, run.groups.size());
        run.groups << group;
        return true;
    }

    // The name in `field`. The same groups come run after run in the same
    // order: a name that the run before holds at the same place is shared
    // with it rather than decoded and held once more.
    static QByteArray nameOf(QByteArrayView field, const QList<RunRecord> &runs, qsizetype place)
    {
        if (runs.size() >= 2 && !field.contains('%')) {
            const QList<GroupRecord> &before = runs[runs.size() - 2].groups;
            if (place < before.size() && before[place].name == field)
                return before[place].name;
        }
        return QByteArray::fromPercentEncoding(field.toByteArray());
    }

    QByteArray m_server;
};

// Holds the history's lock for a read or a change of the file.
class HistoryLock
{
public:
    explicit HistoryLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
    {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw platform::FileError(QStringLiteral("Cannot create the folder %1")
                                          .arg(QDir::toNativeSeparators(folder))
                                          .toStdString());
        if (!m_lock.tryLock(LockWaitMSecs))
            throw platform::FileError(
                errorText(QStringLiteral("Cannot lock"), path,
                          m_lock.error() == QLockFile::LockFailedError
                              ? QStringLiteral("another program holds it")
                              : QStringLiteral("the lock file cannot be written"))
                    .toStdString());
    }

private:
    QLockFile m_lock;
};

// A history as read while the lock is held, with its text.
struct LoadedHistory
{
    HistoryRead read;
    QByteArray data;
    QList<qsizetype> runStarts;
};

LoadedHistory readLocked(const QString &path, const QByteArray &serverPath)
{
    LoadedHistory loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly))
        throw platform::FileError(
            errorText(QStringLiteral("Cannot read"), path, file.errorString()).toStdString());
    std::optional<ParsedHistory> parsed;
    if (file.size() <= MaxHistoryFileBytes) {
        loaded.data = file.readAll();
        parsed = HistoryParser(serverPath).parse(loaded.data);
    }
    if (file.error() != QFileDevice::NoError)
        throw platform::FileError(
            errorText(QStringLiteral("Cannot read"), path, file.errorString()).toStdString());
    file.close();
    if (parsed) {
        loaded.read.runs = std::move(parsed->runs);
        loaded.runStarts = std::move(parsed->runStarts);
        return loaded;
    }
    loaded.data.clear();
    const QString aside =
        path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (!file.rename(aside))
        throw platform::FileError(
            errorText(QStringLiteral("Cannot set aside the damaged"), path, file.errorString())
                .toStdString());
    loaded.read.setAside =
        QStringLiteral("The statistics history %1 was damaged or belonged to another "
                       "server; it was renamed to %2 and a new one begun.")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside));
    return loaded;
}

} // namespace

RunRecord recordOf(const TCorvane &corvane, const RunInfo &run, const QDateTime &now)
{
    RunRecord record;
    record.time = now.toSecsSinceEpoch();
    record.detailed = run.detailed;
    record.groups.reserve(qsizetype(corvane.Groups.size()));
    for (const TGroupInfo &group : corvane.Groups)
        record.groups << GroupRecord{group.Name, group.ArticleCount, group.ArtNoMin, group.ArtNoMax,
                                     run.detailed ? group.Bytes : -1};
    return record;
}

QString defaultHistoryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zedora/history");
}

QString historyFileFor(const QString &folder, const QByteArray &serverPath)
{
    const QByteArray hash =
        QCryptographicHash::hash(serverPath, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("stats-%1.history").arg(QLatin1String(hash)));
}

HistoryRead readHistory(const QString &path, const QByteArray &serverPath)
{
    // Reading makes no folder.
    if (!QFileInfo::exists(path))
        return {};
    const HistoryLock lock(path);
    return readLocked(path, serverPath).read;
}

HistoryRead appendRun(const QString &path, const QByteArray &serverPath, const RunRecord &run,
                      int keepRuns)
{
    const HistoryLock lock(path);
    LoadedHistory before = readLocked(path, serverPath);

    // The runs that the thinning keeps, newest first while they fit both
    // limits, this one always; their lines are copied as they stand.
    const QByteArray head = QByteArray(Magic) + '\n' + ServerTag + encodedName(serverPath) + '\n';
    QByteArray newest;
    writeRun(newest, run);
    QList<qint64> times;
    times.reserve(before.read.runs.size());
    for (const RunRecord &kept : before.read.runs)
        times << kept.time;
    const std::vector<bool> thinned = runsKeptAt(times, run.time);
    const qsizetype end = before.data.size();
    const auto runBytes = [&](qsizetype i) {
        const qsizetype next = i + 1 < before.runStarts.size() ? before.runStarts[i + 1] : end;
        return QByteArrayView(before.data).sliced(before.runStarts[i], next - before.runStarts[i]);
    };
    std::vector<qsizetype> chosen;
    qsizetype bytes = head.size() + newest.size();
    for (qsizetype i = before.runStarts.size() - 1; i >= 0; --i) {
        if (!thinned[size_t(i)])
            continue;
        if (qsizetype(chosen.size()) + 1 >= keepRuns ||
            bytes + runBytes(i).size() > MaxHistoryFileBytes)
            break;
        bytes += runBytes(i).size();
        chosen.push_back(i);
    }
    QByteArray out;
    out.reserve(bytes);
    out += head;
    for (auto i = chosen.rbegin(); i != chosen.rend(); ++i)
        out += runBytes(*i);
    out += newest;
    platform::saveFileAtomically(path, out);
    return std::move(before.read);
}

std::vector<bool> runsKeptAt(const QList<qint64> &times, qint64 now)
{
    std::vector<bool> kept(size_t(times.size()), false);
    // The hour or the day of the run looked at before, going from the oldest up.
    qint64 lastLength = 0;
    qint64 lastSlot = -1;
    for (qsizetype i = 0; i < times.size(); ++i) {
        const qint64 age = now - times[i];
        if (age <= KeepEveryRunSeconds) {
            kept[size_t(i)] = true;
            continue;
        }
        if (age > KeepDailySeconds)
            continue;
        const qint64 length = age > KeepHourlySeconds ? 24 * 3600 : 3600;
        const qint64 slot = times[i] / length;
        kept[size_t(i)] = length != lastLength || slot != lastSlot;
        lastLength = length;
        lastSlot = slot;
    }
    return kept;
}

std::optional<RunRecord> runNearest(const QList<RunRecord> &runs, qint64 time)
{
    std::optional<RunRecord> nearest;
    for (const RunRecord &run : runs) {
        if (!nearest || std::abs(run.time - time) < std::abs(nearest->time - time))
            nearest = run;
    }
    return nearest;
}

KeptRun keepRun(const TCorvane &corvane, const RunInfo &run, const QDateTime &now,
                const QString &folder, bool store)
{
    KeptRun kept;
    kept.current = recordOf(corvane, run, now);
    if (!run.complete) {
        kept.message = QStringLiteral("Not every newsgroup could be read: this run is not kept "
                                      "in the statistics history.");
        return kept;
    }
    try {
        const QString path = historyFileFor(folder, corvane.ServerPath);
        HistoryRead before = store ? appendRun(path, corvane.ServerPath, kept.current)
                                   : readHistory(path, corvane.ServerPath);
        if (!before.runs.isEmpty())
            kept.previous = before.runs.last();
        kept.earlier = std::move(before.runs);
        kept.message = before.setAside;
    } catch (const platform::FileError &error) {
        kept.message = QStringLiteral("The statistics history could not be kept: %1")
                           .arg(QString::fromUtf8(error.what()));
    }
    return kept;
}

HistoryRead historyOf(const TCorvane &corvane, const QString &folder)
{
    return readHistory(historyFileFor(folder, corvane.ServerPath), corvane.ServerPath);
}

} // namespace stats
