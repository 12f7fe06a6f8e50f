// Group statistics: ReadGroupStats and ReadAllStats of TCorvane.

#include "tests/support/fakespool.h"

#include <limits>

using platform::Arguments;
using platform::Variant;
using Lines = std::vector<std::string>;

namespace {

// The highest article number an int32_t can hold, for a range that ends exactly there.
constexpr int32_t kTop = std::numeric_limits<int32_t>::max();

// Article texts from `first` on with the given lengths; -1 leaves a number empty.
std::map<int32_t, QByteArray> textsOfLengths(int32_t first, std::vector<int> lengths)
{
    // With first = 4 and the lengths 1, 2, -1, 3 the articles are 4, 5 and 7, and number 6 has
    // none. A length of 0 would still make an article, just an empty one.
    std::map<int32_t, QByteArray> texts;
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] >= 0)
            texts[first + int32_t(i)] = QByteArray(lengths[i], 'x');
    }
    return texts;
}

// Counts the article numbers that were asked for. It works for streamed reads too, as the fake
// server logs them like single calls.
int textCalls(const platform::ScriptedDispatch &server)
{
    return int(server.methods().count(QStringLiteral("NewsArtText")));
}

struct Fields
{
    // The order matters, since the expectations are written as bare lists: count, lowest and
    // highest number, byte sum, then shortest, longest and average length.
    int32_t count, min, max;
    int64_t bytes;
    int32_t bytesMin, bytesMax, bytesAvg;
};

Fields fieldsOf(const TGroupInfo &g)
{
    return {g.ArticleCount, g.ArtNoMin, g.ArtNoMax, g.Bytes, g.BytesMin, g.BytesMax, g.BytesAvg};
}

// Compares one field at a time so that a failure names the figure that is wrong.
void expectFields(const TGroupInfo &g, const Fields &f)
{
    const Fields got = fieldsOf(g);
    EXPECT_EQ(got.count, f.count);
    EXPECT_EQ(got.min, f.min);
    EXPECT_EQ(got.max, f.max);
    EXPECT_EQ(got.bytes, f.bytes);
    EXPECT_EQ(got.bytesMin, f.bytesMin);
    EXPECT_EQ(got.bytesMax, f.bytesMax);
    EXPECT_EQ(got.bytesAvg, f.bytesAvg);
}

// Gives the fields a value that no read here produces, so that afterwards an untouched field can
// be told from one that was written.
void setFields(TGroupInfo &g, int32_t v)
{
    g.ArticleCount = g.ArtNoMin = g.ArtNoMax = g.BytesMin = g.BytesMax = g.BytesAvg = v;
    g.Bytes = v;
}

} // namespace

// The articles do have lengths, 1, 2 and 3, yet the byte figures must stay 0: a quick read asks
// for count and range and fetches no text.
TEST_F(CorvaneTest, QuickReadMakesExactlyFiveCalls)
{
    connectAndLoad({{"misc", 3, 4, 6, textsOfLengths(4, {1, 2, 3})}});
    ASSERT_TRUE(corvane->ReadGroupStats(0, false));
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'misc')", "NewsArtCount(&101)", "NewsArtNoMin(&101)",
                              "NewsArtNoMax(&101)", "NewsGrpClose(&101)"}));
    expectFields(corvane->Groups[0], {3, 4, 6, 0, 0, 0, 0});
}

// The server streams the sizes of the range, or the texts when it streams
// no sizes, or, when it offers no stream, is called for each number; the
// calls it sees are the same every way.
enum class Reading
{
    // The order is used as an index into the lists of expected series and of test names below, so
    // the three have to change together.
    Sizes,
    Texts,
    Calls
};

class DetailedRead : public CorvaneTest, public ::testing::WithParamInterface<Reading>
{
};

