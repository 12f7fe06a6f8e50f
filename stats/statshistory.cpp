/*
 * Keeps statistics runs in a text file per server and reads them back. The figures in a TCorvane
 * become a RunRecord, which writeRun turns into lines and HistoryParser turns back, so the two
 * must agree on every field and its order. readLocked joins the platform layer's reading to the
 * parser and expects its caller to hold the file's HistoryLock; readHistory and appendRun take
 * that lock. keepRun sits on top and turns a FileError into a message, while historyOf lets it
 * through to the caller.
 */
#include "stats/statshistory.h"

#include "platform/historyfile.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cstdlib>

namespace stats {

namespace {

constexpr char Magic[] = "zedora statistics history 1";
constexpr char RunTag[] = "run ";
constexpr char GroupTag[] = "group ";

// Names and paths are bytes of any value; percent-encoding keeps each one
// field of a line without blanks.
QByteArray encodedName(const QByteArray &name)
{
    return name.toPercentEncoding();
}

// A negative value means not measured and becomes a dash. number() turns the dash back into -1
// only where its caller allows one, which takeGroup does for bytes alone.
QByteArray numberField(qint64 value)
{
    return value < 0 ? QByteArray("-") : QByteArray::number(value);
}

// A quick run at 1766037600 with one empty group alt.test gives "run 1766037600 quick" and "group
// 0 0 0 - alt.test". The name is the last of the five fields takeGroup expects.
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
    // Both lists run in step: runStarts[i] is the offset of the "run " line that made runs[i].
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
        // Both head lines must be there; a head without runs is a valid, empty history.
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
        // from may equal the size, so text that ends in a blank yields an empty last field: "5 "
        // gives "5" and "". The callers then reject that field by its value.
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
        if (lineNo < 2)
            return platform::isHistoryHead(lineNo, line, Magic, m_server);
        if (line.startsWith(RunTag))
            return takeRun(line.sliced(qsizetype(qstrlen(RunTag))), runs);
        // takeGroup adds to the last run, so a group line ahead of any run line counts as damage.
        if (line.startsWith(GroupTag) && !runs.isEmpty())
            return takeGroup(line.sliced(qsizetype(qstrlen(GroupTag))), runs);
        return false;
    }

    // Sets value and tells whether the field is a number of zero or more: "-5" fails, and "-"
    // gives -1 when dashAllowed is set.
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
        // The number of groups taken so far is the index this one will get, so the name must be
        // looked up before the group is added.
        group.name = nameOf(fields[4], runs, run.groups.size());
        run.groups << group;
        return true;
    }

    // The name in `field`. The same groups come run after run in the same
    // order: a name that the run before holds at the same place is shared
    // with it rather than decoded and held once more.
    static QByteArray nameOf(QByteArrayView field, const QList<RunRecord> &runs, qsizetype place)
    {
        // The last run is the one being filled, so the run before it is at size - 2. A field with
        // a percent sign differs from the decoded name it stands for and always goes through
        // decoding.
        if (runs.size() >= 2 && !field.contains('%')) {
            const QList<GroupRecord> &before = runs[runs.size() - 2].groups;
            if (place < before.size() && before[place].name == field)
                return before[place].name;
        }
        return QByteArray::fromPercentEncoding(field.toByteArray());
    }

    QByteArray m_server;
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
    std::optional<ParsedHistory> parsed;
    platform::HistoryText text =
        platform::readHistoryText(path, MaxHistoryFileBytes, QStringLiteral("statistics history"),
                                  [&](const QByteArray &data) {
                                      parsed = HistoryParser(serverPath).parse(data);
                                      return parsed.has_value();
                                  });
    loaded.read.setAside = std::move(text.setAside);
    if (parsed && !text.data.isEmpty()) {
        // The offsets in runStarts point into data, so the two are handed on together and data
        // must stay unchanged.
        loaded.data = std::move(text.data);
        loaded.read.runs = std::move(parsed->runs);
        loaded.runStarts = std::move(parsed->runStarts);
    }
    return loaded;
}

} // namespace

// A quick run gets -1 for bytes whatever the group holds, so a reader can tell not measured from
// zero bytes.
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
    return platform::historyFileIn(folder, QStringLiteral("stats"), serverPath);
}

HistoryRead readHistory(const QString &path, const QByteArray &serverPath)
{
    // Reading makes no folder.
    if (!QFileInfo::exists(path))
        return {};
    const platform::HistoryLock lock(path);
    return readLocked(path, serverPath).read;
}

HistoryRead appendRun(const QString &path, const QByteArray &serverPath, const RunRecord &run,
                      int keepRuns)
{
    // One lock spans the reading and the saving; were it released in between, another process
    // could add a run that this save would then drop.
    const platform::HistoryLock lock(path);
    LoadedHistory before = readLocked(path, serverPath);

    // The runs that thinning keeps, this one always; the others' lines are
    // copied as they stand.
    platform::HistoryRecords records{std::move(before.data), std::move(before.runStarts), {}};
    records.times.reserve(before.read.runs.size());
    for (const RunRecord &kept : std::as_const(before.read.runs))
        records.times << kept.time;
    QByteArray newest;
    writeRun(newest, run);
    platform::saveHistoryWith(path, Magic, serverPath, records, run.time, newest, keepRuns,
                              MaxHistoryFileBytes);
    // Only data and runStarts were moved out above, so the runs are still whole. A member is not
    // moved on return by itself, hence the std::move.
    return std::move(before.read);
}

std::optional<RunRecord> runNearest(const QList<RunRecord> &runs, qint64 time)
{
    std::optional<RunRecord> nearest;
    for (const RunRecord &run : runs) {
        // The strict comparison leaves a tie with the run that comes first: of runs at 100 and
        // 200, a time of 150 picks 100.
        if (!nearest || std::abs(run.time - time) < std::abs(nearest->time - time))
            nearest = run;
    }
    return nearest;
}

KeptRun keepRun(const TCorvane &corvane, const RunInfo &run, const QDateTime &now,
                const QString &folder, bool store)
{
    KeptRun kept;
    // Filled first, so the caller has the current figures on every path below.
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
        // These are the runs from before this one was added, so the last is the previous run. It
        // is copied out before the list is moved into earlier.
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
