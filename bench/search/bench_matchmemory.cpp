// The memory a search's matches take as the command line and the Search page
// hold them, and the time to put them into list order: the earlier layout (a
// SearchMatch with its own byte arrays per match, sorted through a list of
// lines and a key per line, then copied) beside the compact MatchList, in the
// same run. Each measurement runs in a child process of its own, so that one
// layout's freed memory does not hide the other's: bytes in use from
// mallinfo2 before and after the matches are held, and the peak resident size
// while they are sorted and written (to a checksum, which must agree). After
// a warm-up the two run in turn; the best of the rounds counts for the times.
//
//   bench_matchmemory [--matches N] [--groups N] [--rounds N] [--no-page]

#include "app/matchrows.h"
#include "bench/support/benchbus.h"
#include "connection/zbCorvane.h"
#include "samples/articlegen.h"
#include "search/matchlist.h"
#include "text/caselessorder.h"
#include "widgets/textlistbox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

enum class Layout
{
    Before,
    Compact
};

// What a child reports back through its pipe.
struct Figures
{
    double heldBytes = 0; // in use for the matches held, per match
    double peakBytes = 0; // resident peak while listing, beyond the start, per match
    double orderSeconds = 0;
    double listSeconds = 0; // the order and every line made
    double summaryBytes = 0;
    double idBytes = 0;
    uint64_t checksum = 0;
    bool peakReset = false;
};

size_t bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// VmRSS or VmHWM of this process in bytes.
size_t statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return size_t(line.mid(qsizetype(std::strlen(field)))
                              .trimmed()
                              .split(' ')[0]
                              .toLongLong()) *
                   1024;
    }
    return 0;
}

// Starts the peak resident size afresh, where the kernel allows it.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

struct Checksum
{
    uint64_t value = 1469598103934665603ull; // FNV-1a over every line and its end
    void add(const QByteArray &line)
    {
        for (const char c : line + '\n')
            value = (value ^ uchar(c)) * 1099511628211ull;
    }
};

// The groups of a search over a few dozen of them.
std::vector<QByteArray> groupNames(int count)
{
    const char *stems[] = {"comp.lang.",     "de.comp.os.unix.", "rec.arts.",
                           "news.software.", "alt.test.",        "sci.physics."};
    std::vector<QByteArray> names;
    names.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        names.push_back(stems[size_t(i) % std::size(stems)] + QByteArray("topic") +
                        QByteArray::number(i));
    return names;
}

// The matches as the search reports them: the summary and the Message-ID
// taken from a header, as the walk takes them, a group at a time.
void generateMatches(int count, const std::vector<QByteArray> &groups,
                     const std::function<void(const search::SearchMatch &)> &onMatch)
{
    for (int i = 0; i < count; ++i) {
        const auto group = int32_t(int64_t(i) * int64_t(groups.size()) / count);
        const QByteArray &name = groups[size_t(group)];
        const samples::ArticleFacts facts = samples::articleFacts(20261218, i, name);
        const QByteArray header = "Subject: " + facts.subject + "\r\nFrom: " + facts.from +
                                  "\r\nDate: " + facts.date + "\r\nMessage-ID: " + facts.messageId +
                                  "\r\n";
        onMatch({group, name, i, TCorvane::ArticleSummary(header),
                 TCorvane::GetHeaderField(header, "message-id")});
    }
}

// A match's line as it was made before.
QByteArray lineBefore(const search::SearchMatch &match)
{
    return match.group + ": " + match.summary;
}

// The matches in list order as they were: a line per match, sorted by its
// key, every match copied.
std::vector<search::SearchMatch> listOrderBefore(const std::vector<search::SearchMatch> &matches)
{
    QList<QByteArray> lines;
    lines.reserve(qsizetype(matches.size()));
    for (const search::SearchMatch &match : matches)
        lines << lineBefore(match);
    std::vector<search::SearchMatch> sorted;
    sorted.reserve(matches.size());
    for (const qsizetype i : text::caselessOrder(lines))
        sorted.push_back(matches[size_t(i)]);
    return sorted;
}

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The command line: every match held until the search ends, then written in
// list order.
Figures commandLine(Layout layout, int count, const std::vector<QByteArray> &groups)
{
    Figures figures;
    figures.peakReset = resetPeak();
    const size_t startRss = statusBytes("VmRSS:");
    const size_t start = bytesInUse();
    std::vector<search::SearchMatch> before;
    search::MatchList compact;
    generateMatches(count, groups, [&](const search::SearchMatch &match) {
        figures.summaryBytes += double(match.summary.size()) / count;
        figures.idBytes += double(match.messageId.size()) / count;
        if (layout == Layout::Before)
            before.push_back(match);
        else
            compact.add(match);
    });
    figures.heldBytes = double(bytesInUse() - start) / count;
    Checksum sum;
    figures.listSeconds = secondsOf([&] {
        if (layout == Layout::Before) {
            std::vector<search::SearchMatch> sorted;
            figures.orderSeconds = secondsOf([&] { sorted = listOrderBefore(before); });
            for (const search::SearchMatch &match : sorted)
                sum.add(lineBefore(match));
        } else {
            std::vector<uint32_t> order;
            figures.orderSeconds = secondsOf([&] { order = compact.listOrder(); });
            for (const uint32_t i : order)
                sum.add(compact[i].line());
        }
    });
    figures.checksum = sum.value;
    figures.peakBytes = double(statusBytes("VmHWM:") - startRss) / count;
    return figures;
}

