// The automation methods of corvane-spoold, called through the project's own
// client over a private session bus.

#include "tests/support/automationerror.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/spooltestutil.h"

#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

using namespace spooltest;
using platform::Argument;
using platform::Arguments;
using platform::Variant;

namespace {

// Both doors of the server: the peer-to-peer connection it offers and, when
// it offers none, the bus.
class RouteTest : public SpoolBusTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SpoolBusTest::SetUp();
        // True stands for the peer-to-peer door and false for the bus, as the instantiation below
        // names them.
        startServer(GetParam());
    }
};

TEST_P(RouteTest, EveryByteSurvivesTheRoundTrip)
{
    // The bytes 80, A4 and FF do not form valid UTF-8 here, so a text conversion anywhere on the
    // way would change them and fail the comparisons.
    const QByteArray header =
        "Newsgroups: de.test\r\nSubject: \x80\xA4\xFF\x01 bytes\r\nFrom: J\xFCrgen <j@example.org>";
    ASSERT_TRUE(
        call("NewsImport",
             Arguments{Argument::byReference(header + "\r\n\r\n" + allBytes()),
                       Argument::byValue(""), Argument::byValue(true), Argument::byValue(false)})
            .toBool());
    // An article placed by hand, a NUL in its header as well.
    const QByteArray byHand = QByteArray("Subject: a\0b\r\n\r\n", 16) + allBytes();
    // The explicit length 16 above keeps the bytes behind the NUL; without it the header would end
    // after "Subject: a". The file name 7 is the article number, which leaves a gap after the
    // imported article 1.
    ASSERT_TRUE(writeFile(basePath("groups/de.test/7"), byHand));

    const int32_t handle = openGroup("de.test");
    ASSERT_GT(handle, 0);
    const QByteArray imported = call("NewsArtText", handle, 1).toString();
    // The import adds one X-Corvane-Info line at the end of the header and leaves the body alone.
    // The export two lines down gives the article without that line.
    EXPECT_TRUE(imported.startsWith(header + "\r\nX-Corvane-Info: score=0 received="));
    EXPECT_TRUE(imported.endsWith("\r\n\r\n" + allBytes()));
    EXPECT_EQ(call("NewsArtTextExport", handle, 1).toString(), header + "\r\n\r\n" + allBytes());
    // An article that did not come through the import is returned exactly as it lies on disk, with
    // no added line.
    EXPECT_EQ(call("NewsArtText", handle, 7).toString(), byHand);
    // Articles 1 and 7 exist: the count is 2 while the range runs from 1 to 7. A number in the
    // gap, such as 4, gives an empty text and no error.
    EXPECT_EQ(call("NewsArtCount", handle).toInt(), 2);
    EXPECT_EQ(call("NewsArtNoMin", handle).toInt(), 1);
    EXPECT_EQ(call("NewsArtNoMax", handle).toInt(), 7);
    EXPECT_EQ(call("NewsArtText", handle, 4).toString(), QByteArray());
}

TEST_P(RouteTest, AKilledServerTurnsTheNextCallIntoAnAutomationError)
{
    // A first successful call proves that the connection stood before the kill, so the later error
    // comes from the lost server and not from a failed start.
    EXPECT_EQ(call("NewsGrpCount").toInt(), 4);
    m_server->kill();
    const QString message = errorOf([&] { call("NewsGrpCount"); });
    EXPECT_FALSE(message.isEmpty());
}

// Every RouteTest case runs once per door. The name function replaces the bare index in the test
// name; googletest allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Doors, RouteTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &paramInfo) {
                             return std::string(paramInfo.param ? "peer_to_peer" : "bus");
                         });

TEST_F(SpoolBusTest, ControlMethodsDescribeTheServer)
{
    startServer();
    EXPECT_EQ(call("ControlGetPath").toString(), QFile::encodeName(base()) + '/');
    const QByteArray info = call("ControlGetInfo").toString();
    EXPECT_TRUE(info.contains(QFile::encodeName(base()))) << info.toStdString();
    EXPECT_TRUE(info.contains("4 newsgroups")) << info.toStdString();
    EXPECT_FALSE(info.contains('\n'));
    EXPECT_FALSE(call("ControlGetVersion").toString().isEmpty());
    EXPECT_TRUE(call("ControlIsIdle").toBool());
    EXPECT_EQ(call("ControlThreadCount").toInt(), 0);
    EXPECT_EQ(call("NewsGrpName", 0).toString(), "alt.test");
    EXPECT_EQ(call("NewsGrpName", 3).toString(), "internal.misc");
}

// One failing call. The index counts for NewsGrpName only and the handle for the other methods;
// the unused one is left at 0.
struct BadCall
{
    const char *method;
    int32_t handle;
    int32_t index;
};

