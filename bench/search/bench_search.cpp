// The article search through the real server, beside grep over the same files
// in the same run: corvane-spoold serves a generated demo spool on a bus of this
// program's own and keeps its search index of it; search::ArticleSearch
// searches every group once through the index and once walking every article
// (the index's search streams hidden), and `grep -rliP PATTERN` reads the
// article files, as does ripgrep (`rg -li`, on every core) when it is
// installed. After a warm-up of each, they run in turn for a number of
// rounds; the best time of each counts. Prints the index's build time and
// size against the spool's, per pattern the times, their ratios, the CPU
// seconds of this process (the client), of the server and of grep in the best
// rounds, the machine's load, and the cost of listing many matches in a
// sorted list, one insertion at a time against merged batches. A pattern
// given as "header:P" is searched in the header by the search (grep and
// ripgrep read whole files, so their counts may differ).
//
//   bench_search [--articles N] [--pattern P]... [--rounds N] [--list N]

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/streamreader.h"
#include "search/articlesearch.h"
#include "tests/support/serverlogevents.h"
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

struct GrepPass
{
    qint64 files = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

// grep, or ripgrep with `ripgrep` set, listing the files that match.
GrepPass grepFiles(const QString &groups, const QByteArray &pattern, bool ripgrep = false)
{
    QProcess grep;
    const double cpuBefore = bench::childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (ripgrep)
        grep.start(QStringLiteral("rg"),
                   {QStringLiteral("-li"), QStringLiteral("-g!news.out"), QStringLiteral("--"),
                    QString::fromUtf8(pattern), groups});
    else
        grep.start(QStringLiteral("grep"),
                   {QStringLiteral("-rliP"), QStringLiteral("--exclude-dir=news.out"),
                    QString::fromUtf8(pattern), groups});
    grep.waitForFinished(-1);
    GrepPass pass;
    pass.seconds = bench::secondsSince(clock);
    pass.cpuSeconds = bench::childrenCpuSeconds() - cpuBefore;
    pass.files = grep.readAllStandardOutput().count('\n');
    return pass;
}

struct SearchPass
{
    qint64 articles = 0;
    qint64 matches = 0;
    double seconds = 0;
    double clientCpuSeconds = 0;
    double serverCpuSeconds = 0;
};

SearchPass searchAll(TCorvane &corvane, qint64 serverPid, const QByteArray &pattern,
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
    search.run(groups);
    const double wall = bench::secondsSince(clock);
    return {search.processed(), search.matches(), wall, bench::ownCpuSeconds() - clientBefore,
            bench::cpuSecondsOf(serverPid) - serverBefore};
}

// What the server's log says of its index once it is current, in words;
// waits at most `seconds`.
QByteArray waitForIndex(const QString &base, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        const QList<ServerLogEvent> current = serverLogEvents(base, "index", "current");
        if (!current.isEmpty())
            return "current, " + current.first().field("articles") + " articles (" +
                   current.first().field("read") + " read in " + current.first().field("seconds") +
                   " s)";
        QThread::msleep(100);
    }
    return {};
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

// The search through the index, the search of every article and grep in
// turn after a warm-up of each, the best round of each; false when they
// found different numbers of articles.
bool compareWithGrep(TCorvane &corvane, TCorvane &walker, qint64 serverPid, const QString &groups,
                     const QByteArray &given, int rounds)
{
    const bool header = given.startsWith("header:");
    const QByteArray pattern = header ? given.mid(7) : given;
    const search::SearchScope scope =
        header ? search::SearchScope::HeaderOnly : search::SearchScope::HeaderAndBody;
    const bool ripgrep = !QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty();
    searchAll(corvane, serverPid, pattern, scope);
    searchAll(walker, serverPid, pattern, scope);
    grepFiles(groups, pattern); // all read from a warm cache
    if (ripgrep)
        grepFiles(groups, pattern, true);
    const QByteArray loadBefore = bench::loadAverage();
    SearchPass search;
    SearchPass walk;
    GrepPass grep;
    GrepPass rg;
    for (int round = 0; round < rounds; ++round) {
        const SearchPass s = searchAll(corvane, serverPid, pattern, scope);
        const SearchPass w = searchAll(walker, serverPid, pattern, scope);
        const GrepPass g = grepFiles(groups, pattern);
        const GrepPass r = ripgrep ? grepFiles(groups, pattern, true) : GrepPass{};
        if (round == 0 || s.seconds < search.seconds)
            search = s;
        if (round == 0 || w.seconds < walk.seconds)
            walk = w;
        if (round == 0 || g.seconds < grep.seconds)
            grep = g;
        if (round == 0 || r.seconds < rg.seconds)
            rg = r;
    }
    const QByteArray loadAfter = bench::loadAverage();
    const qint64 files = articleFiles(groups);

    std::printf("pattern \"%s\"%s: %lld of %lld articles match (%.2f %%), grep lists %lld files,"
                " rg %lld\n",
                pattern.constData(), header ? " in the header" : "", search.matches, files,
                files ? 100.0 * double(search.matches) / double(files) : 0.0, grep.files, rg.files);
    printSearch("search through the index", search, files);
    printSearch("search of every article", walk, files);
    std::printf("%-30s %9.3f s %10.0f files/s\n", "grep -rliP over the files", grep.seconds,
                bench::perSecond(files, grep.seconds));
    if (ripgrep)
        std::printf("%-30s %9.3f s %10.0f files/s (CPU %.3f s)\n", "rg -li over the files",
                    rg.seconds, bench::perSecond(files, rg.seconds), rg.cpuSeconds);
    std::printf("CPU seconds: client %.3f, server %.3f (every article: %.3f, %.3f), grep %.3f\n",
                search.clientCpuSeconds, search.serverCpuSeconds, walk.clientCpuSeconds,
                walk.serverCpuSeconds, grep.cpuSeconds);
    std::printf("ratio to grep (best of %d): through the index %.3f, every article %.2f\n", rounds,
                grep.seconds > 0 ? search.seconds / grep.seconds : 0,
                grep.seconds > 0 ? walk.seconds / grep.seconds : 0);
    if (ripgrep)
        std::printf("ratio to rg (best of %d): through the index %.3f\n", rounds,
                    rg.seconds > 0 ? search.seconds / rg.seconds : 0);
    std::printf("load average before: %s, after: %s (%d cores)\n\n", loadBefore.constData(),
                loadAfter.constData(), QThread::idealThreadCount());
    return search.matches == walk.matches && (header || search.matches == grep.files);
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
    const int articles = bench::parseDemoCommandLine(
        parser, app, {patternOption, roundsOption, listOption}, QStringLiteral("5000"));
    QStringList patterns = parser.values(patternOption);
    if (patterns.isEmpty())
        patterns << QStringLiteral("zorblaxian");
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int listed = parser.value(listOption).toInt();

    bench::DemoServer server("bench_search", articles);
    if (!server.isUp())
        return 1;
    const QString base = server.base();

    const QByteArray indexed = waitForIndex(base, 3600);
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
    bool same = true;
    for (const QString &pattern : patterns)
        same &= compareWithGrep(server.corvane(), *walker, server.processId(), groups,
                                pattern.toUtf8(), rounds);
    walker.reset();

    const double single = listLines(listed, 1);
    // The page lists what a search found every 150 ms: at 50,000 articles/s
    // and every article a match, batches of about 7,500.
    const double batched = listLines(listed, 5000);
    std::printf("sorted list of %d matches: one at a time %.3f s, batches of 5000 %.3f s\n", listed,
                single, batched);

    return same ? 0 : 1;
}