TEST_P(DetailedRead, FetchesEveryNumberByValue)
{
    const bool streamed = GetParam() != Reading::Calls;
    // The two switches give the three ways: both on for sizes, just the first on for whole texts,
    // both off for single calls.
    server.offerStreams(streamed);
    server.offerPartStreams(GetParam() == Reading::Sizes);
    connectAndLoad({{"misc", 3, 4, 7, textsOfLengths(4, {1, 2, -1, 3})}});
    ASSERT_TRUE(corvane->ReadGroupStats(0, true));
    EXPECT_EQ(calls(),
              (Lines{"NewsGrpOpen(&'misc')", "NewsArtCount(&101)", "NewsArtNoMin(&101)",
                     "NewsArtNoMax(&101)", "NewsArtText(&101, 4)", "NewsArtText(&101, 5)",
                     "NewsArtText(&101, 6)", "NewsArtText(&101, 7)", "NewsGrpClose(&101)"}));
    // One stream, or one series of calls that the transport may pipeline.
    const char *walk[] = {"NewsArtStreamPart(101, 4, 7, 2)", "NewsArtStream(101, 4, 7)",
                          "NewsArtText x4"};
    // The last argument of the part stream tells what is wanted: 2 here for sizes, where a listing
    // of headers sends 1.
    EXPECT_EQ(series, (Lines{walk[int(GetParam())]}));
    // The stream says that 6 holds no article; a call gives an empty text
    // for it, which is the shortest one then.
    expectFields(corvane->Groups[0], {3, 4, 7, 6, streamed ? 1 : 0, 3, 2});
    EXPECT_TRUE(openHandles.empty());
}

std::string readingName(const ::testing::TestParamInfo<Reading> &paramInfo)
{
    const char *names[] = {"SizesStreamed", "TextsStreamed", "CallByCall"};
    return names[int(paramInfo.param)];
}

INSTANTIATE_TEST_SUITE_P(Corvane, DetailedRead,
                         ::testing::Values(Reading::Sizes, Reading::Texts, Reading::Calls),
                         readingName);

struct DetailCase
{
    const char *name;
    // Given apart from the lengths so that the server's count can disagree with the articles that
    // are really there.
    int32_t count, min, max;
    std::vector<int> lengths; // from min on; -1 = no article
    // Numbers asked for, including those without an article: lengths 4, -1, 6 make three fetches
    // for two articles.
    int fetched;
    Fields expected;
};

class DetailedFigures : public CorvaneTest, public ::testing::WithParamInterface<DetailCase>
{
};

TEST_P(DetailedFigures, OfOneGroup)
{
    const DetailCase &c = GetParam();
    connectAndLoad({{"misc", c.count, c.min, c.max, textsOfLengths(c.min, c.lengths)}});
    ASSERT_TRUE(corvane->ReadGroupStats(0, true));
    EXPECT_EQ(textCalls(server), c.fetched);
    expectFields(corvane->Groups[0], c.expected);
}

