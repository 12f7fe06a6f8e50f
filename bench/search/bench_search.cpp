// The article search through the real server, beside the searchers an
// administrator would reach for over the same files in the same run:
// corvane-spoold serves a generated demo spool on a bus of this program's own
// and keeps its search index of it; search::ArticleSearch searches every
// group through the index on --threads threads and on one, and on one
// walking every article (the index's search streams hidden); `grep -rliP`,
// ripgrep (`rg -li -j JOBS`), ugrep (`ugrep -rliP -J JOBS`) and codesearch
// (`csearch -l -i` over an index that `cindex` builds first, timed) list the
// article files that match. The peers that are not installed are left out
// (scripts/bootstrap --bench installs them). After a warm-up of each, all run
// in turn for a number of rounds; the best time of each counts. Prints the
// index's build time and size against the spool's (and codesearch's), per
// pattern the times, their ratios to the fastest peer, the CPU seconds of
// this process (the client), of the server and of each peer in the best
// rounds, the machine's load and cores, and the cost of listing many matches
// in a sorted list, one insertion at a time against merged batches. Run it
// under `taskset -c 0,1` with --jobs 2 for the figures of a 2-core machine.
// A pattern given as "header:P" is searched in the header by our search (the
// peers read whole files, so their counts may differ).
//
//   bench_search [--articles N] [--pattern P]... [--rounds N] [--list N]
//                [--threads N] [--jobs N] [--readers N] [--list-only]

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/streamreader.h"
#include "run/walkthreads.h"
#include "search/articlesearch.h"
#include "tests/support/testfiles.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// This process's resident memory in MB.
double residentMegabytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

qint64 articleFiles(const QString &groups)
{
    qint64 files = 0;
    QDirIterator it(groups, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files += !it.filePath().contains(QLatin1String("/news.out/"));
    }
    return files;
}

