// Importing articles into a group that already holds many, against the same
// import into an empty group in the same run: numbering a new article must
// not cost more the larger its group is.
//
//   bench_import [--existing N] [--articles N]
//
// Prints articles per second for both and their ratio (large / empty).

#include "spoold/intake/articleimport.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/serverlog.h"
#include "spoold/store/spoolstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray article(int i)
{
    return "Newsgroups: bench.large,bench.empty\r\nSubject: article " + QByteArray::number(i) +
           "\r\nMessage-ID: <" + QByteArray::number(i) + "@bench>\r\n\r\n" +
           QByteArray("A line of body text.\r\n").repeated(20);
}

// Articles per second of importing `count` articles into `group` alone.
double importRate(spoold::ArticleImporter &importer, const QByteArray &group, int count)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        QByteArray text = article(i);
        text.replace("bench.large,bench.empty", group);
        if (!importer.import(text, "bench").accepted) {
            std::fprintf(stderr, "bench_import: article %d was refused\n", i);
            return 0;
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    return seconds > 0 ? count / seconds : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption existingOption(QStringLiteral("existing"),
                                            QStringLiteral("Articles already in the large group."),
                                            QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption articlesOption(QStringLiteral("articles"),
                                            QStringLiteral("Articles imported into each group."),
                                            QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOptions({existingOption, articlesOption});
    parser.addHelpOption();
    parser.process(app);
    const int existing = parser.value(existingOption).toInt();
    const int articles = parser.value(articlesOption).toInt();

    QTemporaryDir dir;
    spoold::SpoolStore store(dir.path());
    QString error;
    QDir().mkpath(dir.path() + QStringLiteral("/groups/bench.large"));
    QDir().mkpath(dir.path() + QStringLiteral("/groups/bench.empty"));
    if (!store.prepare(&error)) {
        std::fprintf(stderr, "bench_import: %s\n", qPrintable(error));
        return 1;
    }
    for (int i = 1; i <= existing; ++i) {
        QFile file(dir.path() + QStringLiteral("/groups/bench.large/%1").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(article(i)) < 0)
            return 1;
    }
    spoold::ServerLog log(store.nativeBase() + "logs");
    spoold::ScoreRules rules(store.nativeBase() + spoold::ScoreRules::relativePath(), &log);
    spoold::ArticleImporter importer(store, rules, log);

    const double empty = importRate(importer, "bench.empty", articles);
    const double large = importRate(importer, "bench.large", articles);
    std::printf("import of %d articles, each flushed to disk\n", articles);
    std::printf("  into an empty group:            %10.0f articles/s\n", empty);
    std::printf("  into a group of %7d articles: %10.0f articles/s\n", existing, large);
    std::printf("  ratio large / empty:            %10.2f\n", empty > 0 ? large / empty : 0.0);
    return empty > 0 && large > 0 ? 0 : 1;
}
