// The Scores page's queries and posting: GetScoreList, ListArticles,
// TestScore and PostArticle of TCorvane.

#include "tests/support/fakespool.h"

#include "inetdate/inetdate.h"

#include <QDateTime>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <tuple>

using platform::Arguments;
using platform::AutomationError;
using platform::Variant;
using Lines = std::vector<std::string>;

namespace {

// The three texts exercise the header reading. This one has the three fields that a list line
// shows, in the order Subject, From, Date.
const QByteArray kOne = "Subject: One\r\nFrom: Ann\r\nDate: d1\r\n\r\nbody";
// Here From comes before Subject and Date is missing, so fields must be found by name and not by
// position.
const QByteArray kThree = "From: Bob\r\nSubject: Three\r\n\r\n";
// Has neither a field nor the empty line that ends a header; its list line must come out with all
// three places blank.
const QByteArray kNoHeader = "just a line\r\n";

// Three articles in the range 1 to 4, with number 2 empty. Count and range size differ on purpose,
// so a test can tell which of the two a method uses.
std::vector<FakeGroup> listedGroup()
{
    return {{"misc", 3, 1, 4, {{1, kOne}, {3, kThree}, {4, kNoHeader}}}};
}

using Report = std::tuple<QByteArray, int32_t, int32_t>;

} // namespace

// The caller gives a table index and the server gets the name found there. The answer is handed
// back unchanged, line ends included.
TEST_F(CorvaneTest, GetScoreListPassesTheNameByReference)
{
    connectAndLoad(listedGroup());
    server.answer(QStringLiteral("NewsScoreListFor"), QByteArrayLiteral("a +5\r\nb -2\r\n"));
    EXPECT_EQ(corvane->GetScoreList(0), "a +5\r\nb -2\r\n");
    EXPECT_EQ(calls(), (Lines{"NewsScoreListFor(&'misc')"}));
    // The table has one entry, so index 1 is past its end. The lookup throws before anything is
    // sent, and the log stays at one call.
    EXPECT_THROW(corvane->GetScoreList(1), std::out_of_range);
    EXPECT_EQ(server.log().size(), 1u);
}

// The list asks for the headers only; a server that streams whole texts
// only gives the same list.
class ListArticles : public CorvaneTest, public ::testing::WithParamInterface<bool>
{
};

// Runs once for each way of streaming. The lines, the reports and the logged calls must be the
// same; just the recorded series tells the two apart.
TEST_P(ListArticles, WalksWithItsOwnHandle)
{
    const bool headersStreamed = GetParam();
    server.offerPartStreams(headersStreamed);
    connectAndLoad(listedGroup());
    // An entry left from an earlier listing has to be gone afterwards, not kept in front of the
    // new ones.
    corvane->Articles.push_back({"stale", 9});
    std::vector<Report> reports;
    corvane->OnProgress = [&](const QByteArray &text, int32_t total, int32_t current) {
        reports.emplace_back(text, total, current);
        return false; // ignored: the listing always runs to its end
    };

    ASSERT_TRUE(corvane->ListArticles(0));

    // Handle 101 is opened first and belongs to the walk. The second open, 102, belongs to the
    // refresh of count and range, which closes it before the first text is fetched; 101 is closed
    // last. The range of the walk thus comes from the server's current numbers, not from what the
    // table held.
    EXPECT_EQ(calls(),
              (Lines{"NewsGrpOpen(&'misc')", "NewsGrpOpen(&'misc')", "NewsArtCount(&102)",
                     "NewsArtNoMin(&102)", "NewsArtNoMax(&102)", "NewsGrpClose(&102)",
                     "NewsArtText(&101, 1)", "NewsArtText(&101, 2)", "NewsArtText(&101, 3)",
                     "NewsArtText(&101, 4)", "NewsGrpClose(&101)"}));
    // A line is the subject followed by sender and date in parentheses. A field that the article
    // lacks leaves its place empty, but the labels remain.
    const QByteArray one = "One (FROM: Ann, DATE: d1)";
    const QByteArray three = "Three (FROM: Bob, DATE: )";
    const QByteArray none = " (FROM: , DATE: )";
    ASSERT_EQ(corvane->Articles.size(), 3u);
    const std::vector<std::pair<QByteArray, int32_t>> expected = {{one, 1}, {three, 3}, {none, 4}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(corvane->Articles[i].Line, expected[i].first);
        EXPECT_EQ(corvane->Articles[i].ArtNo, expected[i].second);
    }
    // The empty number 2 repeats the previous line with an unchanged count.
    EXPECT_EQ(reports,
              (std::vector<Report>{{one, 3, 1}, {one, 3, 1}, {three, 3, 2}, {none, 3, 3}}));
    EXPECT_EQ(series, (Lines{headersStreamed ? "NewsArtStreamPart(101, 1, 4, 1)"
                                             : "NewsArtStream(101, 1, 4)"}));
    // The refresh stores count and range in the group table as a side effect, which TestScore
    // relies on later. Bytes stays 0 because a listing measures no sizes.
    EXPECT_EQ(corvane->Groups[0].ArticleCount, 3);
    EXPECT_EQ(corvane->Groups[0].ArtNoMax, 4);
    EXPECT_EQ(corvane->Groups[0].Bytes, 0);
    EXPECT_TRUE(openHandles.empty());
}