// The Search page: the sorted list box filled in batches, beside the matches
// kept for saving. Before, the list box held every line and number; now it
// shows the held matches through MatchRows.
Figures searchPage(Layout layout, int count, const std::vector<QByteArray> &groups)
{
    constexpr int Batch = 20000;
    Figures figures;
    figures.peakReset = resetPeak();
    const size_t startRss = statusBytes("VmRSS:");
    const size_t start = bytesInUse();
    widgets::TextListModel list;
    list.setSorted(true);
    std::vector<search::SearchMatch> before;
    search::MatchList compact;
    app::MatchRows rows(compact);
    if (layout == Layout::Compact)
        list.setSource(&rows);
    QList<QByteArray> pendingLines;
    QList<qint64> pendingTags;
    const auto flush = [&] {
        if (layout == Layout::Before)
            list.addLines(std::exchange(pendingLines, {}), std::exchange(pendingTags, {}));
        else
            list.sourceRowsAdded();
    };
    int pending = 0;
    generateMatches(count, groups, [&](const search::SearchMatch &match) {
        figures.summaryBytes += double(match.summary.size()) / count;
        figures.idBytes += double(match.messageId.size()) / count;
        if (layout == Layout::Before) {
            pendingLines << lineBefore(match);
            pendingTags << match.artNo;
            before.push_back(match);
        } else {
            compact.add(match);
        }
        if (++pending == Batch) {
            flush();
            pending = 0;
        }
    });
    flush();
    figures.heldBytes = double(bytesInUse() - start) / count;
    figures.peakBytes = double(statusBytes("VmHWM:") - startRss) / count;
    Checksum sum;
    for (int row = 0; row < list.rowCount(); ++row)
        sum.add(list.line(row));
    figures.checksum = sum.value;
    return figures;
}

// Runs `measure` in a child process and returns what it found.
Figures inChild(const std::function<Figures()> &measure)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const Figures figures = measure();
        const bool written = write(pipeEnds[1], &figures, sizeof figures) == sizeof figures;
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures figures;
    if (read(pipeEnds[0], &figures, sizeof figures) != sizeof figures)
        std::fprintf(stderr, "bench_matchmemory: a measurement failed\n");
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return figures;
}

void printFigures(const char *what, const Figures &figures, bool timed)
{
    // Beyond the summary's and the Message-ID's own bytes: what the layout
    // adds, whatever the lengths of the texts.
    std::printf("%-30s held %6.1f B/match (%+6.1f)  peak %6.1f B/match", what, figures.heldBytes,
                figures.heldBytes - figures.summaryBytes - figures.idBytes, figures.peakBytes);
    if (timed)
        std::printf("  order %6.3f s  order+lines %6.3f s", figures.orderSeconds,
                    figures.listSeconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const QCommandLineOption matchesOption(QStringLiteral("matches"),
                                           QStringLiteral("Matches held."), QStringLiteral("N"),
                                           QStringLiteral("925000"));
    const QCommandLineOption groupsOption(QStringLiteral("groups"),
                                          QStringLiteral("Groups they are found in."),
                                          QStringLiteral("N"), QStringLiteral("36"));
    const QCommandLineOption noPageOption(QStringLiteral("no-page"),
                                          QStringLiteral("Leave out the Search page's list."));
    parser.addOptions({matchesOption, groupsOption, noPageOption, roundsOption});
    parser.addHelpOption();
    parser.process(app);
    const int count = std::max(1, parser.value(matchesOption).toInt());
    const std::vector<QByteArray> groups =
        groupNames(std::max(1, parser.value(groupsOption).toInt()));
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    const QByteArray loadBefore = bench::loadAverage();
    Figures cliBefore;
    Figures cliCompact;
    // The first round is the warm-up.
    for (int round = 0; round <= rounds; ++round) {
        const Figures b = inChild([&] { return commandLine(Layout::Before, count, groups); });
        const Figures c = inChild([&] { return commandLine(Layout::Compact, count, groups); });
        if (round == 1 || (round > 1 && b.listSeconds < cliBefore.listSeconds))
            cliBefore = b;
        if (round == 1 || (round > 1 && c.listSeconds < cliCompact.listSeconds))
            cliCompact = c;
    }
    const bool sameLines = cliBefore.checksum == cliCompact.checksum;
    std::printf("%d matches in %zu groups; summaries %.1f bytes, Message-IDs %.1f bytes on "
                "average; best of %d\n",
                count, groups.size(), cliCompact.summaryBytes, cliCompact.idBytes, rounds);
    std::printf("command line (held until written, then listed in order):\n");
    printFigures("  SearchMatch per match (before)", cliBefore, true);
    printFigures("  MatchList (now)", cliCompact, true);
    std::printf("  ratio held %.2f  peak %.2f  order %.2f  order+lines %.2f\n",
                cliCompact.heldBytes / cliBefore.heldBytes,
                cliCompact.peakBytes / cliBefore.peakBytes,
                cliCompact.orderSeconds / cliBefore.orderSeconds,
                cliCompact.listSeconds / cliBefore.listSeconds);
    bool samePage = true;
    if (!parser.isSet(noPageOption)) {
        const Figures b = inChild([&] { return searchPage(Layout::Before, count, groups); });
        const Figures c = inChild([&] { return searchPage(Layout::Compact, count, groups); });
        samePage = b.checksum == c.checksum;
        std::printf("Search page (the sorted list box and the matches kept for saving):\n");
        printFigures("  SearchMatch per match (before)", b, false);
        printFigures("  MatchList (now)", c, false);
    }
    std::printf("peak resident size started afresh per child: %s\n",
                cliCompact.peakReset ? "yes" : "no (the peak includes the parent's)");
    std::printf("the same lines in the same order: %s\n", sameLines && samePage ? "yes" : "NO");
    std::printf("load average before: %s, after: %s\n", loadBefore.constData(),
                bench::loadAverage().constData());
    return sameLines && samePage ? 0 : 1;
}
