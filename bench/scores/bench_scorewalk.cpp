// Where the time of a group's article list for the Scores page goes, through
// the real server: corvane-spoold serves a demo base directory on a private
// session bus, and each stage is timed on its own in the same rounds, in
// turns, after one warm-up round; the best of the rounds counts.
//
//   bench_scorewalk [--articles N] [--group NAME] [--rounds N] [--threads LIST]
//
// The stages: the stream of headers read and dropped (the server's and the
// stream's share, with the server's CPU seconds), the connection's list with
// a summary per article, the sort by the locale's collation, the page unit's
// whole list (scores::listArticles) on each number of threads of --threads,
// and `zedora-cli scores --articles GROUP` as a whole command beside
// `zedora-cli scores GROUP` (the command's fixed costs: start, connect, the
// group table). The demo gives comp.lang.c a fifth of the articles: 200,000
// make it 40,000.

#include "bench/support/benchbus.h"
#include "bench/support/demoserver.h"
#include "connection/zbCorvane.h"
#include "scores/articlelist.h"

#include <QCollator>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace {

struct Stage
{
    std::string name;
    std::function<double()> run; // seconds, negative on failure
};

} // namespace

int main(int argc, char **argv)
{
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption groupOption(QStringLiteral("group"),
                                         QStringLiteral("The group to list."),
                                         QStringLiteral("NAME"), QStringLiteral("comp.lang.c"));
    const QCommandLineOption threadsOption(
        QStringLiteral("threads"), QStringLiteral("The numbers of threads of the page unit."),
        QStringLiteral("LIST"), QStringLiteral("1,2,4,16"));
    const QCommandLineOption roundsOption = bench::roundsOption(QStringLiteral("3"));
    const int articles = bench::parseDemoCommandLine(
        parser, app, {groupOption, threadsOption, roundsOption}, QStringLiteral("200000"));
    const QByteArray group = parser.value(groupOption).toUtf8();
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    bench::DemoServer server("bench_scorewalk", articles);
    if (!server.isUp())
        return 1;
    TCorvane &corvane = server.corvane();
    const int32_t groupIndex = connection::findGroup(corvane, group);
    if (groupIndex < 0 || !corvane.ReadGroupStats(groupIndex, false)) {
        std::fprintf(stderr, "bench_scorewalk: no group %s\n", group.constData());
        return 1;
    }
    const QCollator collator{QLocale()};
    double serverCpu = 0;
    size_t listed = 0;
    bool same = true;
    std::vector<connection::ArticleItem> oneThread;

    std::vector<Stage> stages;
    stages.push_back({"header stream, dropped", [&] {
                          const double before = bench::cpuSecondsOf(server.processId());
                          const double seconds = bench::secondsOf([&] {
                              const TCorvane::GroupHandle open(corvane, group);
                              const TGroupInfo &info = corvane.Groups[size_t(groupIndex)];
                              corvane.WalkArticleHeaders(
                                  open.handle(), info.ArtNoMin, info.ArtNoMax,
                                  [](int32_t, const QByteArray &, bool) { return true; });
                          });
                          serverCpu = bench::cpuSecondsOf(server.processId()) - before;
                          return seconds;
                      }});
    stages.push_back({"+ a summary per article",
                      [&] { return bench::secondsOf([&] { corvane.ListArticles(groupIndex); }); }});
    stages.push_back({"sort of that list", [&] {
                          std::vector<connection::ArticleItem> copy = corvane.Articles;
                          return bench::secondsOf([&] { scores::sortArticles(copy, collator); });
                      }});
    for (const QString &count : parser.value(threadsOption).split(u',')) {
        const int threads = std::max(1, count.toInt());
        stages.push_back(
            {"scores::listArticles, " + std::to_string(threads) + " thread(s)", [&, threads] {
                 const double seconds = bench::secondsOf(
                     [&] { scores::listArticles(corvane, groupIndex, collator, {}, threads); });
                 listed = corvane.Articles.size();
                 if (threads == 1)
                     oneThread = corvane.Articles;
                 else if (!oneThread.empty())
                     same = same &&
                            std::equal(oneThread.begin(), oneThread.end(), corvane.Articles.begin(),
                                       corvane.Articles.end(), [](const auto &a, const auto &b) {
                                           return a.ArtNo == b.ArtNo && a.Line == b.Line;
                                       });
                 return seconds;
             }});
    }
    const auto command = [](const QStringList &arguments) {
        const bench::ProgramRun run = bench::runProgram(
            QStringLiteral(ZEDORA_CLI), QStringList{QStringLiteral("--quiet")} + arguments);
        return run.ok ? run.seconds : -1.0;
    };
    const QString name = QString::fromUtf8(group);
    stages.push_back(
        {"zedora-cli scores --articles", [&] {
             return command({QStringLiteral("scores"), QStringLiteral("--articles"), name});
         }});
    stages.push_back({"zedora-cli scores (fixed costs)", [&] {
                          return command({QStringLiteral("scores"), name});
                      }});

    std::map<size_t, double> best;
    for (int round = -1; round < rounds; ++round) {
        for (size_t i = 0; i < stages.size(); ++i) {
            const double seconds = stages[i].run();
            if (seconds < 0) {
                std::fprintf(stderr, "bench_scorewalk: %s failed\n", stages[i].name.c_str());
                return 1;
            }
            // The first round warms up.
            if (round >= 0)
                best[i] =
                    std::min(best.count(i) ? best[i] : std::numeric_limits<double>::max(), seconds);
        }
    }

    std::printf("group %s: %zu articles listed; best of %d, %d cores, load average %s\n",
                group.constData(), listed, rounds, QThread::idealThreadCount(),
                bench::loadAverage().trimmed().constData());
    for (size_t i = 0; i < stages.size(); ++i)
        std::printf("%-44s %8.3f s\n", stages[i].name.c_str(), best[i]);
    std::printf("server CPU for the header stream: %.3f s\n", serverCpu);
    std::printf("lists on several threads the same as on one: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