// The average is the byte sum divided by the server's count, and a half goes to the even
// neighbour: 5 / 2 = 2.5 gives 2, 7 / 2 = 3.5 gives 4. With count 3 but two texts of 5 bytes it is
// 10 / 3, so 3. A count of 0 or less is stored as it came, and neither the fetch nor the division
// takes place. In the last case the walk must end at the highest int32_t without stepping past it.
INSTANTIATE_TEST_SUITE_P(
    Corvane, DetailedFigures,
    ::testing::Values(
        DetailCase{"FiveBytesOverTwoRoundsDown", 2, 1, 2, {2, 3}, 2, {2, 1, 2, 5, 2, 3, 2}},
        DetailCase{"SevenBytesOverTwoRoundsUp", 2, 1, 2, {3, 4}, 2, {2, 1, 2, 7, 3, 4, 4}},
        DetailCase{
            "NumberWithoutArticleIsNoMinimum", 2, 1, 3, {4, -1, 6}, 3, {2, 1, 3, 10, 4, 6, 5}},
        DetailCase{"FirstNumberWithoutArticle", 2, 1, 3, {-1, 7, 5}, 3, {2, 1, 3, 12, 5, 7, 6}},
        DetailCase{"ServerCountIsTheDivisor", 3, 1, 2, {5, 5}, 2, {3, 1, 2, 10, 5, 5, 3}},
        DetailCase{"FallingLengths", 3, 7, 9, {9, 5, 1}, 3, {3, 7, 9, 15, 1, 9, 5}},
        DetailCase{"CountZeroFetchesNothing", 0, 1, 3, {1, 2, 3}, 0, {0, 1, 3, 0, 0, 0, 0}},
        DetailCase{"NegativeCountFetchesNothing", -1, 1, 2, {1, 2}, 0, {-1, 1, 2, 0, 0, 0, 0}},
        DetailCase{"RangeBelowItsStart", 2, 5, 4, {}, 0, {2, 5, 4, 0, 0, 0, 0}},
        DetailCase{
            "RangeAtTopOfIntegers", 2, kTop - 1, kTop, {3, 4}, 2, {2, kTop - 1, kTop, 7, 3, 4, 4}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CorvaneTest, ReadGroupStatsRefusesIndexOutsideTheTable)
{
    connectAndLoad({{"misc", 1, 1, 1, {}}});
    // -1 and 1 are the nearest indexes outside a table of one entry. The answer is false, where
    // GetScoreList throws for a bad index.
    for (int32_t index : {-1, 1}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(corvane->ReadGroupStats(index, true));
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(CorvaneTest, ReadGroupStatsLeavesGroupThatCannotBeOpened)
{
    connectAndLoad({{"misc", 1, 1, 1, {}}});
    // A negative handle means that the group was not opened, so there must be neither a further
    // call nor a close for it.
    server.answer(QStringLiteral("NewsGrpOpen"), int32_t(-1));
    setFields(corvane->Groups[0], 99);
    EXPECT_FALSE(corvane->ReadGroupStats(0, true));
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'misc')"}));
    // Nothing was learned about the group, so the figures from before are kept instead of being
    // cleared.
    expectFields(corvane->Groups[0], {99, 99, 99, 99, 99, 99, 99});
}

// A call that fails inside ReadGroupStats: the calls are open, count, min, max,
// the texts of numbers 1 to 3 (lengths 10, 20, 30) and close.
struct FailureCase
{
    const char *name;
    int failingCall;
    bool gone; // the server answers nothing from there on
    Fields expected;
    // False when the close itself cannot succeed, so the fake server still counts the handle as
    // open.
    bool handleReturned;
};

class ReadGroupStatsFailure : public CorvaneTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ReadGroupStatsFailure, KeepsWhatWasWritten)
{
    const FailureCase &c = GetParam();
    connectAndLoad({{"misc", 3, 1, 3, textsOfLengths(1, {10, 20, 30})}});
    // 99 marks what the read had not written yet when it failed.
    setFields(corvane->Groups[0], 99);
    if (c.gone)
        server.goneFrom(c.failingCall);
    else
        server.failAt(c.failingCall, QStringLiteral("Method failed"));

    EXPECT_FALSE(corvane->ReadGroupStats(0, true));

    expectFields(corvane->Groups[0], c.expected);
    EXPECT_EQ(openHandles.empty(), c.handleReturned);
    // A handle is closed at most once.
    EXPECT_LE(server.methods().count(QStringLiteral("NewsGrpClose")), 1);
}

// The cases show the order of writing. Count, min and max are stored one by one as they arrive, so
// a failing max leaves 3, 1, 99. The byte fields stay at 99 until the walk, then grow with each
// text: after 10 and 20 bytes the sum is 30, the shortest 10, the longest 20. The average follows
// after the last text, 60 / 3 = 20, which is why it is still 99 in a broken walk. If just the
// close fails, the figures are complete but the result is false.
INSTANTIATE_TEST_SUITE_P(
    Corvane, ReadGroupStatsFailure,
    ::testing::Values(FailureCase{"Count", 1, false, {99, 99, 99, 99, 99, 99, 99}, true},
                      FailureCase{"Max", 3, false, {3, 1, 99, 99, 99, 99, 99}, true},
                      FailureCase{"SecondText", 5, false, {3, 1, 3, 10, 10, 10, 99}, true},
                      FailureCase{"ThirdText", 6, false, {3, 1, 3, 30, 10, 20, 99}, true},
                      FailureCase{"Close", 7, false, {3, 1, 3, 60, 10, 30, 20}, false},
                      FailureCase{"ServerGoneMidWalk", 5, true, {3, 1, 3, 10, 10, 10, 99}, false}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Groups c and e share the lowest count and b and d the highest; the first of each pair has to be
// named, so a later equal value must not replace an earlier one.
TEST_F(CorvaneTest, QuickRunFoldsCountsAndNamesLowestIndexOnTies)
{
    connectAndLoad({{"a", 2, 1, 2, {}},
                    {"b", 6, 1, 6, {}},
                    {"c", 0, 1, 0, {}},
                    {"d", 6, 1, 6, {}},
                    {"e", 0, 1, 0, {}},
                    {"f", 2, 1, 2, {}}});
    ASSERT_TRUE(corvane->ReadAllStats(false));

    // Five calls for each of the six groups: open, count, min, max and close, with no texts.
    EXPECT_EQ(server.log().size(), 6u * 5u);
    EXPECT_EQ(corvane->ArticlesTotal, 16);
    EXPECT_EQ(corvane->ArticlesMin, 0);
    EXPECT_EQ(corvane->ArticlesMinGroup, 2);
    EXPECT_EQ(corvane->ArticlesMax, 6);
    EXPECT_EQ(corvane->ArticlesMaxGroup, 1);
    EXPECT_EQ(corvane->ArticlesAvg, 3); // 16 / 6 = 2.67
    // 2 of 16 articles are 12.5 percent and 6 of 16 are 37.5. These values are exact in binary, so
    // they can be compared without a tolerance.
    const long double shares[] = {12.5L, 37.5L, 0, 37.5L, 0, 12.5L};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(corvane->Groups[i].ArticlesPercent, shares[i]) << i;
        EXPECT_EQ(corvane->Groups[i].BytesPercent, 0) << i;
    }
    EXPECT_EQ(corvane->BytesTotal, 0);
    EXPECT_EQ(corvane->BytesAvg, 0);
}

TEST_F(CorvaneTest, DetailedRunAveragesBytesPerGroup)
{
    connectAndLoad({{"a", 1, 1, 1, textsOfLengths(1, {750})},
                    {"b", 1, 1, 1, textsOfLengths(1, {750})},
                    {"c", 2, 1, 2, textsOfLengths(1, {700, 800})}});
    ASSERT_TRUE(corvane->ReadAllStats(true));

    EXPECT_EQ(corvane->BytesTotal, 3000);
    // Divided by the three groups, not by the four articles, which would give 750.
    EXPECT_EQ(corvane->BytesAvg, 1000);
    EXPECT_EQ(corvane->BytesMin, 750);
    EXPECT_EQ(corvane->BytesMinGroup, 0);
    EXPECT_EQ(corvane->BytesMax, 1500);
    EXPECT_EQ(corvane->BytesMaxGroup, 2);
    EXPECT_EQ(corvane->ArticlesAvg, 1); // 4 / 3
    // The same list serves both shares: 1 of 4 articles and 750 of 3000 bytes are both 25 percent,
    // and group c has half of each.
    const long double shares[] = {25, 25, 50};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(corvane->Groups[i].ArticlesPercent, shares[i]) << i;
        EXPECT_EQ(corvane->Groups[i].BytesPercent, shares[i]) << i;
    }
    expectFields(corvane->Groups[2], {2, 1, 2, 1500, 700, 800, 750});
}

TEST_F(CorvaneTest, GroupThatCannotBeOpenedCountsWithZeros)
{
    connectAndLoad({{"a", 4, 1, 4, {}}, {"gone", 2, 1, 2, {}}, {"c", 4, 1, 4, {}}});
    spool[1].name = "renamed"; // the server no longer knows the loaded name
    // The result is false because one group failed, but the run goes on: the count of group c is
    // in the total of 8.
    EXPECT_FALSE(corvane->ReadAllStats(false));
    EXPECT_EQ(corvane->ArticlesTotal, 8);
    // The group that could not be opened takes part with a count of 0. It becomes the minimum, and
    // it also counts in the divisor of the average.
    EXPECT_EQ(corvane->ArticlesMin, 0);
    EXPECT_EQ(corvane->ArticlesMinGroup, 1);
    EXPECT_EQ(corvane->ArticlesAvg, 3); // 8 / 3 = 2.67
    EXPECT_EQ(corvane->Groups[2].ArticlesPercent, 50);
}

TEST_F(CorvaneTest, EmptyTableRunsNothing)
{
    connectAndLoad({});
    // A mark that must survive: with no groups the run reports success before it clears or
    // computes any statistics.
    corvane->ArticlesAvg = 9;
    EXPECT_TRUE(corvane->ReadAllStats(true));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(corvane->ArticlesAvg, 9);
}

TEST_F(CorvaneTest, ZeroTotalsGiveZeroShares)
{
    connectAndLoad({{"a", 0, 1, 0, {}}, {"b", 2, 1, 2, {}}});
    ASSERT_TRUE(corvane->ReadAllStats(true)); // articles counted, every text empty
    // With a total of 0 the share is set to 0 instead of being divided, which would give no usable
    // number.
    EXPECT_EQ(corvane->BytesTotal, 0);
    EXPECT_EQ(corvane->Groups[1].ArticlesPercent, 100);
    EXPECT_EQ(corvane->Groups[1].BytesPercent, 0);

    // Serves a new spool over the same connection, so the table has to be loaded again before the
    // run. Now the article total is 0 as well, and both shares meet the zero divisor.
    serve({{"a", 0, 1, 0, {}}, {"b", 0, 1, 0, {}}});
    ASSERT_TRUE(corvane->LoadGroups());
    ASSERT_TRUE(corvane->ReadAllStats(true));
    for (const TGroupInfo &g : corvane->Groups) {
        EXPECT_EQ(g.ArticlesPercent, 0);
        EXPECT_EQ(g.BytesPercent, 0);
    }
}

TEST_F(CorvaneTest, ProgressReportsEachGroupAndCanStopTheRun)
{
    connectAndLoad({{"a", 1, 1, 1, {}}, {"b", 3, 1, 3, {}}, {"c", 2, 1, 2, {}}});
    std::vector<std::tuple<QByteArray, int32_t, int32_t>> reports;
    corvane->OnProgress = [&](const QByteArray &text, int32_t total, int32_t current) {
        reports.emplace_back(text, total, current);
        // Asks to stop at the second report; a listing ignores this answer, but a statistics run
        // obeys it.
        return current < 2;
    };
    EXPECT_FALSE(corvane->ReadAllStats(false));

    // The total is the number of groups, and the current value counts from 1.
    EXPECT_EQ(reports,
              (std::vector<std::tuple<QByteArray, int32_t, int32_t>>{{"a", 3, 1}, {"b", 3, 2}}));
    // The report comes after a group has been read: b was fetched in full and its 3 articles are
    // in the total of 4, while c was never opened.
    EXPECT_EQ(server.log().size(), 2u * 5u);
    EXPECT_EQ(corvane->ArticlesTotal, 4);
    EXPECT_EQ(corvane->ArticlesMaxGroup, 1);
    // Stopped before the averages and shares.
    EXPECT_EQ(corvane->ArticlesAvg, 0);
    EXPECT_EQ(corvane->Groups[0].ArticlesPercent, 0);
}

TEST_F(CorvaneTest, ByteSumsBeyondTwoGigabytes)
{
    // 33 texts of 64 MiB share one buffer: more than 2^31 bytes in one group.
    const QByteArray big(64 << 20, 'x');
    // The map entries copy the QByteArray, whose data is shared until it is written to, so the 33
    // texts need the memory of one.
    std::map<int32_t, QByteArray> texts;
    for (int32_t n = 1; n <= 33; ++n)
        texts[n] = big;
    connectAndLoad({{"big", 33, 1, 33, texts}, {"small", 1, 1, 1, textsOfLengths(1, {1})}});
    ASSERT_TRUE(corvane->ReadAllStats(true));

    // The cast comes before the multiplication, since 33 * 67,108,864 = 2,214,592,512 does not fit
    // into a 32-bit int.
    const int64_t bigBytes = 33 * int64_t(64 << 20);
    ASSERT_GT(bigBytes, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(corvane->Groups[0].Bytes, bigBytes);
    EXPECT_EQ(corvane->Groups[0].BytesAvg, 64 << 20);
    // The one byte of the small group must not get lost next to the large sum. It also makes the
    // total odd, which sets up the half in the average below.
    EXPECT_EQ(corvane->BytesTotal, bigBytes + 1);
    EXPECT_EQ(corvane->BytesMax, bigBytes);
    EXPECT_EQ(corvane->BytesMin, 1);
    EXPECT_EQ(corvane->BytesMinGroup, 1);
    EXPECT_EQ(corvane->BytesAvg, bigBytes / 2); // 1,107,296,256.5: the half goes to even
}
