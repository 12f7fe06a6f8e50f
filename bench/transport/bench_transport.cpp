// Calls per second of NewsArtText for 2 KB articles that corvane-spoold reads
// from its files, by the ways a client can reach it:
//   bus            blocking calls through the bus daemon (the server offers no peer door)
//   peer           blocking calls over the server's peer-to-peer connection
//   peer, 8 / 32   the same, pipelined with 8 or 32 calls in flight
//   stream         the article stream (NewsArtStream) over the bus and the peer door
//   in process     ScriptedDispatch answering from the same files in this process
// All are measured in one run, under a session bus of the benchmark's own,
// and printed with their ratio to the first.
//
//   bench_transport [--articles N] [--seconds S]

#include "bench/support/benchbus.h"
#include "connection/corvaneobject.h"
#include "connection/streamreader.h"
#include "platform/dbusdispatch.h"
#include "samples/articlegen.h"
#include "spoold/store/spoolstore.h"
#include "tests/support/buswait.h"
#include "tests/support/scripteddispatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using platform::Argument;
using platform::Arguments;
using platform::Dispatch;
using platform::Variant;

namespace {

constexpr int kArticleSize = 2048;
const QByteArray kGroup = "bench.transport";

// A generated article cut or padded to exactly 2 KB, ending with CR LF.
QByteArray articleOf(int index)
{
    // Two bytes are held back for the closing CR LF: 2046 bytes of text and 2 of line end make
    // 2048.
    QByteArray text = samples::generateArticle(4711, index, kGroup).left(kArticleSize - 2);
    // Padding goes in as whole lines of 41 bytes and may overshoot, which the truncate then cuts
    // back. A text of 2000 bytes grows to 2041, then to 2082, and is cut to 2046.
    while (text.size() < kArticleSize - 2)
        text += "padding line of the transport benchmark\r\n";
    text.truncate(kArticleSize - 2);
    return text + "\r\n";
}

// Writes one file per article, named by its number from 1 up, in the group's directory under
// groups/. The walks ask for the same numbers, so `articles` has to be the same for both. A write
// of any other length than 2048 bytes counts as a failure.
bool writeSpool(const QString &base, int articles)
{
    const QString dir = base + QStringLiteral("/groups/") + QLatin1String(kGroup);
    if (!QDir().mkpath(dir))
        return false;
    for (int n = 1; n <= articles; ++n) {
        QFile file(dir + QLatin1Char('/') + QString::number(n));
        if (!file.open(QIODevice::WriteOnly) || file.write(articleOf(n)) != kArticleSize)
            return false;
    }
    return true;
}

// One corvane-spoold process that lives as long as the object. Both servers of a run take the same
// bus name, so one has to be destroyed before the next is constructed.
class Server
{
public:
    Server(const QString &base, const QString &runtimeDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child's environment is changed. This directory decides whether the server can
        // offer its peer door, and so which way the client's calls take.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        m_process.setProcessEnvironment(env);
        // The server's standard error goes straight to the benchmark's own, so its messages are
        // seen; its standard output stays out of the printed table.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SPOOLD_BINARY), {QStringLiteral("--base"), base});
        m_process.waitForStarted();
    }
    ~Server()
    {
        m_process.terminate();
        // A server that has not ended 10 seconds after the request to terminate is killed. The
        // last wait lets the kill take effect, and returns at once when the process is already
        // gone.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    bool waitForName(const QDBusConnection &bus)
    {
        return waitForServerName(m_process, QStringLiteral("Corvane.App"),
                                 QDeadlineTimer(std::chrono::seconds(10)), bus);
    }

private:
    QProcess m_process;
};

// The result of one way of fetching. The warm-up walk is in neither figure, and `seconds` is the
// time really taken, not the time asked for.
struct Measure
{
    // Held as a pointer, not copied, so the text has to last until the table is printed; the
    // callers pass literals.
    const char *name;
    qint64 calls = 0;
    double seconds = 0;
    double perSecond() const { return bench::perSecond(calls, seconds); }
};

// Runs rounds of `walk` (each answers how many texts it fetched and checked)
// until `seconds` have passed.
Measure measure(const char *name, double seconds, const std::function<qint64()> &walk)
{
    Measure m{name};
    walk(); // warm the caches and the connection
    QElapsedTimer clock;
    clock.start();
    // The clock is looked at only between walks, so at least one walk is measured and the last one
    // runs to its end. With 2000 articles, walks of 1.2 s and a limit of 3 s, three walks are
    // made: 6000 texts in 3.6 s, about 1667 per second.
    do {
        m.calls += walk();
    } while (bench::secondsSince(clock) < seconds);
    m.seconds = bench::secondsSince(clock);
    return m;
}

// Ends the whole benchmark, since a rate counted over wrong answers would mean nothing.
[[noreturn]] void wrongText(int n)
{
    std::fprintf(stderr, "bench_transport: article %d came back wrong\n", n);
    std::exit(1);
}

// Sends the next call only when the previous one has been answered, so each text costs a full
// round trip. The in-process measurement uses this walk too, with a handle of 0.
qint64 blockingWalk(Dispatch &object, int32_t handle, int articles)
{
    for (int n = 1; n <= articles; ++n) {
        Arguments args{Argument::byValue(handle), Argument::byValue(int32_t(n))};
        // The length alone is compared, which works because writeSpool made each article exactly
        // kArticleSize bytes.
        if (object.invoke(QStringLiteral("NewsArtText"), args).toString().size() != kArticleSize)
            wrongText(n);
    }
    return articles;
}

// Hands the whole walk to invokeSeries as one series: the first callback builds the arguments of a
// call, the second checks its answer, and `window` is the number of calls in flight.
qint64 pipelinedWalk(Dispatch &object, int32_t handle, int articles, int window)
{
    object.invokeSeries(
        QStringLiteral("NewsArtText"), articles,
        [&](int i) {
            // The series counts from 0 and the articles from 1, so call 0 fetches article 1 and
            // call 1999 article 2000.
            return Arguments{Argument::byValue(handle), Argument::byValue(int32_t(i + 1))};
        },
        [&](int i, const Variant &text) {
            if (text.toString().size() != kArticleSize)
                wrongText(i + 1);
            return true;
        },
        window);
    return articles;
}

// One stream carries all the articles of a walk. Each walk opens a new one, so the cost of opening
// it is part of the measured time.
qint64 streamWalk(Dispatch &object, int32_t handle, int articles)
{
    const auto stream =
        connection::openRecords(object, connection::textStream(handle, 1, articles));
    // Without a stream the run ends here; falling back to calls would print their rate under the
    // stream's name.
    if (!stream) {
        std::fprintf(stderr, "bench_transport: the server offers no article stream\n");
        std::exit(1);
    }
    connection::ArticleRecord record;
    while (stream->next(record)) {
        if (record.text.size() != kArticleSize)
            wrongText(record.artNo);
    }
    return articles;
}

// The handle belongs to the server that gave it, so main opens the group again after starting the
// second server.
int32_t openGroup(Dispatch &object)
{
    Arguments args{Argument::byReference(kGroup)};
    return object.invoke(QStringLiteral("NewsGrpOpen"), args).toInt();
}

} // namespace

int main(int argc, char *argv[])
{
    // The first start does no measuring: it runs the program again under a private bus and passes
    // on what that answers as the exit status.
    if (!bench::onPrivateBus(argc, argv))
        return bench::rerunOnPrivateBus(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption articlesOption(QStringLiteral("articles"),
                                            QStringLiteral("Articles per walk (2000)."),
                                            QStringLiteral("N"), QStringLiteral("2000"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds per way (3)."),
                                           QStringLiteral("S"), QStringLiteral("3"));
    // The private bus mark has to be declared too, because process() ends the program on an option
    // it does not know.
    parser.addOptions({articlesOption, secondsOption, bench::privateBusOption()});
    parser.process(app);
    // Text that is not a number converts to 0, so the lower bounds also catch that: "--articles
    // abc" measures 1 article, and "--seconds 0" measures for 0.1 s.
    const int articles = qMax(1, parser.value(articlesOption).toInt());
    const double seconds = qMax(0.1, parser.value(secondsOption).toDouble());

    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("base"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString noRuntime = dir.filePath(QStringLiteral("no-runtime"));
    QFile(noRuntime).open(QIODevice::WriteOnly); // a file: that server can offer no peer door
    if (!writeSpool(base, articles) || !QDir().mkpath(runtime)) {
        std::fprintf(stderr, "bench_transport: cannot write the spool\n");
        return 1;
    }
    // The XDG base directory specification wants a runtime directory to be open to its owner
    // alone, mode 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDBusConnection bus = QDBusConnection::sessionBus();

    std::vector<Measure> results;
    try {
        // The round without the peer door has to come first: its blocking calls become
        // results.front(), the base of the printed ratios.
        for (const bool peer : {false, true}) {
            Server server(base, peer ? runtime : noRuntime);
            if (!server.waitForName(bus)) {
                std::fprintf(stderr, "bench_transport: corvane-spoold did not start\n");
                return 1;
            }
            // Created after the server has its name and, being declared later, destroyed before
            // the server is ended at the close of the round.
            auto object = connection::createCorvaneObject(bus);
            const int32_t handle = openGroup(*object);
            if (!peer) {
                results.push_back(measure("bus, blocking", seconds,
                                          [&] { return blockingWalk(*object, handle, articles); }));
                results.push_back(measure("bus, stream", seconds,
                                          [&] { return streamWalk(*object, handle, articles); }));
                continue;
            }
            results.push_back(measure("peer, blocking", seconds,
                                      [&] { return blockingWalk(*object, handle, articles); }));
            for (const int window : {8, 32}) {
                results.push_back(
                    measure(window == 8 ? "peer, 8 in flight" : "peer, 32 in flight", seconds,
                            [&] { return pipelinedWalk(*object, handle, articles, window); }));
            }
            results.push_back(measure("peer, stream", seconds,
                                      [&] { return streamWalk(*object, handle, articles); }));
        }
    } catch (const platform::AutomationError &error) {
        std::fprintf(stderr, "bench_transport: %s\n", error.what());
        return 1;
    }

    // In process: the same files, read by the store the server uses.
    spoold::store::SpoolStore store(base);
    platform::ScriptedDispatch inProcess;
    inProcess.on(QStringLiteral("NewsArtText"), [&](Arguments &args) {
        QByteArray text;
        // Argument 0 is the group handle, which is not needed here as there is just one group;
        // argument 1 is the article number.
        store.readArticle(kGroup, args.at(1).value.toInt(), &text);
        return Variant(text);
    });
    results.push_back(measure("in process (ScriptedDispatch)", seconds, [&] {
        const qint64 calls = blockingWalk(inProcess, 0, articles);
        // The log is emptied after each walk so that it does not grow for as long as the
        // measurement lasts. The clearing falls within the measured time.
        inProcess.clearLog();
        return calls;
    }));

    std::printf("NewsArtText, %d-byte articles read from the server's files, %d per walk\n",
                kArticleSize, articles);
    std::printf("%-32s %12s %10s\n", "way", "texts/s", "ratio");
    // The first row divides by itself and shows 1.00x; a way with twice its rate shows 2.00x.
    for (const Measure &m : results)
        std::printf("%-32s %12.0f %9.2fx\n", m.name, m.perSecond(),
                    m.perSecond() / results.front().perSecond());
    return 0;
}
