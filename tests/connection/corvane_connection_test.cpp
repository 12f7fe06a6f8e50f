// Connecting, the group table and the group-walking calls of TCorvane.

#include "tests/support/fakespool.h"

#include <optional>

using platform::AutomationError;
using platform::Variant;
using Lines = std::vector<std::string>;

namespace {

// Fields run name, article count, lowest number, highest number, texts. The counts and numbers
// differ from zero in the first and third group, so a load that copied more than the names into
// the table would show up in expectOnlyIndexAndName.
std::vector<FakeGroup> threeGroups()
{
    return {{"alt.test", 2, 1, 2, {}}, {"comp.lang", 0, 1, 0, {}}, {"misc.misc", 5, 10, 14, {}}};
}

// Index and name come in separately because a load that breaks off leaves entries whose Index is
// still 0 whatever their position. The remaining figures must be zero: loading the table fetches
// names, and the numbers come later from the statistics calls.
void expectOnlyIndexAndName(const TGroupInfo &g, int32_t index, const QByteArray &name)
{
    EXPECT_EQ(g.Index, index);
    EXPECT_EQ(g.Name, name);
    EXPECT_EQ(g.ArticleCount, 0);
    EXPECT_EQ(g.ArtNoMin, 0);
    EXPECT_EQ(g.ArtNoMax, 0);
    EXPECT_EQ(g.Bytes, 0);
    EXPECT_EQ(g.BytesMin, 0);
    EXPECT_EQ(g.BytesMax, 0);
    EXPECT_EQ(g.BytesAvg, 0);
    EXPECT_EQ(g.ArticlesPercent, 0);
    EXPECT_EQ(g.BytesPercent, 0);
}

// Puts 7 into the thirteen statistics fields, so that one which a later call forgets to clear
// stands out. 7 differs from the group counts these tests expect, which are -2, 0 and 3.
void fillStatistics(TCorvane &c)
{
    c.GroupCount = c.ArticlesTotal = c.ArticlesMin = c.ArticlesMax = c.ArticlesAvg = 7;
    c.BytesTotal = c.BytesMin = c.BytesMax = c.BytesAvg = 7;
    c.ArticlesMinGroup = c.ArticlesMaxGroup = c.BytesMinGroup = c.BytesMaxGroup = 7;
}

// GroupCount is checked apart from the rest because LoadGroups sets it while it clears the others,
// and it keeps the server's count even when the load then fails.
void expectStatisticsZero(const TCorvane &c, int32_t groupCount)
{
    EXPECT_EQ(c.GroupCount, groupCount);
    // The casts give the braced list one element type, which the loop needs to deduce it. int64_t
    // is the type of the byte sums, so nothing is narrowed.
    for (int64_t field : {int64_t(c.ArticlesTotal), int64_t(c.ArticlesMin), int64_t(c.ArticlesMax),
                          int64_t(c.ArticlesAvg), c.BytesTotal, c.BytesMin, c.BytesMax, c.BytesAvg,
                          int64_t(c.ArticlesMinGroup), int64_t(c.ArticlesMaxGroup),
                          int64_t(c.BytesMinGroup), int64_t(c.BytesMaxGroup)})
        EXPECT_EQ(field, 0);
}

} // namespace

// The order of the three calls matters to CreateFails below, which picks the failing one by its
// index: 0 path, 1 version, 2 info.
TEST_F(CorvaneTest, CreateReadsPathVersionAndInfoInOrder)
{
    // Create gets a factory instead of a finished automation object, so that it can also deal with
    // a factory that raises or hands back nothing.
    corvane = TCorvane::Create([this] { return makeDispatch(); });
    ASSERT_TRUE(corvane);
    EXPECT_EQ(calls(), (Lines{"ControlGetPath()", "ControlGetVersion()", "ControlGetInfo()"}));
    EXPECT_EQ(corvane->ServerPath, "/srv/corvane/");
    EXPECT_EQ(corvane->ServerVersion, "3.1.4");
    EXPECT_EQ(corvane->ServerInfo, "Corvane test server");
    EXPECT_TRUE(corvane->Groups.empty());
    EXPECT_TRUE(corvane->Articles.empty());
    EXPECT_FALSE(corvane->OnProgress);
    // Connecting loads no groups, so GroupCount is 0 as well until LoadGroups runs.
    expectStatisticsZero(*corvane, 0);
}

// How connecting fails: -1 = the factory raises, -2 = it yields nothing,
// otherwise the index of the call that fails.
struct CreateFailure
{
    const char *name;
    int failingCall;
};

class CreateFails : public CorvaneTest, public ::testing::WithParamInterface<CreateFailure>
{
};

