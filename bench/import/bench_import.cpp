// Importing a news batch the way `corvane-spoold import` does (an import job
// reading the file, every article on disk before it counts as stored), into
// an empty group and into a group that already holds many articles: numbering
// a new article must not cost more the larger its group is.
//
//   bench_import [--existing N] [--articles N] [--rounds N] [--index]
//   bench_import --write-batch FILE --group G [--articles N] [--tag T]
//
// Prints articles per second for both (the best of --rounds after one
// warm-up round) and their ratio (large / empty). With --index, each round
// also imports into an empty group while the server's search index follows
// the spool (as a server keeps it), and gives that rate, the rate until the
// index holds the batch too, and their ratios to the import without it. --write-batch only writes
// the batch a round imports into G, for feeding the same articles to another
// news server (bench/inn/inn-import).

#include "bench/support/benchbus.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/intake/articleimport.h"
#include "spoold/intake/importjobs.h"
#include "spoold/log/serverlog.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/spoolstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <future>

namespace {

// An article as a news server takes it: the headers INN requires, 20 lines of body.
QByteArray article(const QByteArray &group, const QByteArray &tag, int i)
{
    static const QByteArray date =
        QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1();
    return "Path: bench\nFrom: bench@example.com\nNewsgroups: " + group + "\nSubject: article " +
           QByteArray::number(i) + "\nDate: " + date + "\nMessage-ID: <" + tag + '.' +
           QByteArray::number(i) + "@bench.example>\n\n" +
           QByteArray("A line of body text.\n").repeated(20);
}

QByteArray batch(const QByteArray &group, const QByteArray &tag, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const QByteArray text = article(group, tag, i);
        out += "#! rnews " + QByteArray::number(text.size()) + '\n' + text;
    }
    return out;
}

