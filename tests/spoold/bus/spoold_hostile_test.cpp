// corvane-spoold against hostile rules, articles and messages: the server
// must stay up and keep answering every client.

#include "tests/support/serverlogevents.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/spooltestutil.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace spooltest;
using platform::Argument;
using platform::Arguments;

namespace {

// The argument list of NewsImport in the order the call takes it. The tests vary the article
// alone; the empty string and the two flags are the same for every import made through the client
// object here.
Arguments importArguments(const QByteArray &article)
{
    return Arguments{Argument::byReference(article), Argument::byValue(""), Argument::byValue(true),
                     Argument::byValue(false)};
}

// The list for NewsScoreTest through the client object. The last argument goes in empty and by
// reference; a raw reply to the same call carries a byte string after the result, as
// ASlowScoreTestKeepsNoOtherCallWaiting checks.
Arguments scoreTestArguments(const QByteArray &group, const QByteArray &article)
{
    return Arguments{Argument::byReference(group), Argument::byValue(article),
                     Argument::byReference(QByteArray())};
}

// Both doors of the server, its peer-to-peer socket and the bus, with raw
// messages of the client library.
class DoorTest : public SpoolBusTest, public ::testing::WithParamInterface<bool>
{
protected:
    // The parameter picks the door: true is the peer-to-peer socket, false the bus. The rules are
    // written before the server starts, so they are in place for its first score test.
    void SetUp() override
    {
        SpoolBusTest::SetUp();
        // Made to be slow rather than to match: on a long run of "a" without a "b", a backtracking
        // matcher can split the run among the four parts in up to 26 * 26 * 26 * 26 = 456976 ways
        // from one starting point before it gives up there.
        writeFile(basePath("server/scores/rules.txt"),
                  "*  body  +1  a{0,25}a{0,25}a{0,25}a{0,25}b\n");
        startServer(GetParam());
        // The address is asked for over the fixture's own route. It is empty exactly when the
        // server was started without a peer door, and from here on an empty m_address is what
        // tells the bus case apart.
        m_address = rawCall("ControlPeerAddress", {}).arguments().value(0).toString();
        ASSERT_EQ(m_address.isEmpty(), !GetParam());
        m_connection = m_address.isEmpty()
                           ? QDBusConnection::sessionBus()
                           : QDBusConnection::connectToPeer(m_address, QStringLiteral("door"));
    }
    void TearDown() override
    {
        // Qt keeps peer connections by name for the whole process. Left registered, "door" would
        // hand the next test the old connection, to a server that has ended. The shared session
        // bus connection is not this class's to close.
        if (!m_address.isEmpty())
            QDBusConnection::disconnectFromPeer(QStringLiteral("door"));
        SpoolBusTest::TearDown();
    }
    // A peer connection has no bus daemon to route by name, so the service stays empty there; path
    // and interface are the same on both doors.
    QDBusMessage method(const char *name, const QVariantList &args) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            m_address.isEmpty() ? QStringLiteral("Corvane.App") : QString(),
            QStringLiteral("/Corvane/App"), QStringLiteral("Corvane.App"), QLatin1String(name));
        message.setArguments(args);
        return message;
    }
    // Blocks for at most 20 seconds. A timeout comes back as an error message, so a test that
    // expects a ReplyMessage also checks that the server answered in time.
    QDBusMessage callDoor(const char *name, const QVariantList &args)
    {
        return m_connection.call(method(name, args), QDBus::Block, 20'000);
    }

    QString m_address;
    // QDBusConnection has no default constructor; this is an unconnected placeholder until SetUp
    // assigns the real one.
    QDBusConnection m_connection{QString()};
};

