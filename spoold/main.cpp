// corvane-spoold: a substitute Corvane server that serves a spool directory
// on the session bus.

#include "spoold/bus/spoolserver.h"
#include "spoold/demo/spooldemo.h"
#include "spoold/importclient.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/log/serverlog.h"
#include "spoold/nntp/nntpsettings.h"
#include "spoold/serverconfig.h"
#include "spoold/store/spoolstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of sockets: onSignal() writes to [1] and the notifier in quitOnSignals()
// watches [0]. It is global because a signal handler is given nothing but the signal's number.
// Both ends stay -1 until quitOnSignals() has made the pair.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A handler may interrupt the program anywhere, even inside malloc(), so it must keep to
    // async-signal-safe calls. write() is one of them; calling quit() here is not allowed. The
    // value of the byte means nothing, only its arrival does.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the server leaves as after its
// bus went away: jobs stopped, log written, socket folder removed.
void quitOnSignals(QCoreApplication &app)
{
    // Without the pair no handler is installed, and SIGTERM and SIGINT keep their default action,
    // which ends the process at once. The server still runs then, but a signal skips the orderly
    // end.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    // The notifier reports from within the event loop, where quit() may be called. A signal that
    // comes before the loop runs is not lost: its byte waits in the socket. The byte is never
    // read, as the first one already ends the program. The notifier belongs to `app`, which
    // deletes it.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // The handlers come last, when the pair and its reader exist; installed earlier, a signal
    // could make onSignal() write to descriptor -1 and be lost.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// 64 bits wide on purpose: --stream-memory is multiplied by it, and its largest value, 1048576
// MiB, makes 2^40 bytes, far beyond an int.
constexpr qint64 kMebibyte = 1024 * 1024;
// Buffers from this size on are mapped on their own in the bridge.
constexpr int kOwnMappingBytes = 1024 * 1024;
// The most --stream-memory takes, in MiB.
constexpr int kMaxStreamMemory = 1024 * 1024;

// The program's command line: its description, every option and the
// commands, given to the parser when made.
struct Options
{
    // The options are members with initializers of their own, so they are complete before this
    // body runs, although they stand below it. main() and serveFromConfig() each make an Options
    // for a parser of their own, so the command line and the configuration file know the same
    // options.
    explicit Options(QCommandLineParser &parser)
    {
        parser.setApplicationDescription(QStringLiteral(
            "Substitute Corvane server: serves a spool directory as \"Corvane.App\" on "
            "the session bus.\n"
            "  corvane-spoold [--base DIR] [--demo [--articles N]]   run the server\n"
            "  corvane-spoold --from-config                          serve what the "
            "configuration file names\n"
            "  corvane-spoold --nntp HOST[:PORT] [--base DIR] [--tls | --starttls]\n"
            "                 [--trust-cert FILE] [--credentials FILE] [--timeout S]\n"
            "                 [--stream-memory MIB] [--connections N]\n"
            "                                                        serve a news server\n"
            "  corvane-spoold import [--wait] FILE...                 hand files to the "
            "running server\n"
            "  corvane-spoold index [--base DIR]                      build the search index "
            "ahead"));
        parser.addHelpOption();
        parser.addVersionOption();
        // The parser knows only what is listed here. A new option needs both a member and a place
        // in this list; without the latter it is refused as unknown.
        parser.addOptions({base, demo, articles, importTimeout, wait, noIndex, readers, nntp, tls,
                           startTls, trustCert, credentials, plainAuth, timeout, postAddress,
                           streamMemory, connections, fromConfig});
        parser.addPositionalArgument(QStringLiteral("command"),
                                     QStringLiteral("\"import\" followed by files, or \"index\""),
                                     QStringLiteral("[import [--wait] FILE... | index]"));
    }

    const QCommandLineOption base{
        QStringLiteral("base"),
        QStringLiteral("The base directory (default: %1).").arg(spoold::demo::defaultBaseDir()),
        QStringLiteral("DIR")};
    const QCommandLineOption demo{
        QStringLiteral("demo"),
        QStringLiteral("Fill an empty or missing base directory with demo data first.")};
    const QCommandLineOption articles{QStringLiteral("articles"),
                                      QStringLiteral("Number of demo articles (default %1).")
                                          .arg(spoold::demo::DemoOptions().articles),
                                      QStringLiteral("N")};
    const QCommandLineOption importTimeout{
        QStringLiteral("import-timeout"),
        QStringLiteral("Give up an import that delivers nothing for SECONDS (default 30)."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption wait{
        QStringLiteral("wait"),
        QStringLiteral("import: wait until each file is imported; exit 1 when an article was "
                       "refused.")};
    const QCommandLineOption noIndex{
        QStringLiteral("no-index"),
        QStringLiteral("Keep no search index: every search reads every article.")};
    // The range and the default are written out in this text, while readServeSettings() checks
    // against SpoolServer::kMaxStreamReaders: when that constant changes, this text has to follow.
    const QCommandLineOption readers{
        QStringLiteral("readers"),
        QStringLiteral("Read the article files of each article stream on N threads (1 to 16, "
                       "default 2); a client that opens several streams has that many per "
                       "stream."),
        QStringLiteral("N")};
    const QCommandLineOption nntp{
        QStringLiteral("nntp"),
        QStringLiteral("Serve the newsgroups of this news server (NNTP) instead of a spool; the "
                       "base directory then holds the bridge's logs and score rules."),
        QStringLiteral("HOST[:PORT]")};
    const QCommandLineOption tls{
        QStringLiteral("tls"), QStringLiteral("--nntp: TLS from the start (port 563 by default).")};
    const QCommandLineOption startTls{
        QStringLiteral("starttls"),
        QStringLiteral("--nntp: STARTTLS before anything else; refuse a server without it.")};
    const QCommandLineOption trustCert{
        QStringLiteral("trust-cert"),
        QStringLiteral("--nntp: trust the server certificate (PEM) in FILE beside the system's "
                       "authorities."),
        QStringLiteral("FILE")};
    const QCommandLineOption credentials{
        QStringLiteral("credentials"),
        QStringLiteral("--nntp: log in with \"user=\" and \"password=\" from FILE, which only "
                       "its owner may read."),
        QStringLiteral("FILE")};
    const QCommandLineOption plainAuth{
        QStringLiteral("allow-plain-auth"),
        QStringLiteral("--nntp: send the password even over an unencrypted connection to another "
                       "machine.")};
    const QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral("--nntp: give up on a news server that does not answer for SECONDS "
                       "(default 30)."),
        QStringLiteral("SECONDS")};
    const QCommandLineOption postAddress{
        QStringLiteral("post-address"),
        QStringLiteral("--nntp: the address added to a post whose From line has none (default "
                       "%1).")
            .arg(QString::fromLatin1(spoold::nntp::Settings().postingAddress)),
        QStringLiteral("ADDRESS")};
    // Settings counts this memory in bytes and the user in MiB: the default is divided by
    // kMebibyte for the help, and readNewsServerOptions() multiplies the given number by it.
    const QCommandLineOption streamMemory{
        QStringLiteral("stream-memory"),
        QStringLiteral("--nntp: the MiB of articles that all article streams together hold read "
                       "ahead of their readers (default %1); each stream may hold the article it "
                       "sends next beyond them.")
            .arg(spoold::nntp::Settings::kDefaultStreamMemory / kMebibyte),
        QStringLiteral("MIB")};
    const QCommandLineOption connections{
        QStringLiteral("connections"),
        QStringLiteral("--nntp: connections to the news server for each long article stream, 1 "
                       "to %1 (default %2); one while the server refuses more.")
            .arg(spoold::nntp::Settings::kMaxStreamConnections)
            .arg(spoold::nntp::Settings().streamConnections),
        QStringLiteral("N")};
    const QCommandLineOption fromConfig{
        QStringLiteral("from-config"),
        QStringLiteral("Serve what the configuration file (%1) names, as started on demand; "
                       "exit 7 when it names no base directory. No other option goes with it.")
            .arg(spoold::defaultConfigFile())};
};

// The news server and how to reach it, from the options that go with --nntp.
bool readNewsServerOptions(const QCommandLineParser &parser, spoold::nntp::Settings *settings,
                           QString *error)
{
    using spoold::nntp::Security;
    // From here on the options are looked up by their names, not through the members of Options.
    // The strings must match the names given there, since a name the parser does not know counts
    // as not set. On failure `settings` may be filled in part, so a caller must not use it then.
    if (!spoold::nntp::parseServer(parser.value(QStringLiteral("nntp")), settings, error))
        return false;
    const bool tls = parser.isSet(QStringLiteral("tls"));
    const bool startTls = parser.isSet(QStringLiteral("starttls"));
    if (tls && startTls) {
        *error = QStringLiteral("--tls and --starttls exclude each other");
        return false;
    }
    // The two flags cannot both be set here. Plain is what remains without either, so leaving both
    // out means an unencrypted connection.
    settings->security = tls        ? Security::ImplicitTls
                         : startTls ? Security::StartTls
                                    : Security::Plain;
    settings->trustedCertFile = parser.value(QStringLiteral("trust-cert"));
    // An extra certificate has no effect without TLS, and a user who names one expects encryption.
    // So this is refused instead of connecting in the clear. The value is empty when the option
    // was not given.
    if (!settings->trustedCertFile.isEmpty() && settings->security == Security::Plain) {
        *error = QStringLiteral("--trust-cert needs --tls or --starttls");
        return false;
    }
    settings->allowPlainAuth = parser.isSet(QStringLiteral("allow-plain-auth"));
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        // toInt() yields 0 and clears `ok` for text that is no number or does not fit an int:
        // "90x" fails by `ok`, "0" and "3601" by the range. The other numeric options are checked
        // the same way.
        const int seconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || seconds < 1 || seconds > 3600) {
            *error = QStringLiteral("--timeout needs a number of seconds from 1 to 3600");
            return false;
        }
        settings->timeout = std::chrono::seconds(seconds);
    }
    if (parser.isSet(QStringLiteral("stream-memory"))) {
        bool ok = false;
        const int mebibytes = parser.value(QStringLiteral("stream-memory")).toInt(&ok);
        if (!ok || mebibytes < 1 || mebibytes > kMaxStreamMemory) {
            *error = QStringLiteral("--stream-memory needs a number of MiB from 1 to %1")
                         .arg(kMaxStreamMemory);
            return false;
        }
        settings->streamMemory = mebibytes * kMebibyte;
    }
    if (parser.isSet(QStringLiteral("connections"))) {
        bool ok = false;
        const int count = parser.value(QStringLiteral("connections")).toInt(&ok);
        if (!ok || count < 1 || count > spoold::nntp::Settings::kMaxStreamConnections) {
            *error = QStringLiteral("--connections needs a number from 1 to %1")
                         .arg(spoold::nntp::Settings::kMaxStreamConnections);
            return false;
        }
        settings->streamConnections = count;
    }
    if (parser.isSet(QStringLiteral("post-address"))) {
        // The check is made on the converted bytes, which are what is kept: toLatin1() replaces
        // characters outside Latin-1, so the text as typed may differ from them.
        settings->postingAddress = parser.value(QStringLiteral("post-address")).toLatin1();
        if (!spoold::nntp::isPostingAddress(settings->postingAddress)) {
            *error = QStringLiteral("--post-address needs an address like news@example.org");
            return false;
        }
    }
    // The credentials come last, so their file is opened only when the other --nntp options have
    // passed their checks.
    if (parser.isSet(QStringLiteral("credentials")) &&
        !spoold::nntp::readCredentials(parser.value(QStringLiteral("credentials")), settings,
                                       error))
        return false;
    return true;
}