TEST_P(CreateFails, QuietlyWithoutAnObject)
{
    const int failing = GetParam().failingCall;
    // The negative cases never reach the fake server; the factory below acts them out itself.
    if (failing >= 0)
        server.failAt(failing, QStringLiteral("Server busy"));
    std::unique_ptr<TCorvane> result;
    connection::ConnectFailure failure;
    // An exception from the factory or from one of the three calls has to be caught inside Create.
    // The caller sees an empty pointer and reads the reason from the ConnectFailure it passed in.
    EXPECT_NO_THROW(result = TCorvane::Create(
                        [&]() -> std::unique_ptr<platform::Dispatch> {
                            // The second argument marks the server as out of reach, which comes
                            // back as failure.serverUnreachable.
                            if (failing == -1)
                                throw AutomationError(QStringLiteral("Service unknown"), true);
                            if (failing == -2)
                                return nullptr;
                            return makeDispatch();
                        },
                        &failure));
    EXPECT_FALSE(result);
    // The caller learns why, without wrapping the automation object.
    EXPECT_EQ(failure.reason, failing == -1  ? QStringLiteral("Service unknown")
                              : failing >= 0 ? QStringLiteral("Server busy")
                                             : QStringLiteral("the server did not answer"));
    // Raising and yielding nothing both count as unreachable. A server that answers one of the
    // calls with an error was reached, so the flag stays false for indexes 0 to 2.
    EXPECT_EQ(failure.serverUnreachable, failing < 0);
    // An automation object that was created is released again.
    EXPECT_EQ(released, failing >= 0);
    // The failing call is the last one made: index 1 gives two log entries, path and version. For
    // -1 and -2 the sum is 0 or less, and max keeps it from turning into a huge size_t.
    EXPECT_EQ(server.log().size(), size_t(std::max(failing + 1, 0)));
}

// The name of each case becomes the suffix of its test, so it has to be unique and made of
// characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Corvane, CreateFails,
                         ::testing::Values(CreateFailure{"FactoryRaises", -1},
                                           CreateFailure{"FactoryYieldsNothing", -2},
                                           CreateFailure{"PathFails", 0},
                                           CreateFailure{"VersionFails", 1},
                                           CreateFailure{"InfoFails", 2}),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// What the user reads when no connection is made: what happened and what to
// do, the bus's error name at most as a detail.
TEST(ConnectFailureText, SaysWhatHappenedAndWhatToDo)
{
    using Reach = AutomationError::Reach;
    // Shared ending of the texts that tell the user to start a server. The missing session bus and
    // the server that answered with an error get other advice or none, since starting a server
    // would not help there.
    const QString how =
        QStringLiteral("with \"corvane-spoold --base DIR\" (a demo: \"corvane-spoold --demo\"), "
                       "or name its base directory in ~/.config/corvane-spoold.conf "
                       "(\"base = DIR\") for the session bus to start it.");
    // The Reach value selects the sentence. The third argument, the bus's error name, is added in
    // parentheses for the three bus failures; "gone" has no name, so its text ends without them.
    // For Reach::Answered the server's message is quoted whole and no parentheses follow.
    const struct
    {
        AutomationError error;
        QString text;
    } cases[] = {
        {AutomationError(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: The name "
                                        "Corvane.App was not provided by any .service files"),
                         Reach::NotRegistered,
                         QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")),
         QStringLiteral("No Corvane server runs on this session bus: no program has registered "
                        "the name \"Corvane.App\". Start one ") +
             how + QStringLiteral(" (D-Bus error: org.freedesktop.DBus.Error.ServiceUnknown)")},
        {AutomationError(QStringLiteral("org.freedesktop.DBus.Error.NotSupported: Unable to "
                                        "autolaunch a dbus-daemon without a $DISPLAY for X11"),
                         Reach::NoSessionBus,
                         QStringLiteral("org.freedesktop.DBus.Error.NotSupported")),
         QStringLiteral("There is no session bus to find the Corvane server on. Set "
                        "DBUS_SESSION_BUS_ADDRESS to the address of the session bus that the "
                        "server runs on. (D-Bus error: org.freedesktop.DBus.Error.NotSupported)")},
        {AutomationError(QStringLiteral("org.freedesktop.DBus.Error.NoReply: Did not receive a "
                                        "reply"),
                         Reach::NoAnswer, QStringLiteral("org.freedesktop.DBus.Error.NoReply")),
         QStringLiteral("The Corvane server is not answering: it has stopped or is hung. Start "
                        "it again ") +
             how + QStringLiteral(" (D-Bus error: org.freedesktop.DBus.Error.NoReply)")},
        {AutomationError(QStringLiteral("gone"), true),
         QStringLiteral("The Corvane server is not answering: it has stopped or is hung. Start "
                        "it again ") +
             how},
        {AutomationError(QStringLiteral("Corvane.App.Error.Denied: Access denied"), Reach::Answered,
                         QStringLiteral("Corvane.App.Error.Denied")),
         QStringLiteral(
             "Cannot connect to the Corvane server: Corvane.App.Error.Denied: Access denied")},
    };
    // Throwing c.error throws a copy, so the entry is still intact for the message that names the
    // failing case. The error passes through Create first, which ties the text to what a real
    // connection attempt records.
    for (const auto &c : cases) {
        connection::ConnectFailure failure;
        EXPECT_FALSE(TCorvane::Create(
            [&]() -> std::unique_ptr<platform::Dispatch> { throw c.error; }, &failure));
        EXPECT_EQ(failure.userText(), c.text) << c.error.what();
    }
}