bool writeBatch(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// Articles per second of one import job reading `path`; 0 when an article
// was refused or the job did not read to the end.
double importRate(spoold::intake::ImportJobs &jobs, const QString &path, int count)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    std::promise<spoold::intake::ImportJobs::Outcome> ended;
    QString error;
    if (fd < 0 ||
        !jobs.start(fd, "bench", &error,
                    [&](const spoold::intake::ImportJobs::Outcome &o) { ended.set_value(o); })) {
        std::fprintf(stderr, "bench_import: cannot start the import: %s\n", qPrintable(error));
        return 0;
    }
    const spoold::intake::ImportJobs::Outcome outcome = ended.get_future().get();
    const double seconds = bench::secondsSince(clock);
    if (!outcome.complete() || outcome.accepted != count) {
        std::fprintf(stderr, "bench_import: %s\n", outcome.summary("the batch").constData());
        return 0;
    }
    return seconds > 0 ? count / seconds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption existingOption(QStringLiteral("existing"),
                                            QStringLiteral("Articles already in the large group."),
                                            QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption articlesOption(QStringLiteral("articles"),
                                            QStringLiteral("Articles imported into each group."),
                                            QStringLiteral("N"), QStringLiteral("20000"));
    const QCommandLineOption rounds = bench::roundsOption(QStringLiteral("3"));
    const QCommandLineOption writeOption(QStringLiteral("write-batch"),
                                         QStringLiteral("Only write the batch to FILE."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption groupOption(QStringLiteral("group"),
                                         QStringLiteral("The group of --write-batch."),
                                         QStringLiteral("G"), QStringLiteral("bench.empty"));
    const QCommandLineOption tagOption(QStringLiteral("tag"),
                                       QStringLiteral("Makes the batch's Message-IDs unique."),
                                       QStringLiteral("T"), QStringLiteral("w"));
    const QCommandLineOption indexOption(
        QStringLiteral("index"),
        QStringLiteral("Also import with the search index following the spool."));
    parser.addOptions(
        {existingOption, articlesOption, rounds, writeOption, groupOption, tagOption, indexOption});
    parser.addHelpOption();
    parser.process(app);
    const int existing = parser.value(existingOption).toInt();
    const int articles = parser.value(articlesOption).toInt();
    const int roundCount = std::max(1, parser.value(rounds).toInt());

    if (parser.isSet(writeOption))
        return writeBatch(parser.value(writeOption),
                          batch(parser.value(groupOption).toUtf8(),
                                parser.value(tagOption).toUtf8(), articles))
                   ? 0
                   : 1;

    QTemporaryDir dir;
    spoold::store::SpoolStore store(dir.path());
    QString error;
    QDir().mkpath(dir.path() + QStringLiteral("/groups/bench.large"));
    if (!store.prepare(&error)) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 1; i <= existing; ++i) {
        QFile file(dir.path() + QStringLiteral("/groups/bench.large/%1").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(article("bench.large", "old", i)) < 0)
            return 1;
    }
    spoold::log::ServerLog log(store.nativeBase() + "logs");
    spoold::rules::ScoreRules rules(store.nativeBase() + spoold::rules::ScoreRules::relativePath(),
                                    &log);
    spoold::intake::ArticleImporter importer(store, rules, log);
    spoold::intake::ImportJobs jobs(importer, log, 1);
    const QString batchPath = dir.path() + QStringLiteral("/batch");

    // Round 0 warms up. Each round imports new articles into a new empty
    // group and into the large one (which grows by --articles a round).
    double empty = 0, large = 0, indexed = 0, indexCurrent = 0;
    const bool withIndex = parser.isSet(indexOption);
    for (int round = 0; round <= roundCount; ++round) {
        const QByteArray tag = 'r' + QByteArray::number(round);
        const QByteArray emptyGroup = "bench.empty" + tag;
        QDir().mkpath(dir.path() + QStringLiteral("/groups/") + QString::fromLatin1(emptyGroup));
        if (!writeBatch(batchPath, batch(emptyGroup, tag + 'e', articles)))
            return 1;
        const double e = importRate(jobs, batchPath, articles);
        if (!writeBatch(batchPath, batch("bench.large", tag + 'l', articles)))
            return 1;
        const double l = importRate(jobs, batchPath, articles);
        if (e <= 0 || l <= 0)
            return 1;
        double ix = 0, ixCurrent = 0;
        if (withIndex) {
            // The index is brought up to date first, as at a server's
            // start; then the import runs beside it.
            spoold::index::SpoolIndexer indexer(store, nullptr);
            indexer.start();
            indexer.waitUntilCurrent(3600 * 1000);
            const QByteArray indexedGroup = "bench.indexed" + tag;
            QDir().mkpath(dir.path() + QStringLiteral("/groups/") +
                          QString::fromLatin1(indexedGroup));
            if (!writeBatch(batchPath, batch(indexedGroup, tag + 'i', articles)))
                return 1;
            QElapsedTimer clock;
            clock.start();
            ix = importRate(jobs, batchPath, articles);
            QThread::msleep(300); // the indexer sees the batch's files before it says it is idle
            indexer.waitUntilCurrent(3600 * 1000);
            ixCurrent = articles / bench::secondsSince(clock);
            if (ix <= 0)
                return 1;
        }
        if (round > 0) {
            empty = std::max(empty, e);
            large = std::max(large, l);
            indexed = std::max(indexed, ix);
            indexCurrent = std::max(indexCurrent, ixCurrent);
        }
    }
    std::printf("import job reading a batch of %d articles, each on disk before it counts "
                "(best of %d, load %s)\n",
                articles, roundCount, bench::loadAverage().constData());
    std::printf("  into an empty group:             %10.0f articles/s\n", empty);
    std::printf("  into a group of %7d+ articles: %10.0f articles/s\n", existing, large);
    std::printf("  ratio large / empty:             %10.2f\n", large / empty);
    if (withIndex) {
        std::printf(
            "  into an empty group, index on:   %10.0f articles/s (ratio to without: %.2f)\n",
            indexed, indexed / empty);
        std::printf(
            "  ... until the index holds them:  %10.0f articles/s (ratio to without: %.2f)\n",
            indexCurrent, indexCurrent / empty);
    }
    return 0;
}