int fail(int code, const QString &message)
{
    // The code is handed back so that a caller can report and leave in one statement, "return
    // fail(...)". It ends up as the exit code: 1 for a wrong command line, one of SpoolServer's
    // codes for what goes wrong later.
    std::fprintf(stderr, "corvane-spoold: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Builds or brings up to date the search index of the spool in `base`,
// with progress on stderr.
int buildIndex(const QString &base)
{
    // Checked before the store and the log are made, so a mistyped path gets a plain message and
    // its own exit code.
    if (!spoold::store::SpoolStore::isBaseDirectory(base))
        return fail(
            spoold::bus::SpoolServer::NotABaseDirectory,
            QStringLiteral("%1 is not a base directory (it has no \"groups\" folder)").arg(base));
    // The order of these three matters: the indexer is given the store and the log, and locals are
    // destroyed in reverse, so it goes before both.
    spoold::store::SpoolStore store(base);
    spoold::log::ServerLog log(store.nativeBase() + "logs");
    spoold::index::SpoolIndexer indexer(store, &log);
    QElapsedTimer clock;
    clock.start();
    QString error;
    // Runs to its end within this call, with no event loop and no signal handlers of this program:
    // SIGINT simply ends the process.
    const bool built = indexer.buildNow(
        [](qint64 done, qint64 total) {
            std::fprintf(stderr, "indexed %lld of %lld articles\n", static_cast<long long>(done),
                         static_cast<long long>(total));
        },
        &error);
    if (!built)
        return fail(spoold::bus::SpoolServer::SpoolUnusable,
                    QStringLiteral("the index could not be built: %1").arg(error));
    // The clock counts milliseconds; 2340 are shown as "2.3 s".
    std::fprintf(stderr, "the search index of %s is current (%.1f s)\n",
                 QFile::encodeName(base).constData(),
                 static_cast<double>(clock.elapsed()) / 1000.0);
    return 0;
}

// The index command: builds the index of the base directory ahead.
int indexCommand(const QCommandLineParser &parser, const Options &options)
{
    // The command's own word is among the positional arguments, so a plain "index" makes a size of
    // 1 and "index extra" a size of 2, which is refused.
    if (parser.positionalArguments().size() > 1 || parser.isSet(options.nntp) ||
        parser.isSet(options.demo) || parser.isSet(options.noIndex))
        return fail(1, QStringLiteral("index takes only --base DIR"));
    return buildIndex(parser.isSet(options.base) ? parser.value(options.base)
                                                 : spoold::demo::defaultBaseDir());
}

// What the server runs with, as the options say.
struct ServeSettings
{
    QString base;
    bool demo = false;
    spoold::demo::DemoOptions demoOptions;
    // Its presence is also the switch between the two modes: empty means that a spool is served,
    // filled that a news server is.
    std::optional<spoold::nntp::Settings> newsServer;
    // Empty when the option was not given. serve() then does not call the setter, and the server
    // keeps its own default; `readers` works the same way.
    std::optional<std::chrono::seconds> importTimeout;
    bool noIndex = false;
    std::optional<int> readers;
};

// Reads and checks the options of the server; false with `error` for an
// option that is wrong or goes with another one that is not given.
bool readServeSettings(const QCommandLineParser &parser, const Options &options,
                       ServeSettings *settings, QString *error)
{
    settings->demo = parser.isSet(options.demo);
    settings->noIndex = parser.isSet(options.noIndex);
    if (parser.isSet(options.nntp)) {
        // emplace() makes a Settings with its defaults, and the options given overwrite them. The
        // optional counts as filled from here on, even when reading fails, so `settings` is of no
        // use after a false.
        if (!readNewsServerOptions(parser, &settings->newsServer.emplace(), error))
            return false;
        if (settings->demo) {
            *error = QStringLiteral("--demo fills a spool; it does not go with --nntp");
            return false;
        }
    } else {
        for (const QCommandLineOption *option :
             {&options.tls, &options.startTls, &options.trustCert, &options.credentials,
              &options.plainAuth, &options.timeout, &options.postAddress, &options.streamMemory}) {
            if (parser.isSet(*option)) {
                *error = QStringLiteral("--%1 goes with --nntp").arg(option->names().first());
                return false;
            }
        }
    }

    if (parser.isSet(options.articles)) {
        if (!settings->demo) {
            *error = QStringLiteral("--articles goes with --demo");
            return false;
        }
        bool ok = false;
        settings->demoOptions.articles = parser.value(options.articles).toInt(&ok);
        // 0 articles are allowed, and toInt() also gives 0 for text that is no number, so only
        // `ok` tells "0" from "abc".
        if (!ok || settings->demoOptions.articles < 0) {
            *error = QStringLiteral("--articles needs a number of 0 or more");
            return false;
        }
    }

    if (parser.isSet(options.importTimeout)) {
        bool ok = false;
        const int seconds = parser.value(options.importTimeout).toInt(&ok);
        // There is no upper limit of its own here, but a number beyond an int, such as 2147483648,
        // clears `ok` and is refused.
        if (!ok || seconds < 1) {
            *error = QStringLiteral("--import-timeout needs a number of seconds, 1 or more");
            return false;
        }
        settings->importTimeout = std::chrono::seconds(seconds);
    }

    if (parser.isSet(options.readers)) {
        bool ok = false;
        const int readers = parser.value(options.readers).toInt(&ok);
        if (!ok || readers < 1 || readers > spoold::bus::SpoolServer::kMaxStreamReaders) {
            *error = QStringLiteral("--readers needs a number from 1 to %1")
                         .arg(spoold::bus::SpoolServer::kMaxStreamReaders);
            return false;
        }
        if (settings->newsServer) {
            *error = QStringLiteral("--readers goes with a spool, not with --nntp");
            return false;
        }
        settings->readers = readers;
    }

    // An explicit --base wins in both modes. Without it a news server gets a directory derived
    // from its settings, which is why this has to come after they were read.
    settings->base =
        parser.isSet(options.base) ? parser.value(options.base) : spoold::demo::defaultBaseDir();
    if (settings->newsServer && !parser.isSet(options.base))
        settings->base = spoold::nntp::defaultBaseDir(*settings->newsServer);
    return true;
}

// Serves the base directory (filled with demo data first when asked) or the
// news server until a signal comes or the bus goes away.
int serve(QCoreApplication &app, const ServeSettings &settings)
{
    // Refuse before spending time on demo data that nobody could reach.
    if (!QDBusConnection::sessionBus().isConnected())
        return fail(spoold::bus::SpoolServer::NoBus,
                    QStringLiteral("no session bus: %1")
                        .arg(QDBusConnection::sessionBus().lastError().message()));
    // Nor fill a folder for a server that will be refused; start() still has
    // the last word, since the name may be taken meanwhile.
    const QString serviceName = QLatin1String(spoold::bus::SpoolServer::kServiceName);
    // This asks the bus itself, so it has to follow the check for a connection. Only --demo needs
    // it, since nothing has been written yet in the other cases and start() reports a taken name
    // too.
    if (settings.demo &&
        QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName))
        return fail(
            spoold::bus::SpoolServer::NameTaken,
            QStringLiteral("the name %1 is already owned on the session bus").arg(serviceName));
    if (settings.demo) {
        QString error;
        if (!spoold::demo::ensureDemoSpool(settings.base, settings.demoOptions, &error))
            return fail(spoold::bus::SpoolServer::NotABaseDirectory, error);
    }

    // Only after the demo data: while that is written no event loop runs, and a signal that merely
    // asked the loop to quit would have no effect until the filling is done.
    quitOnSignals(app);
    spoold::bus::SpoolServer server(settings.base);
    if (settings.newsServer) {
        // The news server and the settings below are all given to the server before start(), which
        // begins to serve with them.
        server.useNewsServer(*settings.newsServer);
        // The bridge's streams hold articles of megabytes in buffers that
        // grow as the text comes, on up to 64 writer threads. Mapped each on
        // its own, they grow without copies and go back to the system when
        // freed, instead of staying with the allocator's arenas.
        ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    }
    if (settings.importTimeout)
        server.setImportIdleTimeout(*settings.importTimeout);
    if (settings.readers)
        server.setStreamReaders(*settings.readers);
    if (settings.noIndex) {
        if (settings.newsServer)
            return fail(1, QStringLiteral("--no-index goes with a spool, not with --nntp"));
        server.setIndexing(false);
    }
    QString error;
    // start() returns 0 when the server runs; anything else is the exit code, with the reason in
    // `error`.
    if (const int code = server.start(&error))
        return fail(code, error);
    QObject::connect(&server, &spoold::bus::SpoolServer::busGone, &app, &QCoreApplication::quit);
    // quit() means exit code 0, so a signal and a lost bus both count as a normal end. The server
    // is a local of this function and is taken down after the loop, while `app` still exists.
    return app.exec();
}

// Serves what the configuration file names; a file that names nothing ends
// the program at once, so that whoever started it learns that no server runs.
int serveFromConfig(QCoreApplication &app, const QCommandLineParser &parser,
                    ServeSettings *settings)
{
    // --from-config is itself among the option names, so a size of 1 means that it stands alone.
    if (parser.optionNames().size() > 1 || !parser.positionalArguments().isEmpty())
        return fail(1, QStringLiteral("--from-config takes its options from the configuration "
                                      "file only"));
    const QString path = spoold::defaultConfigFile();
    QString error;
    const std::optional<QStringList> arguments = spoold::configArguments(path, &error);
    if (!arguments)
        return fail(spoold::bus::SpoolServer::NotConfigured, error);
    QCommandLineParser configured;
    const Options options(configured);
    // parse() only reports an error, where process() would print it and exit by itself; this way a
    // faulty file gives the NotConfigured code and a message with its path. The first entry of the
    // list is taken for the program's name and skipped, so the path goes in front to keep the
    // first real argument.
    if (!configured.parse(QStringList{QCoreApplication::applicationFilePath()} + *arguments))
        return fail(spoold::bus::SpoolServer::NotConfigured,
                    QStringLiteral("%1: %2").arg(path, configured.errorText()));
    if (!readServeSettings(configured, options, settings, &error))
        return fail(spoold::bus::SpoolServer::NotConfigured,
                    QStringLiteral("%1: %2").arg(path, error));
    return serve(app, *settings);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-spoold"));
    // SPOOLD_VERSION must be defined as a string literal by the build, since QStringLiteral takes
    // nothing else.
    QCoreApplication::setApplicationVersion(QStringLiteral(SPOOLD_VERSION));

    QCommandLineParser parser;
    const Options options(parser);
    // Ends the program by itself for --help, --version and options that it does not know, so the
    // code below sees only known ones.
    parser.process(app);

    // Every option is read and checked before anything is started: an
    // option that only means something with another one is an error without
    // it rather than silently ignored.
    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string when there is no positional argument, which means to run the
    // server.
    const QString command = positional.value(0);
    const bool importCommand = command == QLatin1String("import");
    if (!command.isEmpty() && !importCommand && command != QLatin1String("index"))
        return fail(1, QStringLiteral("unknown command \"%1\"").arg(command));
    if (!importCommand && parser.isSet(options.wait))
        return fail(1, QStringLiteral("--wait goes with import"));
    // mid(1) drops the word "import" and leaves the files, an empty list when none was named.
    if (importCommand)
        return spoold::runImportCommand(positional.mid(1), parser.isSet(options.wait));
    if (command == QLatin1String("index"))
        return indexCommand(parser, options);
    ServeSettings settings;
    QString error;
    // Before readServeSettings(), because here the settings come from the file and not from this
    // command line.
    if (parser.isSet(options.fromConfig))
        return serveFromConfig(app, parser, &settings);
    if (!readServeSettings(parser, options, &settings, &error))
        return fail(1, error);
    return serve(app, settings);
}