TEST_F(SpoolBusTest, UnknownHandlesAndIndexesGetAnErrorWithAMessage)
{
    startServer();
    const int32_t handle = openGroup("alt.test");
    ASSERT_EQ(call("NewsGrpClose", handle).toBool(), true);
    // The handles are one already closed, one far too high and a negative one. With four groups
    // the valid indexes are 0 to 3, so -1 and 4 lie just outside.
    for (const BadCall &bad : {BadCall{"NewsArtCount", handle, 0}, BadCall{"NewsArtNoMin", 9999, 0},
                               BadCall{"NewsArtNoMax", -1, 0}, BadCall{"NewsArtText", handle, 1},
                               BadCall{"NewsGrpName", 0, -1}, BadCall{"NewsGrpName", 0, 4}}) {
        const QString message = errorOf([&] {
            if (QByteArray(bad.method) == "NewsGrpName")
                call(bad.method, bad.index);
            else if (QByteArray(bad.method) == "NewsArtText")
                call(bad.method, bad.handle, 1);
            else
                call(bad.method, bad.handle);
        });
        EXPECT_FALSE(message.isEmpty()) << bad.method;
    }
    // Closing a closed handle is the exception: it answers false instead of raising an error.
    EXPECT_EQ(call("NewsGrpClose", handle).toBool(), false);
}

TEST_F(SpoolBusTest, PathEscapesAreRefusedAndNothingOutsideTheBaseChanges)
{
    // The targets of the escapes are created first, so that a refusal cannot come merely from a
    // directory that does not exist.
    writeFile(m_dir.path() + QStringLiteral("/outside/secret"), "keep");
    writeFile(basePath("mails/admin/1.eml"), "mail");
    QDir().mkpath(basePath("groups/.hidden"));
    startServer();
    // Taken after the start, so that files the server may create while starting do not count as
    // changes.
    const QByteArray outsideBefore = snapshot(m_dir.path() + QStringLiteral("/outside"));
    const QByteArray spoolBefore = snapshot(basePath("mails")) + snapshot(basePath("groups"));

    // The last name has a NUL after "alt.test" and needs its length of 10: code that stopped at
    // the NUL would open the existing group alt.test.
    for (const QByteArray &name : {QByteArray("../mails/admin"), QByteArray(".."), QByteArray("."),
                                   QByteArray(""), QByteArray("/etc"), QByteArray("news.out"),
                                   QByteArray(".hidden"), QByteArray("alt.test/../de.test"),
                                   QByteArray("../../outside"), QByteArray("alt.test\0x", 10)})
        EXPECT_LT(openGroup(name), 0) << name.toStdString();

    // Each name in these lists has to be a bad one, since a single known group is enough for an
    // import to succeed.
    for (const QByteArray &groups :
         {QByteArray("../../outside"), QByteArray("/tmp"), QByteArray("..,news.out"),
          QByteArray("../mails/admin,.hidden")}) {
        const QByteArray article = "Newsgroups: " + groups + "\r\nSubject: x\r\n\r\nbody\r\n";
        EXPECT_FALSE(
            call("NewsImport", Arguments{Argument::byReference(article), Argument::byValue(""),
                                         Argument::byValue(true), Argument::byValue(false)})
                .toBool());
    }
    EXPECT_TRUE(call("NewsScoreListFor", "../../outside").toString().isEmpty());
    const QByteArray tooBig = "Newsgroups: alt.test\r\n\r\n" + QByteArray(9 * 1024 * 1024, 'x');
    EXPECT_FALSE(errorOf([&] { call("NewsScoreTest", "alt.test", tooBig); }).isEmpty());

    EXPECT_EQ(snapshot(m_dir.path() + QStringLiteral("/outside")), outsideBefore);
    EXPECT_EQ(snapshot(basePath("mails")) + snapshot(basePath("groups")), spoolBefore);
    EXPECT_EQ(call("NewsGrpCount").toInt(), 4);
}

TEST_F(SpoolBusTest, ImportFollowsTheNewsgroupsHeader)
{
    startServer();
    auto import = [&](const QByteArray &article) {
        return call("NewsImport", Arguments{Argument::byReference(article), Argument::byValue(""),
                                            Argument::byValue(true), Argument::byValue(false)})
            .toBool();
    };
    EXPECT_TRUE(import("Newsgroups: internal.misc\r\nSubject: stats\r\n\r\nbody\r\n"));
    // One known group suffices: the article goes to alt.test and comp.lang.c, and no.such is
    // skipped. An empty body is accepted as long as the empty line is there.
    EXPECT_TRUE(import("Newsgroups: alt.test,no.such,comp.lang.c\r\n\r\n"));
    EXPECT_FALSE(import("Subject: no groups\r\n\r\nbody\r\n"));
    EXPECT_FALSE(import("Newsgroups: alt.test\r\nno empty line"));
    EXPECT_FALSE(import("Newsgroups: no.such\r\n\r\n"));
    // alt.test stays at 1 although two articles name it, because the one without an empty line was
    // refused.
    const QList<QPair<QByteArray, int>> expected = {
        {"internal.misc", 1}, {"alt.test", 1}, {"comp.lang.c", 1}, {"de.test", 0}};
    for (const auto &[group, count] : expected) {
        const int32_t handle = openGroup(group);
        EXPECT_EQ(call("NewsArtCount", handle).toInt(), count) << group.toStdString();
        call("NewsGrpClose", handle);
    }
}

