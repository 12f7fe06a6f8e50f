// corvane-spoold as a process: refusing to start, following its bus, its
// peer-to-peer door and the import command.

#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/spooltestutil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>
#include <QMap>
#include <QSet>

#include <sys/stat.h>

using namespace spooltest;

namespace {

// The permission bits without the file type: a folder's mode of 040700 gives 0700. A path that
// cannot be examined gives -1, which equals no real mode, so a comparison with 0700 fails as it
// should.
int folderMode(const QString &path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The sockets a process holds open. Files are left out: the server opens its
// index and logs when it gets to them, which says nothing about connections.
int openSockets(qint64 pid)
{
    // Each entry in this folder is a link to what the descriptor refers to, for a socket something
    // like "socket:[12345]". If the process is gone, the listing is empty and the result is 0.
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    int sockets = 0;
    // Such links point at no real file, and QDir lists broken links only with the System filter.
    // The target is searched for "socket:" rather than compared from its start, because Qt turns a
    // relative target into an absolute path.
    for (const QFileInfo &descriptor :
         QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        sockets += descriptor.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
    return sockets;
}

// The names of the per-server folders below the runtime folder: one while a server with a peer
// door runs, none after it stopped in order. A missing parent folder also gives an empty list.
QStringList socketFolders(const QString &runtime)
{
    return QDir(runtime + QStringLiteral("/corvane-spoold"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// A start that must fail, with the exit code and a piece of the message that tell this failure
// from the others.
struct RefusalCase
{
    const char *what;
    const char *baseFolder; // relative to the test folder
    // Adds --demo, which is meant for an empty folder and must be refused for one that holds other
    // files.
    bool demo;
    bool withBus;
    // The codes tell the failures apart: in this document 1 is a bad option, 2 no session bus, 3 a
    // name already owned, 4 an unusable base and 7 an unusable configuration.
    int exitCode;
    const char *message;
};

// GoogleTest needs a fixture class of its own for each parameter type, and one class cannot serve
// both TEST_F and TEST_P, so the parameterized tests here derive such empty classes.
class StartRefusalTest : public SpoolBusTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(StartRefusalTest, EndsWithAMessageAndAnExitCode)
{
    const RefusalCase &c = GetParam();
    // Both folders are made for every case, so the cases differ only in what they pass; the folder
    // named "missing" is deliberately not made.
    writeFile(m_dir.path() + QStringLiteral("/not-empty/notes.txt"), "keep");
    QDir().mkpath(m_dir.path() + QStringLiteral("/empty"));
    QProcessEnvironment env = serverEnvironment();
    // Names a socket that does not exist instead of removing the variable: without it, libdbus
    // looks for a session bus in other ways and might find one.
    if (!c.withBus)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=%1/no-bus").arg(m_dir.path()));
    QStringList args{QStringLiteral("--base"),
                     m_dir.path() + QLatin1Char('/') + QLatin1String(c.baseFolder)};
    if (c.demo)
        args << QStringLiteral("--demo");
    ServerProcess server(args, env);
    EXPECT_EQ(server.runToExit(), c.exitCode);
    const QString message = server.errorOutput();
    EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
    // Checked in every case: whatever the reason for the refusal, a file that was there before
    // must keep its content.
    EXPECT_EQ(readFile(m_dir.path() + QStringLiteral("/not-empty/notes.txt")), "keep");
}

// "no_session_bus" passes the folder "base", so that the bus is the thing it lacks. The empty
// folder is refused without --demo, and the used one is refused with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefusalTest,
    ::testing::Values(
        RefusalCase{"no_session_bus", "base", false, false, 2, "no session bus"},
        RefusalCase{"no_base_directory", "empty", false, true, 4, "is not a base directory"},
        RefusalCase{"missing_folder", "missing", false, true, 4, "is not a base directory"},
        RefusalCase{"demo_into_a_used_folder", "not-empty", true, true, 4, "neither empty nor"}),
    [](const ::testing::TestParamInfo<RefusalCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// A configuration file and the complaint it must cause; the exit code is 7 for all of them and is
// therefore no field.
struct ConfigCase
{
    const char *what;
    // A missing file and a file with nothing but comments are separate cases, though both end in
    // the same complaint.
    const char *config; // the file's text; nullptr: no file
    const char *message;
};

class ConfigRefusalTest : public SpoolBusTest, public ::testing::WithParamInterface<ConfigCase>
{
};

// A server started to serve what the configuration names ends at once, with
// exit code 7, when it names nothing it could serve; it never fills a demo.
TEST_P(ConfigRefusalTest, EndsAtOnceAndFillsNoDemo)
{
    const ConfigCase &c = GetParam();
    // Both XDG folders are moved into the test's folder. The configuration of the user who runs
    // the tests is thus not read, and a demo filled by mistake would land where the last check
    // looks for it.
    QProcessEnvironment env = serverEnvironment();
    const QString configHome = m_dir.path() + QStringLiteral("/config");
    const QString dataHome = m_dir.path() + QStringLiteral("/data");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (c.config)
        writeFile(configHome + QStringLiteral("/corvane-spoold.conf"), c.config);
    ServerProcess server({QStringLiteral("--from-config")}, env);
    EXPECT_EQ(server.runToExit(), 7);
    const QString message = server.errorOutput();
    EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
    // The server's folder below the data home must not even be created.
    EXPECT_FALSE(QFileInfo::exists(dataHome + QStringLiteral("/corvane-spoold")));
}

// Messages about a line start with its number: "bogus = 1" follows "base = /srv" and is reported
// as ":2:". A missing partner shows only when the options are taken together, so "tls" without
// "nntp" gets the wording of the command line and no line number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRefusalTest,
    ::testing::Values(
        ConfigCase{"no_file", nullptr, "no base directory is configured: write \"base = DIR\""},
        ConfigCase{"only_comments", "# base = /srv\n\n", "no base directory is configured"},
        ConfigCase{"demo", "demo\nbase = /srv\n", ":1: the demo is not started from"},
        ConfigCase{"articles", "base = /srv\narticles = 5\n", ":2: the demo is not started"},
        ConfigCase{"unknown", "base = /srv\nbogus = 1\n", ":2: unknown option \"bogus\""},
        ConfigCase{"base_without_value", "base\n", ":1: \"base\" needs \"= VALUE\""},
        ConfigCase{"switch_with_value", "base = /srv\nno-index = yes\n",
                   ":2: \"no-index\" takes no value"},
        ConfigCase{"option_without_its_partner", "base = /srv\ntls\n", "--tls goes with --nntp"}),
    [](const ::testing::TestParamInfo<ConfigCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// Command line options that do not fit together or are out of range, with the start of the one
// line that must explain it.
struct OptionCase
{
    const char *what;
    // Added after "--base" and the fixture's base folder, so the base directory is not what gets
    // refused.
    QStringList options;
    const char *message;
};

class OptionRefusalTest : public SpoolBusTest, public ::testing::WithParamInterface<OptionCase>
{
};

// An option that only means something with another one is refused with one
// line and exit code 1, before anything is started, rather than ignored.
TEST_P(OptionRefusalTest, EndsWithOneLineAndExitCodeOne)
{
    const OptionCase &c = GetParam();
    ServerProcess server(QStringList{QStringLiteral("--base"), base()} + c.options,
                         serverEnvironment());
    EXPECT_EQ(server.runToExit(), 1);
    const QString message = server.errorOutput();
    EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
    // One line break means one line: the explanation is not followed by a usage text or a second
    // complaint.
    EXPECT_EQ(message.count(QLatin1Char('\n')), 1) << message.toStdString();
    EXPECT_FALSE(QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(QStringLiteral("Corvane.App"))
                     .value());
}

// Where another option is under test, --nntp is given so that the complaint is not about its
// absence. The limits are probed just outside: 0 MiB where 1 is the least, and 17 connections
// where 16 is the most.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRefusalTest,
    ::testing::Values(
        OptionCase{"post_address_without_nntp",
                   {QStringLiteral("--post-address"), QStringLiteral("news@example.org")},
                   "--post-address goes with --nntp"},
        OptionCase{"timeout_without_nntp",
                   {QStringLiteral("--timeout"), QStringLiteral("5")},
                   "--timeout goes with --nntp"},
        OptionCase{"tls_without_nntp", {QStringLiteral("--tls")}, "--tls goes with --nntp"},
        OptionCase{"stream_memory_without_nntp",
                   {QStringLiteral("--stream-memory"), QStringLiteral("64")},
                   "--stream-memory goes with --nntp"},
        OptionCase{"no_stream_memory",
                   {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:1"),
                    QStringLiteral("--stream-memory"), QStringLiteral("0")},
                   "--stream-memory needs a number of MiB from 1 to"},
        OptionCase{"too_many_connections",
                   {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:1"),
                    QStringLiteral("--connections"), QStringLiteral("17")},
                   "--connections needs a number from 1 to 16"},
        OptionCase{"articles_without_demo",
                   {QStringLiteral("--articles"), QStringLiteral("10")},
                   "--articles goes with --demo"},
        OptionCase{"wait_without_import", {QStringLiteral("--wait")}, "--wait goes with import"},
        OptionCase{
            "demo_with_nntp",
            {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:1"), QStringLiteral("--demo")},
            "does not go with --nntp"},
        OptionCase{"trust_cert_without_tls",
                   {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:1"),
                    QStringLiteral("--trust-cert"), QStringLiteral("server.pem")},
                   "--trust-cert needs --tls or --starttls"}),
    [](const ::testing::TestParamInfo<OptionCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// The bus name decides who serves. A server that does not get it must leave with exit code 3
// before it changes anything on disk, because the files may belong to the server that has the
// name.
TEST_F(SpoolBusTest, ASecondServerForTheTakenNameRefusesToStart)
{
    startServer();
    // A write of the running server in progress; the refused one must not clear it.
    const QString inProgress = basePath("groups/alt.test/.incoming-a1b2c3");
    // A server clears such leftovers when it prepares its spool, as the test of the killed import
    // shows, so doing that before owning the name would destroy the other server's unfinished
    // write.
    ASSERT_TRUE(writeFile(inProgress, "Newsgroups: alt.test\r\n"));
    ServerProcess second({QStringLiteral("--base"), base()}, serverEnvironment());
    EXPECT_EQ(second.runToExit(), 3);
    EXPECT_TRUE(second.errorOutput().contains(QLatin1String("already owned")));
    EXPECT_EQ(readFile(inProgress), "Newsgroups: alt.test\r\n");
    // Nor is demo data written for a server that cannot start.
    const QString empty = m_dir.path() + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    // An empty folder is a valid place for a demo, so the taken name is the one reason left to
    // refuse.
    ServerProcess demo({QStringLiteral("--base"), empty, QStringLiteral("--demo")},
                       serverEnvironment());
    EXPECT_EQ(demo.runToExit(), 3);
    // Hidden entries are included, so not even a dot folder may have been made.
    EXPECT_TRUE(QDir(empty).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The first server still answers, with its four groups.
    EXPECT_EQ(call("NewsGrpCount").toInt(), 4);
}

TEST_F(SpoolBusTest, DemoFillsAnEmptyFolderOnce)
{
    const QString demo = m_dir.path() + QStringLiteral("/demo");
    startServerWith({QStringLiteral("--base"), demo, QStringLiteral("--demo"),
                     QStringLiteral("--articles"), QStringLiteral("300")});
    const int32_t groups = call("NewsGrpCount").toInt();
    EXPECT_EQ(groups, 12);
    int32_t articles = 0;
    // Group names come by index and are opened one by one. The sum over all 12 groups must be 300,
    // so --articles is the total for the demo and not a number for each group.
    for (int32_t i = 0; i < groups; ++i)
        articles += call("NewsArtCount", openGroup(call("NewsGrpName", i).toString())).toInt();
    EXPECT_EQ(articles, 300);
}

// The tests' buses read no service files of the machine: an installed
// corvane-spoold must never be started by activation in place of the test's.
TEST(TestBus, ActivatesNothingThatIsInstalled)
{
    const QDBusReply<QStringList> names =
        QDBusConnection::sessionBus().interface()->activatableServiceNames();
    ASSERT_TRUE(names.isValid()) << names.error().message().toStdString();
    // Only the bus itself: a bus that read the machine's service folders
    // would list what is installed there.
    EXPECT_EQ(names.value(), QStringList{QStringLiteral("org.freedesktop.DBus")});
}

TEST_F(SpoolBusTest, TheServerEndsWhenItsBusGoesAway)
{
    // A bus of its own, since ending the shared one would take it from the other tests as well.
    QProcess daemon;
    // With --nofork the started process is the daemon itself, so terminate reaches it.
    // --print-address=1 writes the address to standard output, from where it is read below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=" ZEDORA_TEST_BUS_CONFIG),
                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted());
    // Output may arrive in pieces, so the loop waits for a whole line; half an address would be
    // useless.
    ASSERT_TRUE(eventually([&] {
        return daemon.canReadLine() || (daemon.waitForReadyRead(50) && daemon.canReadLine());
    }));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());

    // Only this server is pointed at the private bus; the test process keeps its own environment.
    QProcessEnvironment env = serverEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    ServerProcess server({QStringLiteral("--base"), base()}, env);
    {
        // The inner block ends this object's hold on the connection before disconnectFromBus drops
        // the name. Qt keeps a connection open for as long as an object refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("own-bus"));
        ASSERT_TRUE(server.startAndWait(bus));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("own-bus"));
    // Ended, not killed: a killed bus would leave its socket in /tmp.
    daemon.terminate();
    daemon.waitForFinished();
    EXPECT_TRUE(server.waitForExit());
    // Losing the bus is an ordinary end for the server, not a failure, so the exit code is 0.
    EXPECT_EQ(server.exitCode(), 0);
}

// A private bus that knows the build tree's activation file: the first call
// starts the server on the base directory that the user's configuration
// file names.
TEST_F(SpoolBusTest, TheFirstCallStartsTheConfiguredServerByActivation)
{
    const QString config = m_dir.path() + QStringLiteral("/bus.conf");
    // Takes over the system's session bus configuration and adds the build tree's folder of
    // service files, without which the bus would not know how to start the server.
    writeFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
              "<servicedir>" SPOOLD_SERVICE_DIR "</servicedir></busconfig>\n");
    const QString configHome = m_dir.path() + QStringLiteral("/config");
    writeFile(configHome + QStringLiteral("/corvane-spoold.conf"),
              "# the spool of this test\nbase = " + QFile::encodeName(base()) + "\nno-index\n");
    // The environment goes to the daemon, because a server started by activation inherits from the
    // bus and not from the caller. This is how it finds the configuration file written above.
    QProcessEnvironment env = serverEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());

    uint pid = 0;
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(address, QStringLiteral("activation-bus"));
        auto object = connection::createCorvaneObject(bus);
        platform::Arguments none;
        // Nothing has started a server so far. This call makes the bus start one and is held until
        // the name is owned. The path comes back with a slash at its end, and it proves that the
        // configured base is served.
        EXPECT_EQ(object->invoke(QStringLiteral("ControlGetPath"), none).toString(),
                  QFile::encodeName(base()) + "/");
        // The test's three groups and internal.misc, not the demo's dozen.
        EXPECT_EQ(object->invoke(QStringLiteral("NewsGrpCount"), none).toInt(), 4);
        // The test did not start this process and has no handle on it, so the bus is asked for its
        // number while the connection is still open. A failed query gives 0, which is caught
        // below.
        pid = bus.interface()->servicePid(QStringLiteral("Corvane.App")).value();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("activation-bus"));
    ASSERT_GT(pid, 0u);
    // The activated server must not outlive its bus.
    daemon.terminate();
    daemon.waitForFinished();
    // The server is not a child of the test and cannot be waited for, so its state is read from
    // /proc. An empty text means that the process is gone. ") Z " is the end of the command name
    // followed by the zombie state: it has ended and has merely not been collected by its parent.
    EXPECT_TRUE(eventually([&] {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.isEmpty() || stat.contains(") Z ");
    }));
}

TEST_F(SpoolBusTest, PeerConnectionsAreReleasedWhenTheyClose)
{
    startServer();
    const QString address = rawCall("ControlPeerAddress", {}).arguments().value(0).toString();
    ASSERT_TRUE(address.startsWith(QStringLiteral("unix:path=") + runtimeDir()))
        << address.toStdString();
    // Takes the path out of the address: "unix:path=" has 10 characters, and further keys follow a
    // comma. From "unix:path=/run/a/s,guid=1" this leaves "/run/a/s".
    const QString socket = address.mid(10).section(QLatin1Char(','), 0, 0);
    // The socket's folder and the one above it are both closed to other users.
    EXPECT_EQ(folderMode(QFileInfo(socket).path()), 0700);
    EXPECT_EQ(folderMode(runtimeDir() + QStringLiteral("/corvane-spoold")), 0700);

    // Opens a peer connection, makes one call and closes it again. The call proves that the server
    // really took the connection. The inner block lets go of the object first, as otherwise
    // disconnectFromPeer would leave the connection open.
    auto connectAndCall = [&](int i) {
        const QString name = QStringLiteral("peer-%1").arg(i);
        {
            QDBusConnection peer = QDBusConnection::connectToPeer(address, name);
            EXPECT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
            const QDBusMessage reply = peer.call(QDBusMessage::createMethodCall(
                QString(), QStringLiteral("/Corvane/App"), QStringLiteral("Corvane.App"),
                QStringLiteral("ControlGetVersion")));
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        }
        QDBusConnection::disconnectFromPeer(name);
    };
    // One round before measuring, so that whatever the server opens for its first peer is already
    // part of the baseline. The wait for more than 0 also shows that its descriptors can be read
    // at all.
    connectAndCall(0);
    EXPECT_TRUE(eventually([&] { return openSockets(m_server->pid()) > 0; }));
    m_object.reset(); // the client's own peer connection
    // The client's connection closed just above may still be counted here. The later check
    // therefore accepts fewer sockets than the baseline, but not more.
    const int baseline = openSockets(m_server->pid());
    // Forty rounds make a leak plain: with one socket kept per connection, the count would stay
    // about 40 above the baseline.
    for (int i = 1; i <= 40; ++i)
        connectAndCall(i);
    EXPECT_TRUE(eventually([&] { return openSockets(m_server->pid()) <= baseline; }))
        << openSockets(m_server->pid()) << " sockets, " << baseline << " before";

    // An orderly stop removes the server's socket folder, unlike the kill in the next test.
    stopServer();
    EXPECT_TRUE(socketFolders(runtimeDir()).isEmpty());
}

TEST_F(SpoolBusTest, AKilledServersSocketFolderIsClearedAtTheNextStart)
{
    startServer();
    const QStringList first = socketFolders(runtimeDir());
    ASSERT_EQ(first.size(), 1);
    // A killed server cannot clean up, so its folder is still there afterwards, which the next
    // line confirms before the restart.
    m_server->kill();
    EXPECT_EQ(socketFolders(runtimeDir()), first);
    startServer();
    const QStringList second = socketFolders(runtimeDir());
    // One folder with a different name means that the old one was removed and a new one made. Two
    // would mean that it was left lying, and the same name that it was taken over.
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second, first);
}

// Covers both file formats the command is given here, an rnews batch and an mbox, and a call in
// which one of two files is missing.
TEST_F(SpoolBusTest, TheImportCommandHandsFilesToTheRunningServer)
{
    startServer();
    const QString batch = m_dir.path() + QStringLiteral("/batch");
    writeFile(batch,
              rnews("Newsgroups: alt.test\n\none\n") + rnews("Newsgroups: alt.test\n\ntwo\n"));
    const QString mbox = m_dir.path() + QStringLiteral("/mbox");
    // In an mbox, a line starting with "From " separates messages, so such a line in a body is
    // stored as ">From ". The import must undo this.
    writeFile(mbox, "From a Mon Jan  1 00:00:00 2024\nNewsgroups: de.test\n\n>From x\n");

    // The missing file makes the exit code 1, but the batch named before it is still handed over:
    // its two articles are counted below.
    ServerProcess withMissing(
        {QStringLiteral("import"), batch, m_dir.path() + QStringLiteral("/missing")},
        serverEnvironment());
    EXPECT_EQ(withMissing.runToExit(), 1);
    EXPECT_TRUE(withMissing.errorOutput().contains(QLatin1String("missing")));
    ServerProcess good({QStringLiteral("import"), mbox}, serverEnvironment());
    EXPECT_EQ(good.runToExit(), 0);

    // Without --wait the command returns before the articles are stored, so the counts have to
    // wait for an idle server.
    EXPECT_TRUE(eventually([&] { return call("ControlIsIdle").toBool(); }));
    EXPECT_EQ(call("NewsArtCount", openGroup("alt.test")).toInt(), 2);
    // The blank line comes right before "From x", so the quoting mark is gone, and the line ends
    // have become CRLF.
    EXPECT_TRUE(
        call("NewsArtText", openGroup("de.test"), 1).toString().endsWith("\r\n\r\nFrom x\r\n"));
}

// The articles of a group folder by number, and the names that are not numbers.
struct GroupFiles
{
    // Sorted by number, so that lastKey gives the highest number in use.
    QMap<int, QByteArray> articles;
    // Such as the dot files of writes in progress; empty in a folder where no write was cut short.
    QStringList others;
};

GroupFiles groupFiles(const QString &folder)
{
    GroupFiles files;
    // Hidden files are listed as well, since an unfinished write has a name with a leading dot.
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        bool ok = false;
        const int number = name.toInt(&ok);
        // Article numbers start at 1, so a file named "0" or "-3" is put among the others although
        // it reads as a number.
        if (ok && number > 0)
            files.articles.insert(number, readFile(folder + QLatin1Char('/') + name));
        else
            files.others << name;
    }
    return files;
}

// A server killed with SIGKILL in the middle of an import leaves whole
// articles only, each of them known to its history, and every article it
// logged as accepted is on disk; importing the same batch again stores the
// rest, each article once, under numbers never given before.
TEST_F(SpoolBusTest, AnImportKilledMidwayLosesNothingAndStoresNothingTwice)
{
    // Enough that the server is still busy when a hundred articles are logged; the check after the
    // kill confirms that it was.
    constexpr int kArticles = 20000;
    const QString batch = m_dir.path() + QStringLiteral("/batch");
    {
        QByteArray content;
        for (int i = 0; i < kArticles; ++i)
            content += rnews("Newsgroups: alt.test\nMessage-ID: <" + QByteArray::number(i) +
                             "@kill.test>\n\nbody " + QByteArray::number(i) + "\nend\n");
        writeFile(batch, content);
    }
    const QString folder = basePath("groups/alt.test");
    startServer();
    ServerProcess import({QStringLiteral("import"), batch}, serverEnvironment());
    ASSERT_EQ(import.runToExit(), 0);
    // Reads the log afresh at each use, so it serves both to follow the running import and to
    // examine what was logged once the server is dead.
    const auto accepted = [&] { return serverLogEvents(base(), "import", "accepted"); };
    // Waits until the import is well under way, so that the kill finds both stored articles and a
    // long rest.
    ASSERT_TRUE(eventually([&] { return accepted().size() >= 100; }));
    m_server->kill();
    m_server.reset();

    // Taken after the server's end, so nothing changes any more. This snapshot is what the final
    // state is compared with.
    const GroupFiles killed = groupFiles(folder);
    ASSERT_LT(killed.articles.size(), kArticles) << "the import ended before the kill";
    int reported = 0;
    // Checks one direction only: what was logged must be on disk. An article may be stored without
    // an entry if the kill came between the two steps.
    for (const ServerLogEvent &event : accepted()) {
        const QByteArray stored = event.field("stored");
        ASSERT_TRUE(stored.startsWith("alt.test ")) << event.line.constData();
        // "alt.test " has 9 characters, so "alt.test 17" gives 17.
        const int number = stored.mid(9).toInt();
        ASSERT_TRUE(killed.articles.contains(number)) << "reported but not stored: " << number;
        ++reported;
    }
    EXPECT_GT(reported, 0);

    startServer();
    call("ControlIsIdle"); // answered once the spool is prepared
    // Starting again has removed what the interrupted write left behind.
    EXPECT_TRUE(groupFiles(folder).others.isEmpty());
    ServerProcess again({QStringLiteral("import"), QStringLiteral("--wait"), batch},
                        serverEnvironment());
    EXPECT_EQ(again.runToExit(), 1); // the articles stored before count as duplicates
    const GroupFiles done = groupFiles(folder);
    EXPECT_TRUE(done.others.isEmpty());
    // As many files as articles in the batch: those stored before the kill were recognised as
    // duplicates, and the rest were added.
    ASSERT_EQ(done.articles.size(), kArticles);
    QSet<QByteArray> bodies;
    for (auto it = done.articles.cbegin(); it != done.articles.cend(); ++it) {
        EXPECT_TRUE(it.value().endsWith("\r\nend\r\n")) << "article " << it.key() << " is cut";
        // The text from the blank line on is unique to each article, as it holds the article's
        // index. The headers are left out of the comparison.
        bodies.insert(it.value().mid(it.value().indexOf("\r\n\r\n")));
        // An article that was not there at the kill must have a number above all those used
        // before, and one that was there must be unchanged byte for byte.
        if (!killed.articles.contains(it.key()))
            EXPECT_GT(it.key(), killed.articles.lastKey()) << "number given twice";
        else
            EXPECT_EQ(it.value(), killed.articles.value(it.key()));
    }
    // With 20000 files and 20000 different bodies, no article is missing and none is stored twice.
    EXPECT_EQ(bodies.size(), kArticles);
}

} // namespace
