// The article search against the scripted server: scopes, the status texts,
// gaps in the numbering, Stop, a server error in the middle of a walk and a
// pattern that does not compile.

#include "search/articlesearch.h"
#include "search/searchmatches.h"
#include "tests/support/fakespool.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <set>

using Lines = std::vector<std::string>;

namespace {

// Builds a raw article with CRLF line ends: four header lines, the empty line, then the body.
// Articles made without an id all share the message id "<a@b>", so a test that looks at message
// ids has to pass its own.
QByteArray article(const char *subject, const char *body, const char *id = "<a@b>")
{
    return QByteArray("Subject: ") + subject + "\r\nFrom: joe\r\nDate: today\r\nMessage-ID: " + id +
           "\r\n\r\n" + body + "\r\n";
}

// Articles 1..count, all alike.
std::map<int32_t, QByteArray> numbered(int32_t count)
{
    // The texts differ in their number alone, so a pattern found in one is found in all, and the
    // count of matches equals the count of articles walked.
    std::map<int32_t, QByteArray> texts;
    for (int32_t n = 1; n <= count; ++n)
        texts[n] = article("subject", "body");
    return texts;
}

// The seconds of a final status in a fixed regional format.
const QRegularExpression kSeconds(QStringLiteral(" \\(\\d+\\.\\d seconds\\)$"));

// Cuts the duration off a final status, since it differs from run to run. The expression takes one
// blank before the parenthesis, so an expected "DONE! " keeps its own trailing blank. Without a
// duration the check fails but the test goes on with the uncut text, because indexOf gives -1 and
// left(-1) returns the whole string.
std::string withoutSeconds(const QByteArray &final)
{
    const QString text = QString::fromLatin1(final);
    EXPECT_TRUE(kSeconds.match(text).hasMatch()) << final.toStdString();
    return text.left(text.indexOf(kSeconds)).toStdString();
}

} // namespace

class SearchTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        regional = std::make_unique<text::ScopedRegionalSettings>(text::RegionalSettings{});
    }

    // Runs Pattern over the groups; the matches as "group:number".
    Lines run(const QByteArray &pattern, const std::vector<int32_t> &groups,
              search::SearchScope scope = search::SearchScope::HeaderAndBody)
    {
        search::SearchCallbacks callbacks;
        callbacks.scope = [&scope] { return scope; };
        callbacks.onMatch = [this](const search::SearchMatch &m) {
            found.push_back(m);
            held.add(m);
        };
        const run::Observer observer{
            .onProgress =
                [this](const QByteArray &status, int64_t completed, int64_t total) {
                    progress.push_back(std::to_string(completed) + "/" + std::to_string(total) +
                                       " " + status.toStdString());
                },
            .onYield =
                [this] {
                    ++yields;
                    if (onYield)
                        onYield();
                },
            .isStopRequested = [this] { return stop; }};
        search = std::make_unique<search::ArticleSearch>(*corvane, pattern, callbacks);
        search->setMaxMatches(maxMatches);
        search->setThreads(threads);
        search->run(groups, observer);
        return matchNames();
    }

    Lines matchNames() const
    {
        Lines names;
        for (const search::SearchMatch &m : found)
            names.push_back(m.group.toStdString() + ":" + std::to_string(m.artNo));
        return names;
    }

    std::unique_ptr<text::ScopedRegionalSettings> regional;
    std::unique_ptr<search::ArticleSearch> search;
    std::vector<search::SearchMatch> found;
    search::MatchList held; // as the page and the command line hold them
    Lines progress;
    int yields = 0;
    std::function<void()> onYield;
    bool stop = false; // asked right after each yield
    int64_t maxMatches = -1;
    int threads = 1;
};

// The groups are indexes into the loaded table, here 0 for alt.a and 1 for comp.b. Index 5 stands
// for a group that the table does not have.
struct SearchCase
{
    const char *name;
    QByteArray pattern;
    search::SearchScope scope;
    std::vector<int32_t> groups;
    Lines matches;
    const char *status; // the final status without its seconds
};