// One run of a peer over the article files.
struct ToolPass
{
    qint64 files = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

// A searcher of files beside ours: its name and how it is called for a
// pattern.
struct Peer
{
    QString name;
    std::function<QStringList(const QByteArray &pattern)> arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

ToolPass runPeer(const Peer &peer, const QByteArray &pattern)
{
    QProcess tool;
    tool.setProcessEnvironment(peer.environment);
    const QStringList arguments = peer.arguments(pattern);
    const double cpuBefore = bench::childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    tool.start(arguments.first(), arguments.mid(1));
    tool.waitForFinished(-1);
    ToolPass pass;
    pass.seconds = bench::secondsSince(clock);
    pass.cpuSeconds = bench::childrenCpuSeconds() - cpuBefore;
    pass.files = tool.readAllStandardOutput().count('\n');
    return pass;
}

bool installed(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The peers that are installed, over the article files under `groups`
// (the outgoing queue left out), each on `jobs` threads where it takes a
// number; codesearch's index is built here into `indexFile`, timed.
std::vector<Peer> peersOf(const QString &groups, int jobs, const QString &indexFile)
{
    const QString threads = QString::number(jobs);
    std::vector<Peer> peers;
    peers.push_back({QStringLiteral("grep -rliP"), [groups](const QByteArray &pattern) {
                         return QStringList{QStringLiteral("grep"), QStringLiteral("-rliP"),
                                            QStringLiteral("--exclude-dir=news.out"),
                                            QString::fromUtf8(pattern), groups};
                     }});
    if (installed(QStringLiteral("rg")))
        peers.push_back(
            {QStringLiteral("rg -li -j") + threads, [groups, threads](const QByteArray &p) {
                 return QStringList{QStringLiteral("rg"),
                                    QStringLiteral("-li"),
                                    QStringLiteral("-j"),
                                    threads,
                                    QStringLiteral("--no-ignore"),
                                    QStringLiteral("--hidden"),
                                    QStringLiteral("-g"),
                                    QStringLiteral("!news.out"),
                                    QStringLiteral("-e"),
                                    QString::fromUtf8(p),
                                    groups};
             }});
    if (installed(QStringLiteral("ugrep")))
        peers.push_back(
            {QStringLiteral("ugrep -rliP -J") + threads, [groups, threads](const QByteArray &p) {
                 return QStringList{QStringLiteral("ugrep"),
                                    QStringLiteral("-rliP"),
                                    QStringLiteral("-J"),
                                    threads,
                                    QStringLiteral("--exclude-dir=news.out"),
                                    QStringLiteral("-e"),
                                    QString::fromUtf8(p),
                                    groups};
             }});
    if (installed(QStringLiteral("cindex")) && installed(QStringLiteral("csearch"))) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CSEARCHINDEX"), indexFile);
        QProcess cindex;
        cindex.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        cindex.start(QStringLiteral("cindex"), {groups});
        cindex.waitForFinished(-1);
        std::printf("codesearch: cindex %.1f s, index %.1f MB\n", bench::secondsSince(clock),
                    double(QFileInfo(indexFile).size()) / 1e6);
        peers.push_back({QStringLiteral("csearch -l -i"),
                         [](const QByteArray &p) {
                             return QStringList{QStringLiteral("csearch"), QStringLiteral("-l"),
                                                QStringLiteral("-i"), QString::fromUtf8(p)};
                         },
                         environment});
    }
    return peers;
}

struct SearchPass
{
    qint64 articles = 0;
    qint64 matches = 0;
    double seconds = 0;
    double clientCpuSeconds = 0;
    double serverCpuSeconds = 0;
};

SearchPass searchAll(TCorvane &corvane, qint64 serverPid, const QByteArray &pattern, int threads,
                     search::SearchScope scope)
{
    std::vector<int32_t> groups;
    for (const TGroupInfo &group : corvane.Groups)
        groups.push_back(group.Index);
    const double clientBefore = bench::ownCpuSeconds();
    const double serverBefore = bench::cpuSecondsOf(serverPid);
    QElapsedTimer clock;
    clock.start();
    search::SearchCallbacks callbacks;
    callbacks.scope = [scope] { return scope; };
    search::ArticleSearch search(corvane, pattern, callbacks);
    search.setThreads(threads);
    search.run(groups);
    const double wall = bench::secondsSince(clock);
    return {search.processed(), search.matches(), wall, bench::ownCpuSeconds() - clientBefore,
            bench::cpuSecondsOf(serverPid) - serverBefore};
}

qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

void printSearch(const char *what, const SearchPass &pass, qint64 files)
{
    std::printf("%-30s %9.3f s %10.0f articles/s (%lld article numbers)\n", what, pass.seconds,
                bench::perSecond(files, pass.seconds), pass.articles);
}

// What one comparison runs with.
struct Comparison
{
    TCorvane &corvane;
    TCorvane &walker; // offered no search streams
    qint64 serverPid;
    const QString &groups;
    const std::vector<Peer> &peers;
    int threads;
    int rounds;
};

// The search through the index on all its threads and on one, the search of
// every article and each peer in turn after a warm-up of each, the best
// round of each; false when they found different numbers of articles.
bool compareWithPeers(const Comparison &c, const QByteArray &given)
{
    // "header:P" is searched in the header by our search; the peers read
    // whole files, so their counts may differ.
    const bool header = given.startsWith("header:");
    const QByteArray pattern = header ? given.mid(7) : given;
    const search::SearchScope scope =
        header ? search::SearchScope::HeaderOnly : search::SearchScope::HeaderAndBody;
    const auto ours = [&](int round, std::vector<SearchPass> &best) {
        const SearchPass passes[] = {searchAll(c.corvane, c.serverPid, pattern, c.threads, scope),
                                     searchAll(c.corvane, c.serverPid, pattern, 1, scope),
                                     searchAll(c.walker, c.serverPid, pattern, 1, scope)};
        for (size_t i = 0; i < best.size(); ++i) {
            if (round == 0 || passes[i].seconds < best[i].seconds)
                best[i] = passes[i];
        }
    };
    std::vector<SearchPass> best(3);
    std::vector<ToolPass> peerBest(c.peers.size());
    // The warm-up: all read from a warm cache after it.
    ours(0, best);
    for (const Peer &peer : c.peers)
        runPeer(peer, pattern);
    const QByteArray loadBefore = bench::loadAverage();
    for (int round = 0; round < c.rounds; ++round) {
        ours(round, best);
        for (size_t i = 0; i < c.peers.size(); ++i) {
            const ToolPass pass = runPeer(c.peers[i], pattern);
            if (round == 0 || pass.seconds < peerBest[i].seconds)
                peerBest[i] = pass;
        }
    }
    const QByteArray loadAfter = bench::loadAverage();
    const qint64 files = articleFiles(c.groups);

    std::printf("pattern \"%s\": %lld of %lld articles match (%.2f %%)\n", pattern.constData(),
                best[0].matches, files,
                files ? 100.0 * double(best[0].matches) / double(files) : 0.0);
    const QByteArray threaded = "search, " + QByteArray::number(c.threads) + " threads";
    printSearch(threaded.constData(), best[0], files);
    printSearch("search, 1 thread", best[1], files);
    printSearch("every article, 1 thread", best[2], files);
    std::printf("%-30s CPU client %.3f s, server %.3f s (1 thread: %.3f, %.3f)\n", "",
                best[0].clientCpuSeconds, best[0].serverCpuSeconds, best[1].clientCpuSeconds,
                best[1].serverCpuSeconds);
    double fastest = 0;
    bool same = best[1].matches == best[0].matches && best[2].matches == best[0].matches;
    for (size_t i = 0; i < c.peers.size(); ++i) {
        std::printf("%-30s %9.3f s, CPU %.3f s, %lld files\n", c.peers[i].name.toUtf8().constData(),
                    peerBest[i].seconds, peerBest[i].cpuSeconds, peerBest[i].files);
        // grep is the reference of old; a peer that listed other files
        // (codesearch skips files that are not UTF-8) is no reference.
        const bool agrees = peerBest[i].files == best[0].matches;
        if (i > 0 && agrees && (fastest == 0 || peerBest[i].seconds < fastest))
            fastest = peerBest[i].seconds;
        if (!agrees)
            std::printf("%-30s (lists other files than our search)\n", "");
        same &= agrees || i > 0 || header;
    }
    if (fastest > 0)
        std::printf(
            "ratio to the fastest agreeing peer but grep (best of %d): %d threads %.2f, 1 thread "
            "%.2f\n",
            c.rounds, c.threads, best[0].seconds / fastest, best[1].seconds / fastest);
    std::printf("load average before: %s, after: %s; %d cores\n\n", loadBefore.constData(),
                loadAfter.constData(), QThread::idealThreadCount());
    return same;
}

// Seconds to list `count` match lines in a sorted list box on the screen, one
// at a time or in batches of `batch`.
double listLines(int count, int batch)
{
    widgets::TextListBox box;
    box.setSorted(true);
    box.resize(600, 300);
    box.show();
    widgets::TextListModel &model = *box.lineModel();
    QList<QByteArray> lines;
    QList<qint64> tags;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        // One group, its subjects in no order: each line lands anywhere.
        const QByteArray line = "alt.test: Subject " +
                                QByteArray::number((qint64(i) * 7919) % 100003) +
                                " (FROM: someone, DATE: today)";
        if (batch <= 1) {
            model.addLine(line, i);
            continue;
        }
        lines << line;
        tags << i;
        if (lines.size() == batch)
            model.addLines(std::exchange(lines, {}), std::exchange(tags, {}));
    }
    model.addLines(lines, tags);
    QCoreApplication::processEvents();
    const double seconds = bench::secondsSince(clock);
    std::printf("  (resident memory with the list filled: %.0f MB)\n", residentMegabytes());
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    // The list box of the list test needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption patternOption(
        QStringLiteral("pattern"),
        QStringLiteral("A pattern searched (may be given more than once; default zorblaxian)."),
        QStringLiteral("P"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Match lines listed in the list test."),
                                        QStringLiteral("N"), QStringLiteral("20000"));
    const QCommandLineOption threadsOption(
        QStringLiteral("threads"),
        QStringLiteral("Threads of our search (default: as zedora-cli, the cores up to 16)."),
        QStringLiteral("N"), QString::number(run::walkThreads()));
    const QCommandLineOption jobsOption(
        QStringLiteral("jobs"),
        QStringLiteral("Threads of ripgrep and ugrep (default: the cores)."), QStringLiteral("N"),
        QString::number(QThread::idealThreadCount()));
    const QCommandLineOption readersOption(
        QStringLiteral("readers"),
        QStringLiteral("The server's readers per stream (corvane-spoold --readers)."),
        QStringLiteral("N"));
    const QCommandLineOption noListOption(QStringLiteral("no-list"),
                                          QStringLiteral("Leave out the list test."));
    const int articles =
        bench::parseDemoCommandLine(parser, app,
                                    {patternOption, roundsOption, listOption, threadsOption,
                                     jobsOption, readersOption, noListOption},
                                    QStringLiteral("5000"));
    QStringList patterns = parser.values(patternOption);
    if (patterns.isEmpty())
        patterns << QStringLiteral("zorblaxian");
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int listed = parser.value(listOption).toInt();