// Named pipes where an article, a high-water mark and the score rules
// belong: each counts as no file, and nothing waits for a writer.
TEST_F(SpoolBusTest, NamedPipesInTheBaseAreNoFilesAndHoldNothingUp)
{
    // A real article beside the pipe, so the count below can tell "pipes are skipped" from "the
    // group is unreadable".
    ASSERT_TRUE(writeFile(basePath("groups/de.test/2"), "Subject: two\r\n\r\nbody\r\n"));
    ASSERT_TRUE(QDir().mkpath(basePath(".spoold/high-water")));
    ASSERT_TRUE(QDir().mkpath(basePath("server/scores")));
    // mkfifo makes no parent folders, hence the mkpath calls before it. No process opens the
    // writing ends, so a plain blocking open of one of these for reading would hang the server,
    // and the calls below would go unanswered.
    for (const char *pipe :
         {"groups/de.test/1", ".spoold/high-water/de.test", "server/scores/rules.txt"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(basePath(pipe)).constData(), 0600), 0) << pipe;
    startServer();
    const int32_t handle = openGroup("de.test");
    ASSERT_GT(handle, 0);
    // Article 2 alone counts. Number 1 is asked for by name next and gives an empty text, the same
    // as an article that does not exist.
    EXPECT_EQ(call("NewsArtCount", handle).toInt(), 1);
    EXPECT_EQ(call("NewsArtText", handle, 1).toString(), QByteArray());
    EXPECT_EQ(call("NewsScoreListFor", QByteArray("de.test")).toString(), QByteArray());
    EXPECT_TRUE(call("NewsImport", importArguments("Newsgroups: de.test\r\nSubject: three\r\n"
                                                   "Message-ID: <three@test>\r\n\r\nbody\r\n"))
                    .toBool());
    // The highest stored number is 2, so the import becomes 3 even though the group's high-water
    // mark is a pipe and gives no number.
    EXPECT_EQ(call("NewsArtNoMax", handle).toInt(), 3);
}

// A group folder and an article file that are symbolic links out of the
// base: the group is not served, the article is no article, and an import
// for the group writes nothing outside.
TEST_F(SpoolBusTest, LinksOutOfTheBaseAreNeitherServedNorWritten)
{
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/secret"), "Subject: secret\r\n\r\nx\r\n"));
    ASSERT_TRUE(QDir().mkpath(basePath("groups/de.test")));
    // QFile::link takes the existing target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(outside, basePath("groups/alt.outside")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret"), basePath("groups/de.test/1")));
    // A link that stays inside the base is served as before.
    ASSERT_TRUE(QFile::link(basePath("groups/de.test"), basePath("groups/de.inside")));
    startServer();

    QByteArrayList names;
    // Group indexes start at 0. The names are collected first so that one listing answers both
    // questions: the link out is missing, the link that stays inside is present.
    for (int i = 0; i < call("NewsGrpCount").toInt(); ++i)
        names << call("NewsGrpName", i).toString();
    EXPECT_FALSE(names.contains("alt.outside"));
    EXPECT_TRUE(names.contains("de.inside"));
    EXPECT_EQ(openGroup("alt.outside"), -1);
    const int32_t handle = openGroup("de.test");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(call("NewsArtText", handle, 1).toString(), QByteArray());
    // The result is not checked, since what matters is the disk: the folder outside must hold the
    // same single file afterwards.
    call("NewsImport", importArguments("Newsgroups: alt.outside\r\nSubject: in\r\n"
                                       "Message-ID: <in@test>\r\n\r\nbody\r\n"));
    // Hidden entries are listed too, so a temporary dot file left by an attempted write would also
    // fail the test.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("secret")});
}

