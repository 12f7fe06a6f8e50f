// The article search through the real server, beside grep over the same files
// in the same run: corvane-spoold serves a generated demo spool on a bus of this
// program's own, search::ArticleSearch walks every article of every group, and
// `grep -rliP PATTERN` reads the article files. Prints both times, their ratio,
// the machine's load, and the cost of listing many matches in a sorted list,
// one insertion at a time against merged batches.
//
//   bench_search [--articles N] [--pattern P] [--list N]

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
};

GrepPass grepFiles(const QString &groups, const QByteArray &pattern)
{
    QProcess grep;
    QElapsedTimer clock;
    clock.start();
    grep.start(QStringLiteral("grep"),
               {QStringLiteral("-rliP"), QStringLiteral("--exclude-dir=news.out"),
                QString::fromUtf8(pattern), groups});
    grep.waitForFinished(-1);
    GrepPass pass;
    pass.seconds = clock.nsecsElapsed() / 1e9;
    pass.files = grep.readAllStandardOutput().count('\n');
    return pass;
}

struct SearchPass
{
    qint64 articles = 0;
    qint64 matches = 0;
    double seconds = 0;
};

SearchPass searchAll(TCorvane &corvane, const QByteArray &pattern)
{
    std::vector<int32_t> groups;
    for (const TGroupInfo &group : corvane.Groups)
        groups.push_back(group.Index);
    QElapsedTimer clock;
    clock.start();
    search::ArticleSearch search(corvane, pattern);
    search.Run(groups);
    return {search.Processed(), search.Matches(), clock.nsecsElapsed() / 1e9};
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
    const QCommandLineOption patternOption(QStringLiteral("pattern"),
                                           QStringLiteral("The pattern searched."),
                                           QStringLiteral("P"), QStringLiteral("zorblaxian"));
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Match lines listed in the list test."),
                                        QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOptions({articlesOption, patternOption, listOption, bench::privateBusOption()});
    parser.addHelpOption();
    parser.process(app);
    const int articles = parser.value(articlesOption).toInt();
    const QByteArray pattern = parser.value(patternOption).toUtf8();
    const int listed = parser.value(listOption).toInt();

    QTemporaryDir temp;
    const QString base = temp.path() + QStringLiteral("/spool");
    QProcess server;
    auto corvane = bench::connectToDemoServer(server, QStringLiteral(CORVANE_SPOOLD), base,
                                              articles, "bench_search");
    if (!corvane)
        return 1;

    const QString groups = base + QStringLiteral("/groups");
    grepFiles(groups, pattern); // both read from a warm cache
    const QByteArray loadBefore = bench::loadAverage();
    const SearchPass search = searchAll(*corvane, pattern);
    const GrepPass grep = grepFiles(groups, pattern);
    const QByteArray loadAfter = bench::loadAverage();
    const qint64 files = articleFiles(groups);

    std::printf("pattern \"%s\": %lld of %lld articles match (%.2f %%), grep lists %lld files\n",
                pattern.constData(), search.matches, files,
                files ? 100.0 * search.matches / files : 0.0, grep.files);
    std::printf("%-30s %9.3f s %10.0f articles/s (%lld article numbers)\n",
                "search through the server", search.seconds,
                search.seconds > 0 ? files / search.seconds : 0, search.articles);
    std::printf("%-30s %9.3f s %10.0f files/s\n", "grep -rliP over the files", grep.seconds,
                grep.seconds > 0 ? files / grep.seconds : 0);
    std::printf("ratio search / grep: %.2f (target at most 1.2)\n",
                grep.seconds > 0 ? search.seconds / grep.seconds : 0);
    std::printf("load average before: %s, after: %s\n", loadBefore.constData(),
                loadAfter.constData());

    const double single = listLines(listed, 1);
    // The page lists what a search found every 150 ms: at 50,000 articles/s
    // and every article a match, batches of about 7,500.
    const double batched = listLines(listed, 5000);
    std::printf("sorted list of %d matches: one at a time %.3f s, batches of 5000 %.3f s\n", listed,
                single, batched);

    corvane.reset();
    server.terminate();
    server.waitForFinished();
    return search.matches == grep.files ? 0 : 1;
}