// connectAndLoad leaves an empty log, so calls() shows what the destructor does: it lets go of the
// automation object and sends no farewell to the server, which might be gone by then.
TEST_F(CorvaneTest, DestructorReleasesTheServerWithoutACall)
{
    connectAndLoad(threeGroups());
    corvane.reset();
    EXPECT_TRUE(released);
    EXPECT_TRUE(calls().empty());
}

// Reset concerns the group table and the figures derived from it. The article list, the progress
// callback and the connection with its path stay as they are.
TEST_F(CorvaneTest, ResetClearsStatisticsAndGroupsOnly)
{
    connectAndLoad(threeGroups());
    fillStatistics(*corvane);
    corvane->Articles.push_back({"line", 3});
    corvane->OnProgress = [](const QByteArray &, int32_t, int32_t) { return true; };

    // Works on the object's own fields alone; the empty log at the end shows that the server is
    // not asked.
    corvane->Reset();

    expectStatisticsZero(*corvane, 0);
    EXPECT_TRUE(corvane->Groups.empty());
    EXPECT_EQ(corvane->Articles.size(), 1u);
    EXPECT_TRUE(corvane->OnProgress);
    EXPECT_TRUE(corvane->Server);
    EXPECT_EQ(corvane->ServerPath, "/srv/corvane/");
    EXPECT_TRUE(calls().empty());
}

// Loading twice shows that the table is replaced, not added to: the second round starts with three
// entries and must end with three, not six.
TEST_F(CorvaneTest, LoadGroupsBuildsTheTableAndDropsStatistics)
{
    serve(threeGroups());
    connect();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fillStatistics(*corvane);
        // Clearing the log in each round lets the exact list below hold for the second load as
        // well as for the first, where it also drops what came before.
        server.clearLog();
        ASSERT_TRUE(corvane->LoadGroups());
        EXPECT_EQ(calls(),
                  (Lines{"NewsGrpCount()", "NewsGrpName(0)", "NewsGrpName(1)", "NewsGrpName(2)"}));
        expectStatisticsZero(*corvane, 3);
        ASSERT_EQ(corvane->Groups.size(), 3u);
        // The names are compared with the spool that the fake server answers from, so position i
        // in the table must be number i on the server.
        for (int32_t i = 0; i < 3; ++i)
            expectOnlyIndexAndName(corvane->Groups[size_t(i)], i, spool[size_t(i)].name);
    }
}

// The shape LoadGroups leaves behind when the server fails along the way.
struct LoadCase
{
    const char *name;
    // Optional because 0 is an answer of its own: an empty value keeps the real table size of
    // three, while 0 claims that there are no groups.
    std::optional<int32_t> count; // what NewsGrpCount answers instead of the table size
    int failingCall;              // -1: none
    bool goneFromThere;           // the failing call and all after it fail
    bool result;
    // Expected GroupCount afterwards, which is separate from the table's size: a count of -2 is
    // kept although the table stays empty.
    int32_t groupCount;
    std::vector<std::pair<int32_t, QByteArray>> table; // Index and Name of each entry
};

class LoadGroupsShape : public CorvaneTest, public ::testing::WithParamInterface<LoadCase>
{
};

// The call indexes start at 0 with NewsGrpCount, as connect leaves an empty log; NewsGrpName(i) is
// then call i + 1.
TEST_P(LoadGroupsShape, LeavesTheTableAsFarAsItGot)
{
    const LoadCase &c = GetParam();
    serve(threeGroups());
    connect();
    fillStatistics(*corvane);
    // Tests whether a value is present, not whether it differs from zero, so the case with count 0
    // does replace the server's answer.
    if (c.count)
        server.answer(QStringLiteral("NewsGrpCount"), *c.count);
    if (c.failingCall >= 0 && c.goneFromThere)
        server.goneFrom(c.failingCall);
    else if (c.failingCall >= 0)
        server.failAt(c.failingCall, QStringLiteral("Method failed"));

    EXPECT_EQ(corvane->LoadGroups(), c.result);

    expectStatisticsZero(*corvane, c.groupCount);
    ASSERT_EQ(corvane->Groups.size(), c.table.size());
    for (size_t i = 0; i < c.table.size(); ++i)
        expectOnlyIndexAndName(corvane->Groups[i], c.table[i].first, c.table[i].second);
}