// A group repeated once per byte recurses once per byte in PCRE's
// interpreter, deeper than any thread's stack for a long article.
TEST_F(SpoolBusTest, ARuleThatRecursesPerByteNeitherCrashesScoringNorImport)
{
    // The regular expression gets a backslash and an "n", not a line break. The group takes one
    // character per repetition, so the 20000 bytes of "y" below mean about as many levels of
    // recursion, and without an "x" there is no early success.
    writeFile(basePath("server/scores/rules.txt"), "*  body  +1  (.|\\n)*x\n");
    startServer();
    const QByteArray article = "Newsgroups: alt.test\r\n\r\n" + QByteArray(20'000, 'y') + "\r\n";
    Arguments score = scoreTestArguments("alt.test", article);
    const int32_t result = m_object->invoke(QStringLiteral("NewsScoreTest"), score).toInt();
    EXPECT_EQ(result, 0); // the rule gave up or found no "x"
    // The same article through the other path: it must be stored whatever the rule comes to, and
    // the calls after it show that the server is still running and has no work left hanging.
    EXPECT_TRUE(call("NewsImport", importArguments(article)).toBool());
    EXPECT_EQ(call("NewsArtCount", openGroup("alt.test")).toInt(), 1);
    EXPECT_TRUE(call("ControlIsIdle").toBool());
}

// The command is a process of its own that finds the server through the same environment. Since
// the pipe has no writer, a command that simply opened it for reading would hang instead of ending
// with exit code 1; the folder is the second kind of path it must turn down.
TEST_F(SpoolBusTest, TheImportCommandRefusesWhatIsNotARegularFile)
{
    startServer();
    const QString fifo = m_dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, m_dir.path()}) {
        ServerProcess import({QStringLiteral("import"), path}, serverEnvironment());
        EXPECT_EQ(import.runToExit(), 1);
        EXPECT_TRUE(import.errorOutput().contains(QLatin1String("not a regular file")));
    }
}

// A file that cannot be opened is named with the reason.
TEST_F(SpoolBusTest, TheImportCommandSaysWhyAFileCannotBeOpened)
{
    // The reason is the system's text for a missing file, and the path is repeated in full, so a
    // user who passed several files can tell which one failed.
    startServer();
    const QString missing = m_dir.path() + QStringLiteral("/nonexistent");
    ServerProcess import({QStringLiteral("import"), missing}, serverEnvironment());
    EXPECT_EQ(import.runToExit(), 1);
    EXPECT_TRUE(import.errorOutput().contains(
        QStringLiteral("cannot open %1: No such file or directory").arg(missing)))
        << import.errorOutput().toStdString();
}

// Pipes whose writers never close used to hold the import workers for ever.
TEST_F(SpoolBusTest, AnImportThatDeliversNothingIsGivenUp)
{
    // A limit of one second keeps the test short; it comes back as "idle-seconds" in the log
    // entries counted at the end.
    startServerWith({QStringLiteral("--base"), base(), QStringLiteral("--import-timeout"),
                     QStringLiteral("1")});
    int pipes[2][2];
    for (auto &fds : pipes) {
        // Close-on-exec keeps the import command started below from inheriting the pipe ends.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the test may close its
        // own reading end after the call. The writing end stays open here, which is why the server
        // sees neither data nor an end of file.
        const QDBusMessage reply =
            rawCall("ControlImportFile",
                    {QVariant::fromValue(QDBusUnixFileDescriptor(fds[0])), QByteArray("silent")});
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        ::close(fds[0]);
    }
    const QString batch = m_dir.path() + QStringLiteral("/batch");
    writeFile(batch, rnews("Newsgroups: alt.test\n\nbody\n"));
    // Without --wait, exit code 0 says that the batch was handed over, not that it was stored. The
    // test therefore polls until the server is idle before it counts articles.
    ServerProcess import({QStringLiteral("import"), batch}, serverEnvironment());
    EXPECT_EQ(import.runToExit(), 0);
    EXPECT_TRUE(eventually([&] { return call("ControlIsIdle").toBool(); }));
    EXPECT_EQ(call("NewsArtCount", openGroup("alt.test")).toInt(), 1);
    const QList<ServerLogEvent> ended = serverLogEvents(base(), "jobs", "ended");
    const auto givenUp = std::count_if(ended.begin(), ended.end(), [](const ServerLogEvent &e) {
        return e.field("name") == "silent" && e.field("end") == "given-up" &&
               e.field("idle-seconds") == "1";
    });
    // Both silent jobs must have ended by the time limit.
    EXPECT_EQ(givenUp, 2) << linesOf(ended);
    // Closed last on purpose: closing a writing end earlier would give the job an end of file, and
    // it would finish for that reason instead of by the timeout.
    for (auto &fds : pipes)
        ::close(fds[1]);
}