class SearchCases : public SearchTest, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchCases, FindsTheMatchesOfItsScope)
{
    const SearchCase &c = GetParam();
    // alt.a numbers 1..5 with gaps (3 articles, 2 missing numbers); comp.b
    // holds an article without an empty line.
    connectAndLoad({{"alt.a",
                     3,
                     1,
                     5,
                     {{1, article("Hello world", "first body")},
                      {2, article("Second", "hello again")},
                      {5, article("Third", "nothing")}}},
                    {"comp.b", 1, 7, 7, {{7, "Subject: hello without body"}}}});

    EXPECT_EQ(run(c.pattern, c.groups, c.scope), c.matches);
    EXPECT_EQ(withoutSeconds(search->finalText()), c.status);
    EXPECT_TRUE(openHandles.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Search, SearchCases,
    ::testing::Values(
        SearchCase{"WholeTextIgnoringCase",
                   "HELLO",
                   search::SearchScope::HeaderAndBody,
                   {0, 1},
                   {"alt.a:1", "alt.a:2", "comp.b:7"},
                   "DONE! Searched 4 of 4 articles, 3 match(es)"},
        SearchCase{"HeaderOnly",
                   "hello",
                   search::SearchScope::HeaderOnly,
                   {0, 1},
                   {"alt.a:1"},
                   "DONE! Searched 4 of 4 articles, 1 match(es)"},
        SearchCase{"BodyOnly",
                   "hello",
                   search::SearchScope::BodyOnly,
                   {0, 1},
                   {"alt.a:2", "comp.b:7"},
                   "DONE! Searched 4 of 4 articles, 2 match(es)"},
        SearchCase{"BodyStartsWithTheSeparator",
                   "^\\r\\n\\r\\nhello",
                   search::SearchScope::BodyOnly,
                   {0},
                   {"alt.a:2"},
                   "DONE! Searched 3 of 3 articles, 1 match(es)"},
        SearchCase{"CaretInBodyIsNotTheBodyLine",
                   "^hello",
                   search::SearchScope::BodyOnly,
                   {0},
                   {},
                   "DONE! Searched 3 of 3 articles, 0 match(es)"},
        // The stream says which numbers hold no article: those match nothing.
        SearchCase{"EmptyPatternMatchesEveryArticleNotEveryNumber",
                   "",
                   search::SearchScope::HeaderAndBody,
                   {0},
                   {"alt.a:1", "alt.a:2", "alt.a:5"},
                   "DONE! Searched 3 of 3 articles, 3 match(es)"},
        SearchCase{"HeaderOnlyWithoutEmptyLineSearchesNothing",
                   "hello",
                   search::SearchScope::HeaderOnly,
                   {1},
                   {},
                   "DONE! Searched 1 of 1 articles, 0 match(es)"},
        SearchCase{
            "NoGroupSelected", "hello", search::SearchScope::HeaderAndBody, {}, {}, "DONE! "},
        SearchCase{"GroupMissingFromTable",
                   "hello",
                   search::SearchScope::HeaderAndBody,
                   {5},
                   {},
                   "DONE! "}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SearchTest, WalksTheRangeWithOneOpenAndCloseAndReportsTheMatch)
{
    connectAndLoad({{"alt.a", 2, 1, 2, {{2, article("Hi there", "x", "<id@host>")}}}});
    EXPECT_EQ(run("there", {0}), Lines{"alt.a:2"});
    EXPECT_EQ(calls(),
              (Lines{"NewsGrpOpen(&'alt.a')", "NewsArtCount(&101)", "NewsArtNoMin(&101)",
                     "NewsArtNoMax(&101)", "NewsGrpClose(&101)", "NewsGrpOpen(&'alt.a')",
                     "NewsArtText(&102, 1)", "NewsArtText(&102, 2)", "NewsGrpClose(&102)"}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line(), "alt.a: Hi there (FROM: joe, DATE: today)");
    EXPECT_EQ(found[0].messageId, "<id@host>");
    EXPECT_EQ(found[0].groupIndex, 0);
    EXPECT_EQ(progress, (Lines{"0/2 ", "2/2 Searched 2 of 2 articles, 1 match(es)"}));
}

// The total is read for all groups at once: each group opened in turn, its
// count and range asked as series sent ahead, the handles closed as one.
TEST_F(SearchTest, ReadsTheTotalOfAllGroupsAsSeriesAndClosesEveryHandle)
{
    connectAndLoad({{"alt.a", 2, 1, 2, numbered(2)}, {"alt.b", 3, 4, 6, {}}});
    EXPECT_EQ(run("nothing", {0, 1}), Lines{});
    const Lines all = calls();
    EXPECT_EQ(Lines(all.begin(), all.begin() + 10),
              (Lines{"NewsGrpOpen(&'alt.a')", "NewsGrpOpen(&'alt.b')", "NewsArtCount(&101)",
                     "NewsArtCount(&102)", "NewsArtNoMin(&101)", "NewsArtNoMin(&102)",
                     "NewsArtNoMax(&101)", "NewsArtNoMax(&102)", "NewsGrpClose(&101)",
                     "NewsGrpClose(&102)"}));
    EXPECT_EQ(Lines(series.begin(), series.begin() + 4),
              (Lines{"NewsArtCount x2", "NewsArtNoMin x2", "NewsArtNoMax x2", "NewsGrpClose x2"}));
    EXPECT_EQ(search->total(), 5);
    EXPECT_EQ(progress.back(), "5/5 Searched 5 of 5 articles, 0 match(es)");
    EXPECT_TRUE(openHandles.empty());
}

// A series that fails closes every handle opened for it and reads each
// group on its own, as before: the total is the same.
TEST_F(SearchTest, AFailedSeriesOfTheTotalReadsEachGroupOnItsOwn)
{
    connectAndLoad({{"alt.a", 2, 1, 2, numbered(2)}, {"alt.b", 3, 4, 6, {}}});
    // Calls 0-1 open the groups, 2-3 count them, 4 asks the first number of
    // the first group.
    server.failAt(4, QStringLiteral("Server busy"));
    EXPECT_EQ(run("nothing", {0, 1}), Lines{});
    const Lines all = calls();
    EXPECT_EQ(Lines(all.begin() + 5, all.begin() + 17),
              (Lines{"NewsGrpClose(&101)", "NewsGrpClose(&102)", "NewsGrpOpen(&'alt.a')",
                     "NewsArtCount(&103)", "NewsArtNoMin(&103)", "NewsArtNoMax(&103)",
                     "NewsGrpClose(&103)", "NewsGrpOpen(&'alt.b')", "NewsArtCount(&104)",
                     "NewsArtNoMin(&104)", "NewsArtNoMax(&104)", "NewsGrpClose(&104)"}));
    EXPECT_EQ(search->total(), 5);
    EXPECT_EQ(progress.back(), "5/5 Searched 5 of 5 articles, 0 match(es)");
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(SearchTest, JsonListsTheMatchesInListOrderWithTheCounts)
{
    connectAndLoad(
        {{"alt.a", 2, 1, 2, {{1, article("zebra", "x", "<z@h>")}, {2, article("Apple", "x")}}}});
    run("x", {0});
    // Made from held and not from found: article 1 is discovered first, yet article 2 must lead
    // the list.
    const QJsonObject root =
        QJsonDocument::fromJson(search::matchesJson(held, *search, "x", QStringLiteral("all")))
            .object();
    EXPECT_EQ(root[QStringLiteral("pattern")].toString(), QStringLiteral("x"));
    EXPECT_EQ(root[QStringLiteral("in")].toString(), QStringLiteral("all"));
    EXPECT_EQ(root[QStringLiteral("total")].toInt(), 2);
    EXPECT_EQ(root[QStringLiteral("searched")].toInt(), 2);
    const QJsonArray matches = root[QStringLiteral("matches")].toArray();
    ASSERT_EQ(matches.size(), 2);
    // "alt.a: Apple ..." sorts before "alt.a: zebra ...", whatever the case.
    EXPECT_EQ(matches[0].toObject()[QStringLiteral("artNo")].toInt(), 2);
    EXPECT_EQ(matches[1].toObject()[QStringLiteral("messageId")].toString(),
              QStringLiteral("<z@h>"));
    EXPECT_EQ(matches[1].toObject()[QStringLiteral("group")].toString(), QStringLiteral("alt.a"));
}

// Numbers without an article are walked but not counted as searched: the
// JSON says what each count counts, and searched never exceeds the total.
TEST_F(SearchTest, JsonCountsOfAGroupWithGaps)
{
    // The server announces 10 articles in the range 1 to 200, but only number 150 has a text. That
    // makes the announced total, the numbers walked and the matches three different values: 10,
    // 200 and 1.
    connectAndLoad({{"alt.a", 10, 1, 200, {{150, article("late", "x")}}}});
    run("late", {0});
    const QJsonObject root =
        QJsonDocument::fromJson(search::matchesJson(held, *search, "late", QStringLiteral("all")))
            .object();
    EXPECT_EQ(root[QStringLiteral("total")].toInt(), 10);
    EXPECT_EQ(root[QStringLiteral("searched")].toInt(), 10);
    EXPECT_EQ(root[QStringLiteral("numbersWalked")].toInt(), 200);
    EXPECT_EQ(root[QStringLiteral("matchCount")].toInt(), 1);
    EXPECT_TRUE(root[QStringLiteral("complete")].toBool());
}

// One limit with its effect on two groups of 120 articles that all match, so that matches and
// walked numbers stay equal.
struct LimitCase
{
    const char *name;
    int64_t maxMatches;
    size_t found;
    int64_t walked;
    int opens; // NewsGrpOpen calls: two for the totals, then one per group walked
    const char *status;
};

class LimitCases : public SearchTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(LimitCases, EndTheWalkAtTheLimitAndCloseTheGroup)
{
    const LimitCase &c = GetParam();
    const auto texts = numbered(120);
    connectAndLoad({{"alt.a", 120, 1, 120, texts}, {"alt.b", 120, 1, 120, texts}});
    maxMatches = c.maxMatches;
    run("subject", {0, 1});
    EXPECT_EQ(found.size(), c.found);
    EXPECT_EQ(search->processed(), c.walked);
    EXPECT_TRUE(openHandles.empty());
    EXPECT_EQ(server.methods().count(QStringLiteral("NewsGrpOpen")), c.opens);
    EXPECT_EQ(withoutSeconds(search->finalText()), c.status);
    const QJsonObject root =
        QJsonDocument::fromJson(search::matchesJson(held, *search, "x", QStringLiteral("all")))
            .object();
    EXPECT_EQ(root[QStringLiteral("complete")].toBool(), c.maxMatches < 0);
}

INSTANTIATE_TEST_SUITE_P(
    Search, LimitCases,
    ::testing::Values(
        LimitCase{"NoLimit", -1, 240, 240, 4, "DONE! Searched 240 of 240 articles, 240 match(es)"},
        LimitCase{"InTheFirstGroup", 3, 3, 3, 3, "DONE! Searched 3 of 240 articles, 3 match(es)"},
        LimitCase{"InTheSecondGroup", 130, 130, 130, 4,
                  "DONE! Searched 130 of 240 articles, 130 match(es)"},
        LimitCase{"ZeroSearchesNothing", 0, 0, 0, 0, "DONE! "}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SearchTest, WithoutAStreamAMissingNumberIsAnEmptyText)
{
    // Calls cannot tell a missing article from an empty one: the empty
    // pattern matches every number there, as it always did.
    server.offerStreams(false);
    // One article is announced for the range 1 to 2; number 2 has none and comes back as an empty
    // text, which the empty pattern matches.
    connectAndLoad({{"alt.a", 1, 1, 2, {{1, article("only", "x")}}}});
    EXPECT_EQ(run("", {0}), (Lines{"alt.a:1", "alt.a:2"}));
}

TEST_F(SearchTest, GapsInTheNumberingKeepTheCountAtTheTotalAndYieldEveryFifty)
{
    connectAndLoad({{"alt.a", 10, 1, 200, {{150, article("late", "x")}}}});
    onYield = [this] { EXPECT_EQ(search->completed(), 10); };
    run("late", {0});
    EXPECT_EQ(yields, 4);
    EXPECT_EQ(search->processed(), 200);
    EXPECT_EQ(withoutSeconds(search->finalText()), "DONE! Searched 10 of 10 articles, 1 match(es)");
}

TEST_F(SearchTest, StopEndsTheWalkAtTheYieldAndClosesTheGroup)
{
    const auto texts = numbered(120);
    connectAndLoad({{"alt.a", 120, 1, 120, texts}, {"alt.b", 120, 1, 120, texts}});
    onYield = [this] { stop = true; };
    run("subject", {0, 1});
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(found.size(), 50u);
    EXPECT_TRUE(openHandles.empty());
    EXPECT_EQ(server.methods().count(QStringLiteral("NewsGrpOpen")), 3); // two totals, one walk
    EXPECT_EQ(withoutSeconds(search->finalText()),
              "ABORTED! Searched 50 of 240 articles, 50 match(es)");
}

TEST_F(SearchTest, GroupTableReloadedDuringAYieldChangesNoRange)
{
    const auto texts = numbered(60);
    connectAndLoad({{"alt.a", 60, 1, 60, texts}, {"alt.b", 60, 1, 60, texts}});
    // The reload happens while alt.a is still being walked. The search must go on with the ranges
    // it read at the start, so that both groups give their 60 matches.
    onYield = [this] { corvane->LoadGroups(); };
    run("subject", {0, 1});
    EXPECT_EQ(found.size(), 120u);
}

TEST_F(SearchTest, ScopeIsReadAnewForEveryArticle)
{
    connectAndLoad(
        {{"alt.a", 2, 1, 2, {{1, article("needle", "x")}, {2, article("needle", "x")}}}});
    int asked = 0;
    search::SearchCallbacks callbacks;
    callbacks.scope = [&asked] {
        return ++asked == 1 ? search::SearchScope::HeaderOnly : search::SearchScope::BodyOnly;
    };
    callbacks.onMatch = [this](const search::SearchMatch &m) { found.push_back(m); };
    search::ArticleSearch(*corvane, "needle", callbacks).run({0});
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(matchNames(), Lines{"alt.a:1"});
}

// A group's stream opened for the header carries header parts only: a scope
// changed in its middle reads the rest of the group anew, from the article
// where the change came, with the new scope.
TEST_F(SearchTest, AScopeTheStreamDoesNotCoverRestartsTheRestOfTheGroup)
{
    connectAndLoad({{"alt.a", 2, 1, 2, {{1, article("needle", "x")}, {2, article("x", "needle")}}},
                    {"alt.b",
                     3,
                     1,
                     3,
                     {{1, article("needle", "x")},
                      {2, article("x", "needle")},
                      {3, article("needle", "x")}}}});
    int asked = 0;
    search::SearchCallbacks callbacks;
    callbacks.scope = [&asked] {
        return ++asked <= 3 ? search::SearchScope::HeaderOnly : search::SearchScope::BodyOnly;
    };
    callbacks.onMatch = [this](const search::SearchMatch &m) { found.push_back(m); };
    search::ArticleSearch(*corvane, "needle", callbacks).run({0, 1});
    EXPECT_EQ(matchNames(), (Lines{"alt.a:1", "alt.b:1", "alt.b:2"}));
    EXPECT_EQ(asked, 5); // once per article: the one the change came at is not asked again
    // The first group's stream was opened before any scope was read: whole texts.
    EXPECT_EQ(series, (Lines{"NewsArtCount x2", "NewsArtNoMin x2", "NewsArtNoMax x2",
                             "NewsGrpClose x2", "NewsArtStream(103, 1, 2)",
                             "NewsArtStream(104, 1, 3)", "NewsArtStream(104, 2, 3)"}));
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(SearchTest, ServerErrorEndsTheWalkKeepsTheMatchesAndClosesTheGroup)
{
    const auto texts = numbered(80);
    connectAndLoad({{"alt.a", 80, 1, 80, texts}});
    // Calls 0-4 read the total, 5 opens, 6.. fetch: the 61st fetch fails.
    server.failAt(5 + 61, QStringLiteral("Server lost"));
    // The failed fetch reaches the caller as an exception, but only after the group is closed and
    // a last progress report is sent with the 60 articles done.
    EXPECT_THROW(run("subject", {0}), platform::AutomationError);
    EXPECT_EQ(found.size(), 60u);
    EXPECT_TRUE(openHandles.empty());
    EXPECT_EQ(server.methods().last(), QStringLiteral("NewsGrpClose"));
    EXPECT_EQ(progress.back(), "60/80 Searched 60 of 80 articles, 60 match(es)");
}

TEST_F(SearchTest, ServerGoneMidWalkRaisesTheWalkError)
{
    std::map<int32_t, QByteArray> texts{{1, article("a", "b")}, {2, article("a", "b")}};
    connectAndLoad({{"alt.a", 2, 1, 2, texts}});
    // Call 5 opens the group, 6 fetches article 1, 7 fetches article 2 and 8 would close. The
    // failing close must not keep the error from reaching the caller.
    server.goneFrom(7); // the second fetch and the close fail
    try {
        run("a", {0});
        FAIL() << "no error";
    } catch (const platform::AutomationError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), platform::ScriptedDispatch::goneMessage());
    }
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(SearchTest, BadPatternRaisesBeforeAnyServerCall)
{
    connectAndLoad({{"alt.a", 1, 1, 1, {}}});
    try {
        [[maybe_unused]] const search::ArticleSearch refused(*corvane, "(unbalanced");
        FAIL() << "no error";
    } catch (const EPerlRe &error) {
        EXPECT_EQ(std::string(error.what()), "Perlre: missing )");
    }
    EXPECT_TRUE(server.log().empty());
}

// Each hit is a pair of start and length, counted in bytes from the start of the whole article.
struct HitCase
{
    const char *name;
    QByteArray pattern;
    search::SearchScope scope;
    std::vector<std::pair<qsizetype, qsizetype>> hits;
};

class FindHitsCases : public ::testing::TestWithParam<HitCase>
{
};

TEST_P(FindHitsCases, GivesPositionsInTheWholeText)
{
    const HitCase &c = GetParam();
    // The header's "ab" stands at 9, the body's at 15 and 18.
    const QByteArray text = "Subject: ab\r\n\r\nab AB";
    TPerlre matcher(true, search::ArticleSearch::MatcherOptions);
    matcher.SetPattern(c.pattern);
    std::vector<std::pair<qsizetype, qsizetype>> hits;
    for (const text::TextHit &hit : search::findHits(matcher, text, c.scope))
        hits.emplace_back(hit.start, hit.length);
    EXPECT_EQ(hits, c.hits);
}

INSTANTIATE_TEST_SUITE_P(
    Search, FindHitsCases,
    ::testing::Values(
        HitCase{"Whole", "ab", search::SearchScope::HeaderAndBody, {{9, 2}, {15, 2}, {18, 2}}},
        HitCase{"Header", "ab", search::SearchScope::HeaderOnly, {{9, 2}}},
        HitCase{"Body", "ab", search::SearchScope::BodyOnly, {{15, 2}, {18, 2}}},
        HitCase{"EmptyOccurrenceEnds", "x*", search::SearchScope::HeaderAndBody, {}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

namespace {

// 9000 numbers, every third one holding an article; every seventh of those
// says "needle".
std::map<int32_t, QByteArray> sparse()
{
    std::map<int32_t, QByteArray> texts;
    for (int32_t n = 3; n <= 9000; n += 3)
        texts[n] = article("subject", n % 7 == 0 ? "a needle" : "hay");
    return texts;
}

} // namespace

class ThreadCounts : public SearchTest, public ::testing::WithParamInterface<int>
{
};

// Several threads find the same matches, with the same counts and status,
// as one; each group is opened and closed once.
TEST_P(ThreadCounts, FindTheMatchesAndCountsOfOneThread)
{
    connectAndLoad({{"alt.a", 3000, 1, 9000, sparse()}, {"alt.b", 120, 1, 120, numbered(120)}});
    threads = GetParam();
    Lines matches = run("needle|\\nbody\\r", {0, 1});
    std::sort(matches.begin(), matches.end());
    Lines expected;
    for (int32_t n = 21; n <= 9000; n += 21)
        expected.push_back("alt.a:" + std::to_string(n));
    for (int32_t n = 1; n <= 120; ++n)
        expected.push_back("alt.b:" + std::to_string(n));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(matches, expected);
    EXPECT_EQ(search->processed(), 9120);
    EXPECT_EQ(withoutSeconds(search->finalText()), "DONE! Searched 3120 of 3120 articles, " +
                                                       std::to_string(expected.size()) +
                                                       " match(es)");
    EXPECT_TRUE(openHandles.empty());
    EXPECT_EQ(server.methods().count(QStringLiteral("NewsGrpOpen")), 4); // two totals, two walks
}

INSTANTIATE_TEST_SUITE_P(Search, ThreadCounts, ::testing::Values(1, 2, 3, 16));

class SearchOnThreads : public SearchTest
{
protected:
    // 9000 articles in one group, each a match: four threads read a part
    // of 2250 numbers each.
    void SetUp() override
    {
        SearchTest::SetUp();
        connectAndLoad({{"alt.a", 9000, 1, 9000, numbered(9000)}});
        threads = 4;
    }
    static int32_t partOf(int32_t artNo) { return (artNo - 1) / 2250; }
};

TEST_F(SearchOnThreads, StopEndsEveryThreadAtItsNextStepAndKeepsWhatWasFound)
{
    onYield = [this] { stop = true; };
    run("subject", {0});
    EXPECT_TRUE(search->stopped());
    // Each thread ends at the step after the answer that told it to stop,
    // or at the one it had reached.
    EXPECT_GE(search->processed(), search::ArticleSearch::YieldEvery);
    EXPECT_LE(search->processed(), 4 * 2 * search::ArticleSearch::YieldEvery);
    EXPECT_EQ(int64_t(found.size()), search->processed());
    EXPECT_EQ(search->matches(), search->processed());
    EXPECT_TRUE(withoutSeconds(search->finalText()).starts_with("ABORTED! Searched "));
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(SearchOnThreads, MaxCountEndsTheWalkAtTheLimit)
{
    maxMatches = 130;
    run("subject", {0});
    EXPECT_FALSE(search->stopped());
    EXPECT_TRUE(search->limitReached());
    EXPECT_EQ(found.size(), 130u);
    EXPECT_EQ(search->matches(), 130);
    EXPECT_TRUE(openHandles.empty());
}

// The matches come as found: those of each thread's part in ascending
// order, every match once.
TEST_F(SearchOnThreads, MatchesComeInAscendingOrderWithinEachPart)
{
    run("subject", {0});
    std::vector<int32_t> lastOfPart(4, 0);
    std::set<int32_t> seen;
    for (const search::SearchMatch &match : found) {
        int32_t &last = lastOfPart[size_t(partOf(match.artNo))];
        EXPECT_GT(match.artNo, last);
        last = match.artNo;
        seen.insert(match.artNo);
    }
    EXPECT_EQ(seen.size(), 9000u);
    EXPECT_EQ(found.size(), 9000u);
}