// The table gets its full size once the count is known, and an entry's Index is written before its
// name is asked for. In SecondNameFails call 2 is NewsGrpName(1): entry 1 already has Index 1 but
// an empty name, and entry 2 is still blank with Index 0. A failing first name therefore leaves
// three blank entries, while a failing or negative count leaves none.
INSTANTIATE_TEST_SUITE_P(
    Corvane, LoadGroupsShape,
    ::testing::Values(
        LoadCase{"NoGroups", 0, -1, false, true, 0, {}},
        LoadCase{"CountFails", {}, 0, false, false, 0, {}},
        LoadCase{"NegativeCount", -2, -1, false, false, -2, {}},
        LoadCase{"SecondNameFails", {}, 2, false, false, 3, {{0, "alt.test"}, {1, ""}, {0, ""}}},
        LoadCase{"ServerGoneAfterCount", {}, 1, true, false, 3, {{0, ""}, {0, ""}, {0, ""}}},
        LoadCase{
            "LastNameFails", {}, 3, false, false, 3, {{0, "alt.test"}, {1, "comp.lang"}, {2, ""}}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// The server may answer with another type than the one wanted: the number 1 counts as true and the
// text "4" as the thread count 4.
TEST_F(CorvaneTest, IsIdleAndThreadCountAskTheServer)
{
    connect();
    server.answer(QStringLiteral("ControlIsIdle"), Variant(int32_t(1)));
    server.answer(QStringLiteral("ControlThreadCount"), QByteArrayLiteral("4"));
    EXPECT_TRUE(corvane->IsIdle());
    EXPECT_EQ(corvane->ThreadCount(), 4);
    server.answer(QStringLiteral("ControlIsIdle"), false);
    EXPECT_FALSE(corvane->IsIdle());
    EXPECT_EQ(calls(), (Lines{"ControlIsIdle()", "ControlThreadCount()", "ControlIsIdle()"}));
    // Asked from the window's idle hook: a hung server must not freeze it for long.
    for (const auto &call : server.log()) {
        EXPECT_GT(call.timeoutMs, 0);
        EXPECT_LE(call.timeoutMs, 1000);
    }

    // Neither catches: a failed call or an unconvertible result reaches the caller.
    server.answer(QStringLiteral("ControlThreadCount"), QByteArrayLiteral("many"));
    // "many" holds no number. The error is passed on instead of becoming a count of 0, which would
    // look like a real answer.
    EXPECT_THROW(corvane->ThreadCount(), AutomationError);
    // The log's size is the index of the next call, so the server is gone from the IsIdle call
    // that follows.
    server.goneFrom(int(server.log().size()));
    EXPECT_THROW(corvane->IsIdle(), AutomationError);
}

// An ampersand in the log marks an argument passed by reference. 101 is the first handle the fake
// server gives out, and the later calls have to carry it on.
TEST_F(CorvaneTest, GroupWalkPassesEverythingByReference)
{
    connectAndLoad({{"alt.test", 1, 5, 5, {{5, "Subject: x\r\n\r\nbody"}}}});
    const int32_t h = corvane->OpenGroup("alt.test");
    EXPECT_EQ(corvane->ArtText(h, 5), "Subject: x\r\n\r\nbody");
    // Number 6 lies past the group's last article; the answer is an empty text, not an error.
    EXPECT_EQ(corvane->ArtText(h, 6), "");
    corvane->CloseGroup(h);
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'alt.test')", "NewsArtText(&101, &5)",
                              "NewsArtText(&101, &6)", "NewsGrpClose(&101)"}));
    EXPECT_TRUE(openHandles.empty());
}

// The table holds the loaded groups, but OpenGroup does not look the name up there. -7 is what the
// fake server answers for a name it does not know.
TEST_F(CorvaneTest, GroupWalkLeavesChecksToTheServer)
{
    connectAndLoad(threeGroups());
    // An unknown group's negative handle comes back unchanged.
    EXPECT_EQ(corvane->OpenGroup("no.such.group"), -7);
    // No check of its own: a bad handle goes to the server, whose error comes through.
    EXPECT_THROW(corvane->ArtText(-7, 1), AutomationError);
    EXPECT_THROW(corvane->CloseGroup(-7), AutomationError);
    // Calls that end in an error are logged too, which proves that the bad handle really went out
    // to the server.
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'no.such.group')", "NewsArtText(&-7, &1)",
                              "NewsGrpClose(&-7)"}));
}
