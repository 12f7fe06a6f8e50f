// The article search through the real server, beside grep over the same files
// in the same run: corvane-spoold serves a generated demo spool on a bus of this
// program's own, search::ArticleSearch walks every article of every group, and
// `grep -rliP PATTERN` reads the article files. After a warm-up of each, the
// two run in turn for a number of rounds; the best time of each counts. Prints
// per pattern the times, their ratio, the CPU seconds of this process (the
// client), of the server and of grep in the best rounds, the machine's load,
// and the cost of listing many matches in a sorted list, one insertion at a
// time against merged batches.
//
//   bench_search [--articles N] [--pattern P]... [--rounds N] [--list N]

#include "bench/support/benchbus.h"
#include "search/articlesearch.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

GrepPass grepFiles(const QString &groups, const QByteArray &pattern)
{
    QProcess grep;
    const double cpuBefore = bench::childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    grep.start(QStringLiteral("grep"),
               {QStringLiteral("-rliP"), QStringLiteral("--exclude-dir=news.out"),
                QString::fromUtf8(pattern), groups});
    grep.waitForFinished(-1);
    GrepPass pass;
    pass.seconds = clock.nsecsElapsed() / 1e9;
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

SearchPass searchAll(TCorvane &corvane, qint64 serverPid, const QByteArray &pattern)
{
    std::vector<int32_t> groups;
    for (const TGroupInfo &group : corvane.Groups)
        groups.push_back(group.Index);
    const double clientBefore = bench::ownCpuSeconds();
    const double serverBefore = bench::cpuSecondsOf(serverPid);
    QElapsedTimer clock;
    clock.start();
    search::ArticleSearch search(corvane, pattern);
    search.Run(groups);
    const double wall = clock.nsecsElapsed() / 1e9;
    return {search.Processed(), search.Matches(), wall, bench::ownCpuSeconds() - clientBefore,
            bench::cpuSecondsOf(serverPid) - serverBefore};
}

// The search and grep in turn after a warm-up of each, the best round of
// each; false when they found different numbers of articles.
bool compareWithGrep(TCorvane &corvane, qint64 serverPid, const QString &groups,
                     const QByteArray &pattern, int rounds)
{
    searchAll(corvane, serverPid, pattern);
    grepFiles(groups, pattern); // both read from a warm cache
    const QByteArray loadBefore = bench::loadAverage();
    SearchPass search;
    GrepPass grep;
    for (int round = 0; round < rounds; ++round) {
        const SearchPass s = searchAll(corvane, serverPid, pattern);
        const GrepPass g = grepFiles(groups, pattern);
        if (round == 0 || s.seconds < search.seconds)
            search = s;
        if (round == 0 || g.seconds < grep.seconds)
            grep = g;
    }
    const QByteArray loadAfter = bench::loadAverage();
    const qint64 files = articleFiles(groups);

    std::printf("pattern \"%s\": %lld of %lld articles match (%.2f %%), grep lists %lld files\n",
                pattern.constData(), search.matches, files,
                files ? 100.0 * search.matches / files : 0.0, grep.files);
    std::printf("%-30s %9.3f s %10.0f articles/s (%lld article numbers)\n",
                "search through the server", search.seconds,
                bench::perSecond(files, search.seconds), search.articles);
    std::printf("%-30s %9.3f s %10.0f files/s\n", "grep -rliP over the files", grep.seconds,
                bench::perSecond(files, grep.seconds));
    std::printf("CPU seconds: client %.3f, server %.3f, grep %.3f\n", search.clientCpuSeconds,
                search.serverCpuSeconds, grep.cpuSeconds);
    std::printf("ratio search / grep (best of %d): %.2f; client CPU / grep's time: %.2f\n", rounds,
                grep.seconds > 0 ? search.seconds / grep.seconds : 0,
                grep.seconds > 0 ? search.clientCpuSeconds / grep.seconds : 0);
    std::printf("load average before: %s, after: %s\n\n", loadBefore.constData(),
                loadAfter.constData());
    return search.matches == grep.files;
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
    const double seconds = clock.nsecsElapsed() / 1e9;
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
    const QCommandLineOption articlesOption = bench::demoArticlesOption(QStringLiteral("5000"));
    const QCommandLineOption patternOption(
        QStringLiteral("pattern"),
        QStringLiteral("A pattern searched (may be given more than once; default zorblaxian)."),
        QStringLiteral("P"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of each; the best counts."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Match lines listed in the list test."),
                                        QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOptions(
        {articlesOption, patternOption, roundsOption, listOption, bench::privateBusOption()});
    parser.addHelpOption();
    parser.process(app);
    const int articles = parser.value(articlesOption).toInt();
    QStringList patterns = parser.values(patternOption);
    if (patterns.isEmpty())
        patterns << QStringLiteral("zorblaxian");
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const int listed = parser.value(listOption).toInt();

    QTemporaryDir temp;
    const QString base = temp.path() + QStringLiteral("/spool");
    QProcess server;
    auto corvane = bench::connectToDemoServer(server, QStringLiteral(CORVANE_SPOOLD), base,
                                              articles, "bench_search");
    if (!corvane)
        return 1;

    const QString groups = base + QStringLiteral("/groups");
    bool same = true;
    for (const QString &pattern : patterns)
        same &= compareWithGrep(*corvane, server.processId(), groups, pattern.toUtf8(), rounds);

    const double single = listLines(listed, 1);
    // The page lists what a search found every 150 ms: at 50,000 articles/s
    // and every article a match, batches of about 7,500.
    const double batched = listLines(listed, 5000);
    std::printf("sorted list of %d matches: one at a time %.3f s, batches of 5000 %.3f s\n", listed,
                single, batched);

    corvane.reset();
    server.terminate();
    server.waitForFinished();
    return same ? 0 : 1;
}