// A batch together with what the command must report about it and what the server must log. The
// counts are kept as text because log fields are compared as bytes.
struct WaitCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *what;
    QByteArray batch;
    int exitCode;
    const char *summary; // as the command prints it
    // The job's end in the log.
    QByteArray end;
    QByteArray accepted;
    QByteArray refused;
    // One count per distinct reason, joined by "; ", and empty when nothing was refused.
    QByteArray reasons;
};

// Adds nothing but the parameter type: GoogleTest does not let TEST_F and TEST_P share one fixture
// class, and SpoolBusTest itself is used with TEST_F.
class ImportWaitTest : public SpoolBusTest, public ::testing::WithParamInterface<WaitCase>
{
};

// Checks the same outcome in two places, the command's exit code and message and the single
// "ended" entry of the job in the server's log.
TEST_P(ImportWaitTest, WaitsForTheJobAndTellsItsOutcome)
{
    const WaitCase &c = GetParam();
    startServer();
    const QString file = m_dir.path() + QStringLiteral("/batch");
    writeFile(file, c.batch);
    ServerProcess import({QStringLiteral("import"), QStringLiteral("--wait"), file},
                         serverEnvironment());
    EXPECT_EQ(import.runToExit(), c.exitCode);
    // The summary is demanded on the error output when the exit code is not 0; a fully accepted
    // batch may leave that output without it.
    EXPECT_TRUE(import.errorOutput().contains(QLatin1String(c.summary)) || c.exitCode == 0)
        << import.errorOutput().toStdString();
    // Asked once, without polling: --wait holds the command until its job is over, so the server
    // must be idle by now.
    EXPECT_TRUE(call("ControlIsIdle").toBool());
    const QList<ServerLogEvent> ended = serverLogEvents(base(), "jobs", "ended");
    ASSERT_EQ(ended.size(), 1) << linesOf(serverLogEvents(base()));
    EXPECT_EQ(ended[0].field("name"), QFile::encodeName(file));
    EXPECT_EQ(ended[0].field("end"), c.end);
    EXPECT_EQ(ended[0].field("accepted"), c.accepted);
    EXPECT_EQ(ended[0].field("refused"), c.refused);
    EXPECT_EQ(ended[0].field("reasons"), c.reasons);
    // Refused articles are summed up in the job's entry and get no entry of their own. In
    // "some_refused" three are refused and this list is still empty.
    EXPECT_TRUE(serverLogEvents(base(), "import", "refused").isEmpty());
}