    QStringList serverArguments;
    if (parser.isSet(readersOption))
        serverArguments << QStringLiteral("--readers") << parser.value(readersOption);
    bench::DemoServer server("bench_search", articles, serverArguments);
    if (!server.isUp())
        return 1;
    const QString base = server.base();

    const QByteArray indexed = server.waitForIndex(3600);
    std::printf("index: %s\n",
                indexed.isEmpty() ? "not current after an hour" : indexed.constData());
    const QString indexFile = base + QStringLiteral("/.spoold/index.db");
    const qint64 indexBytes =
        QFileInfo(indexFile).size() + QFileInfo(indexFile + QStringLiteral("-wal")).size();
    const qint64 spoolBytes = bytesUnder(base + QStringLiteral("/groups"));
    std::printf("index size %.1f MB (with its journal), articles %.1f MB: %.3f of the spool\n\n",
                double(indexBytes) / 1e6, double(spoolBytes) / 1e6,
                spoolBytes > 0 ? double(indexBytes) / double(spoolBytes) : 0.0);
    auto walker = server.connectHiding({connection::kSearchStreamMethod});
    if (!walker)
        return 1;

    const QString groups = base + QStringLiteral("/groups");
    const std::vector<Peer> peers = peersOf(groups, parser.value(jobsOption).toInt(),
                                            server.filePath(QStringLiteral("csearchindex")));
    const Comparison comparison{server.corvane(),
                                *walker,
                                server.processId(),
                                groups,
                                peers,
                                run::walkThreads(parser.value(threadsOption).toInt()),
                                rounds};
    bool same = true;
    for (const QString &pattern : patterns)
        same &= compareWithPeers(comparison, pattern.toUtf8());
    walker.reset();
    if (parser.isSet(noListOption))
        return same ? 0 : 1;

    const double single = listLines(listed, 1);
    // The page lists what a search found every 150 ms: at 50,000 articles/s
    // and every article a match, batches of about 7,500.
    const double batched = listLines(listed, 5000);
    std::printf("sorted list of %d matches: one at a time %.3f s, batches of 5000 %.3f s\n", listed,
                single, batched);

    return same ? 0 : 1;
}