INSTANTIATE_TEST_SUITE_P(Corvane, ListArticles, ::testing::Bool(), [](const auto &paramInfo) {
    return paramInfo.param ? "HeadersStreamed" : "TextsStreamed";
});

// The highest number 4 lies below the lowest number 5, which is how an empty group looks here.
// Both handles are still opened and closed, but no text is fetched and nothing is reported.
TEST_F(CorvaneTest, ListArticlesOfEmptyGroup)
{
    connectAndLoad({{"misc", 0, 5, 4, {}}});
    int reports = 0;
    // Returns true each time it runs, so a callback that asks to stop cannot be the reason for an
    // empty list.
    corvane->OnProgress = [&](const QByteArray &, int32_t, int32_t) { return ++reports > 0; };
    EXPECT_TRUE(corvane->ListArticles(0));
    EXPECT_TRUE(corvane->Articles.empty());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'misc')", "NewsGrpOpen(&'misc')", "NewsArtCount(&102)",
                              "NewsArtNoMin(&102)", "NewsArtNoMax(&102)", "NewsGrpClose(&102)",
                              "NewsGrpClose(&101)"}));
}

// Ways ListArticles answers false, each with the list emptied.
struct ListRefusal
{
    const char *name;
    int32_t groupIndex;
    // Counted from the start of the listing, since connectAndLoad leaves an empty log: 0 is the
    // walk's open and 1 is the open made by the refresh.
    int failingCall;   // -1: none
    bool groupUnknown; // the server cannot open the group
    // The calls expected up to the refusal, including the close of a handle that was already given
    // out.
    Lines calls;
};

class ListArticlesRefuses : public CorvaneTest, public ::testing::WithParamInterface<ListRefusal>
{
};

TEST_P(ListArticlesRefuses, WithAnEmptyList)
{
    const ListRefusal &c = GetParam();
    connectAndLoad(listedGroup());
    corvane->Articles.push_back({"stale", 9});
    // Renaming after the load leaves "misc" in the client's table, so the index is valid but the
    // server no longer knows the name.
    if (c.groupUnknown)
        spool[0].name = "renamed";
    if (c.failingCall >= 0)
        server.failAt(c.failingCall, QStringLiteral("Method failed"));

    EXPECT_FALSE(corvane->ListArticles(c.groupIndex));
    // The old entry goes even when the index is refused, so the caller cannot mistake a former
    // group's articles for this one's.
    EXPECT_TRUE(corvane->Articles.empty());
    EXPECT_EQ(calls(), c.calls);
    EXPECT_TRUE(openHandles.empty());
}