// In "some_refused", two articles name an unknown group and one has no Newsgroups header, which
// gives 3 refused under two reasons. In "cut_short", the last record announces 99 bytes but 4
// follow; the article before it stays accepted, and the exit code is still 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportWaitTest,
    ::testing::Values(
        WaitCase{"all_stored", rnews("Newsgroups: alt.test\n\none\n"), 0,
                 "done: 1 accepted, 0 refused", "done", "1", "0", ""},
        WaitCase{"some_refused",
                 rnews("Newsgroups: alt.test\n\none\n") + rnews("Newsgroups: no.such\n\nx\n") +
                     rnews("Newsgroups: no.such\n\ny\n") + rnews("Subject: none\n\nz\n"),
                 1,
                 "done: 1 accepted, 3 refused (1 no Newsgroups header; 2 no known group in "
                 "the Newsgroups header)",
                 "done", "1", "3",
                 "1 no Newsgroups header; 2 no known group in the Newsgroups header"},
        WaitCase{"cut_short", rnews("Newsgroups: alt.test\n\none\n") + "#! rnews 99\nhalf", 1,
                 "stopped at a malformed batch record: 1 accepted, 0 refused", "malformed", "1",
                 "0", ""}),
    [](const ::testing::TestParamInfo<WaitCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// Scoring runs beside the bus thread: while score tests with a rule that
// needs their whole budget are under way, another call is answered first.
TEST_P(DoorTest, ASlowScoreTestKeepsNoOtherCallWaiting)
{
    const QByteArray article = "Newsgroups: alt.test\r\n\r\n" + QByteArray(20'000, 'a');
    // asyncCall returns at once, so all six score tests are sent before the next call. They get a
    // longer timeout than callDoor because they may have to wait for one another.
    QList<QDBusPendingCall> scores;
    for (int i = 0; i < 6; ++i)
        scores << m_connection.asyncCall(
            method("NewsScoreTest", {QByteArray("alt.test"), article, QByteArray()}), 60'000);
    // Sent last on the same connection, where messages keep their order. If scoring ran on the
    // thread that reads the bus, this answer would come after all six results and the count of
    // finished calls would be 6, not less.
    const QDBusMessage idle = callDoor("ControlIsIdle", {});
    const auto finished = std::count_if(scores.begin(), scores.end(),
                                        [](const QDBusPendingCall &c) { return c.isFinished(); });
    EXPECT_EQ(idle.type(), QDBusMessage::ReplyMessage) << idle.errorMessage().toStdString();
    EXPECT_LT(finished, scores.size());
    // Every score test must still end with a proper reply: a result of 0, as the article has no
    // "b" for the rule to find, and an empty second value.
    for (QDBusPendingCall &score : scores) {
        score.waitForFinished();
        const QDBusMessage reply = score.reply();
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_EQ(reply.arguments().size(), 2);
        EXPECT_EQ(reply.arguments().at(0).value<QDBusVariant>().variant().toInt(), 0);
        EXPECT_EQ(reply.arguments().at(1).toByteArray(), QByteArray());
    }
}

// One message over what libdbus lets a connection hold unread used to stop
// the server reading that connection for good.
TEST_P(DoorTest, AnOversizeArgumentIsRefusedAndTheServerGoesOnAnswering)
{
    // 864 bytes short of 64 MiB (67108864), the longest array D-Bus allows, so the client library
    // can still send the message and the refusal has to come from the server.
    const QByteArray big(67'108'000, 'x');
    const QDBusMessage open = callDoor("NewsGrpOpen", {big});
    ASSERT_EQ(open.type(), QDBusMessage::ReplyMessage) << open.errorMessage().toStdString();
    EXPECT_EQ(open.arguments().value(0).value<QDBusVariant>().variant().toInt(), -1);
    // The two calls refuse differently: opening a group by an impossible name is an ordinary reply
    // of -1, while the score test is answered with an error.
    const QDBusMessage score =
        callDoor("NewsScoreTest", {QByteArray("alt.test"), big, QByteArray()});
    EXPECT_EQ(score.type(), QDBusMessage::ErrorMessage);
    // The same connection is used again, since the point is that the server still reads from it
    // after both large messages.
    for (int i = 0; i < 2; ++i) {
        const QDBusMessage idle = callDoor("ControlIsIdle", {});
        EXPECT_EQ(idle.type(), QDBusMessage::ReplyMessage) << idle.errorMessage().toStdString();
    }
    // An orderly end shows that no thread is left stuck on the large messages.
    m_server->terminate();
    EXPECT_TRUE(m_server->waitForExit());
}

// Each DoorTest runs once per door; the flag ends up in startServer through SetUp.
INSTANTIATE_TEST_SUITE_P(Doors, DoorTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &paramInfo) {
                             return std::string(paramInfo.param ? "peer" : "bus");
                         });

} // namespace