TEST_F(SpoolBusTest, ScoreListAndExplainedScoreTest)
{
    writeFile(basePath("server/scores/rules.txt"),
              "# rules\n*      Subject +10 ^Re:\ncomp.* body -3 spam\nde.* body +99 x\n");
    startServer();
    // The list keeps the order of the file and leaves out the comment and the de.* rule; CRLF
    // stands between the rules but not after the last.
    EXPECT_EQ(call("NewsScoreListFor", "comp.lang.c").toString(),
              "*      Subject +10 ^Re:\r\ncomp.* body -3 spam");
    // The third argument is passed by reference and receives the explanation, so the arguments
    // need a variable that outlives the call.
    Arguments args{Argument::byReference(QByteArray("comp.lang.c")),
                   Argument::byValue(QByteArray("Subject: Re: offer\r\n\r\nspam spam\r\n")),
                   Argument::byReference(QByteArray())};
    // The Subject rule gives +10 and the body rule -3, hence 7. "spam" occurs twice but its rule
    // counts once, and "^Re:" is matched against the value of the header, not its whole line.
    EXPECT_EQ(m_object->invoke(QStringLiteral("NewsScoreTest"), args).toInt(), 7);
    // The line numbers are those of the rules file, its comment line included; the figure after
    // "=" is the running sum.
    EXPECT_EQ(args[2].value.toString(), "+10  line 2: *      Subject +10 ^Re:  = 10\r\n"
                                        "-3  line 3: comp.* body -3 spam  = 7");
}

TEST_F(SpoolBusTest, ImportJobsKeepTheServerBusyWhileTheyRun)
{
    startServer();
    int fds[2];
    // A pipe lets the test decide how long the job runs: it cannot reach the end of its input
    // while the write end is open. O_CLOEXEC keeps that end out of any program started meanwhile.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // QDBusUnixFileDescriptor duplicates the descriptor, so the test can close its own read end
    // after the call.
    const QDBusMessage reply =
        rawCall("ControlImportFile",
                {QVariant::fromValue(QDBusUnixFileDescriptor(fds[0])), QByteArray("pipe")});
    ::close(fds[0]);
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    // The server has to be busy as soon as the call has returned, whereas the thread count may
    // take a moment to reach 1.
    EXPECT_FALSE(call("ControlIsIdle").toBool());
    EXPECT_TRUE(eventually([&] { return call("ControlThreadCount").toInt() == 1; }));

    // The middle article names an unknown group; the one after it must still arrive.
    const QByteArray batch = rnews("Newsgroups: alt.test\n\nbody\n") +
                             rnews("Newsgroups: no.such\n\nbody\n") +
                             rnews("Newsgroups: comp.lang.c\n\nbody\n");
    ASSERT_EQ(::write(fds[1], batch.constData(), size_t(batch.size())), batch.size());
    ::close(fds[1]);
    EXPECT_TRUE(eventually([&] { return call("ControlIsIdle").toBool(); }));
    EXPECT_EQ(call("ControlThreadCount").toInt(), 0);
    EXPECT_EQ(call("NewsArtCount", openGroup("alt.test")).toInt(), 1);
    // The batch has bare LF line ends, the stored article CRLF.
    EXPECT_TRUE(
        call("NewsArtText", openGroup("comp.lang.c"), 1).toString().endsWith("\r\n\r\nbody\r\n"));
}

TEST_F(SpoolBusTest, AnInterruptedImportLeavesNoPartialArticle)
{
    startServer();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    rawCall("ControlImportFile",
            {QVariant::fromValue(QDBusUnixFileDescriptor(fds[0])), QByteArray("pipe")});
    ::close(fds[0]);
    // The second article announces 500 bytes but only 29 follow, so the job is left waiting for
    // the rest.
    const QByteArray half =
        rnews("Newsgroups: alt.test\n\nbody\n") + "#! rnews 500\nNewsgroups: alt.test\n\nhalf an";
    ASSERT_EQ(::write(fds[1], half.constData(), size_t(half.size())), half.size());
    // Waiting for the complete first article makes sure that the job is under way before the
    // server is killed.
    EXPECT_TRUE(
        eventually([&] { return call("NewsArtCount", openGroup("alt.test")).toInt() == 1; }));
    // The kill comes before the write end is closed; otherwise the server could see an ordinary
    // end of input instead of being interrupted.
    m_server->kill();
    ::close(fds[1]);

    startServer();
    const int32_t handle = openGroup("alt.test");
    EXPECT_EQ(call("NewsArtCount", handle).toInt(), 1);
    EXPECT_EQ(call("NewsArtNoMax", handle).toInt(), 1);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // the test.
    EXPECT_EQ(QDir(basePath("groups/alt.test")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("1")});
}

} // namespace