// The table has one entry, so -1 and 1 are the nearest bad indexes and cause no call at all. A
// group that cannot be opened gives no handle, hence no close. When the refresh fails at its own
// open, the walk's handle 101 is already out and has to be closed.
INSTANTIATE_TEST_SUITE_P(
    Corvane, ListArticlesRefuses,
    ::testing::Values(ListRefusal{"IndexBelowTable", -1, -1, false, {}},
                      ListRefusal{"IndexPastTable", 1, -1, false, {}},
                      ListRefusal{"GroupCannotBeOpened", 0, -1, true, {"NewsGrpOpen(&'misc')"}},
                      ListRefusal{
                          "RefreshFails",
                          0,
                          1,
                          false,
                          {"NewsGrpOpen(&'misc')", "NewsGrpOpen(&'misc')", "NewsGrpClose(&101)"}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Once the walk is under way an error is thrown, not turned into false as in the refusals above.
// The line of number 1 stays in the list, and the walk's handle is closed on the way out.
TEST_F(CorvaneTest, ListArticlesLetsAWalkErrorThroughWithLinesSoFar)
{
    connectAndLoad(listedGroup());
    server.failAt(7, QStringLiteral("Article store unavailable")); // the text of number 2
    EXPECT_THROW(corvane->ListArticles(0), AutomationError);
    ASSERT_EQ(corvane->Articles.size(), 1u);
    EXPECT_EQ(corvane->Articles[0].ArtNo, 1);
    EXPECT_TRUE(openHandles.empty());
}

struct ScoreCase
{
    const char *name;
    int32_t artNo;
    QByteArray textSent;
    // Empty when the number lies outside the group's range, because then nothing is fetched.
    Lines fetch; // the calls that fetch the article
};

class TestScoreCase : public CorvaneTest, public ::testing::WithParamInterface<ScoreCase>
{
};

TEST_P(TestScoreCase, SendsTheArticleAndReadsTheExplanationBack)
{
    const ScoreCase &c = GetParam();
    connectAndLoad(listedGroup());
    // Needed for its side effect: it stores the range 1 to 4 in the group table, which decides
    // whether TestScore fetches an article. It also uses up handles 101 and 102, so the fetch
    // below gets 103.
    ASSERT_TRUE(corvane->ListArticles(0));
    server.clearLog();
    // Stands in for the scoring: it writes the explanation into the third argument, which is
    // passed by reference, and returns the score 3.
    server.on(QStringLiteral("NewsScoreTest"), [](Arguments &args) {
        args.at(2).value = QByteArrayLiteral("rule a +5\r\nrule b -2");
        return Variant(int32_t(3));
    });

    // The old content is sent along, as '&prior' in the expected call shows, and is replaced by
    // what the server writes.
    QByteArray result = "prior";
    EXPECT_EQ(corvane->TestScore(0, c.artNo, result), 3);
    EXPECT_EQ(result, "rule a +5\r\nrule b -2");

    Lines expected = c.fetch;
    // Group name and explanation go by reference, the article text by value, hence no ampersand
    // before it.
    expected.push_back("NewsScoreTest(&'misc', '" + c.textSent.toStdString() + "', &'prior')");
    EXPECT_EQ(calls(), expected);
}

// Number 2 is in the range but has no article: it is still fetched and gives an empty text. Number
// 5 lies outside 1 to 4, so the fetch is skipped, yet the scoring call is made all the same with
// an empty text.
INSTANTIATE_TEST_SUITE_P(
    Corvane, TestScoreCase,
    ::testing::Values(
        ScoreCase{"InRange",
                  3,
                  kThree,
                  {"NewsGrpOpen(&'misc')", "NewsArtText(&103, &3)", "NewsGrpClose(&103)"}},
        ScoreCase{"EmptyNumberInRange",
                  2,
                  "",
                  {"NewsGrpOpen(&'misc')", "NewsArtText(&103, &2)", "NewsGrpClose(&103)"}},
        ScoreCase{"OutsideRange", 5, "", {}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CorvaneTest, TestScoreLetsErrorsThrough)
{
    connectAndLoad(listedGroup());
    // Without a listing the stored range is still 0 to 0. Number 5 is outside it, so the scoring
    // call is the first one and has index 0.
    server.failAt(0, QStringLiteral("Scoring failed"));
    QByteArray result = "prior";
    EXPECT_THROW(corvane->TestScore(0, 5, result), AutomationError); // 5: nothing to fetch
    EXPECT_EQ(result, "prior");
    // Index 1 is past the one-entry table and throws before any call; the log keeps the single
    // entry from the failed scoring.
    EXPECT_THROW(corvane->TestScore(1, 0, result), std::out_of_range);
    EXPECT_EQ(server.log().size(), 1u);
}

class PostArticleTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        // In a POSIX zone string the sign is reversed: -5:30 means five and a half hours ahead of
        // UTC, which is written +0530. tzset makes the C library take up the new value.
        CorvaneTest::SetUp();
        // A fixed zone with a half-hour offset, whatever the machine's zone is.
        setenv("TZ", "<+0530>-5:30", 1);
        tzset();
    }
};

TEST_F(PostArticleTest, ComposesTheArticleByteForByte)
{
    connect();
    server.answer(QStringLiteral("NewsImport"), true);

    // The article carries the time of posting, which a test cannot know exactly. Taking the clock
    // before and after gives two candidates, and one of them fits even if a second ends in
    // between.
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_TRUE(corvane->PostArticle("internal.misc", "Zedora <zedora@localhost>", "Stats",
                                     "line 1\r\nline 2"));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(server.log().size(), 1u);
    const auto &call = server.log()[0];
    ASSERT_EQ(call.args.size(), 4u);
    const QByteArray article = call.args[0].value.toString();
    auto composed = [](const QDateTime &at) {
        return "Newsgroups: internal.misc\r\nFrom: Zedora <zedora@localhost>\r\n"
               "Subject: Stats\r\nDate: " +
               InetDateStr(at) + "\r\n\r\nline 1\r\nline 2";
    };
    EXPECT_TRUE(article == composed(before) || article == composed(after)) << article.data();
    // The name is asked for in lower case while the article has "Date", so the lookup ignores
    // case. The half-hour offset shows that minutes survive in the zone.
    EXPECT_TRUE(TCorvane::GetHeaderField(article, "date").endsWith(" +0530"));
    // The article is left out here because its text depends on the time; the other three arguments
    // are compared as one described call.
    const std::string rest = describe({call.method, {call.args[1], call.args[2], call.args[3]}});
    EXPECT_TRUE(call.args[0].byRef);
    EXPECT_EQ(rest, "NewsImport('', true, false)");
}

// The answer is read as a truth value whatever its type: 0 is a refusal, and any other number,
// such as -1, is acceptance.
TEST_F(PostArticleTest, AnswersTheServersVerdict)
{
    connect();
    const std::vector<std::pair<Variant, bool>> answers = {{Variant(true), true},
                                                           {Variant(false), false},
                                                           {Variant(int32_t(0)), false},
                                                           {Variant(int32_t(-1)), true}};
    for (const auto &[answer, accepted] : answers) {
        server.answer(QStringLiteral("NewsImport"), answer);
        EXPECT_EQ(corvane->PostArticle("g", "f", "s", ""), accepted);
    }
    // An empty body ends the article with the empty line after the date.
    EXPECT_TRUE(server.log().back().args[0].value.toString().endsWith("\r\n\r\n"));

    // The log's size is the index of the next call. An error is passed on to the caller, so it can
    // be told from a plain refusal, which gives false.
    server.failAt(int(server.log().size()), QStringLiteral("Import refused"));
    EXPECT_THROW(corvane->PostArticle("g", "f", "s", "b"), AutomationError);
}
