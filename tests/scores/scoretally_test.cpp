// The article order of the Scores page and the counting of score tests.

#include "scores/articlelist.h"
#include "scores/scoretally.h"
#include "text/zbStr.h"

#include <gtest/gtest.h>

#include <QLocale>

using scores::LineCount;
using scores::ScoreTally;

namespace {

std::vector<QByteArray> linesOf(const std::vector<connection::ArticleItem> &articles)
{
    std::vector<QByteArray> lines;
    lines.reserve(articles.size());
    for (const connection::ArticleItem &item : articles)
        lines.push_back(item.Line);
    return lines;
}

struct SortCase
{
    const char *locale;
    std::vector<QByteArray> input;
    std::vector<QByteArray> sorted;
};

class SortArticlesTest : public ::testing::TestWithParam<SortCase>
{
};

} // namespace

TEST_P(SortArticlesTest, AscendingByCollationWithoutCase)
{
    const SortCase &c = GetParam();
    std::vector<connection::ArticleItem> articles;
    for (size_t i = 0; i < c.input.size(); ++i)
        articles.push_back({c.input[i], int32_t(100 + i)});
    QCollator collator{QLocale(QString::fromLatin1(c.locale))};
    collator.setCaseSensitivity(Qt::CaseSensitive); // the sort ignores case anyway

    scores::sortArticles(articles, collator);

    EXPECT_EQ(linesOf(articles), c.sorted);
    // Every line keeps its own number.
    for (const connection::ArticleItem &item : articles) {
        const auto at = std::find(c.input.begin(), c.input.end(), item.Line);
        EXPECT_EQ(item.ArtNo, 100 + (at - c.input.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortArticlesTest,
    ::testing::Values(
        SortCase{"en_US", {}, {}},
        SortCase{"en_US",
                 {"b (FROM: x)", "C (FROM: x)", "a (FROM: x)"},
                 {"a (FROM: x)", "b (FROM: x)", "C (FROM: x)"}},
        // Letter case does not decide before the letters do.
        SortCase{
            "en_US", {"Zebra", "apple", "Mango", "banana"}, {"apple", "banana", "Mango", "Zebra"}},
        // The C locale compares code points, and still ignores case.
        SortCase{"C",
                 {"b", "Zebra", "apple", "Mango", "Banana2"},
                 {"apple", "b", "Banana2", "Mango", "Zebra"}},
        // Umlauts sort with their base letter in German, after z in Swedish;
        // the UTF-8 lines are compared as text, not as bytes.
        SortCase{"de_DE", {"Zug", "\xc3\x84pfel", "Birne"}, {"\xc3\x84pfel", "Birne", "Zug"}},
        SortCase{"sv_SE", {"\xc3\xa4ng", "zon", "ara"}, {"ara", "zon", "\xc3\xa4ng"}},
        // A line that is not UTF-8 is read one byte per character (Latin-1).
        SortCase{"de_DE", {"Zug", "\xc4pfel", "Birne"}, {"\xc4pfel", "Birne", "Zug"}}));

namespace {

struct TallyCase
{
    const char *name;
    QByteArray scoreList;
    std::vector<std::pair<int32_t, QByteArray>> tests;
    std::vector<scores::LineCount> lines;
    std::vector<scores::LineCount> rules;
    QList<QByteArray> unfired;
};

class ScoreTallyTest : public ::testing::TestWithParam<TallyCase>
{
};

} // namespace

TEST_P(ScoreTallyTest, CountsLinesAndRules)
{
    const TallyCase &c = GetParam();
    scores::ScoreTally tally(c.scoreList);
    for (const auto &[score, explanation] : c.tests)
        tally.add(score, explanation);
    EXPECT_EQ(tally.articles(), int32_t(c.tests.size()));
    EXPECT_EQ(tally.explanationLines(), c.lines);
    EXPECT_EQ(tally.rules(), c.rules);
    EXPECT_EQ(tally.unfiredRules(), c.unfired);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreTallyTest,
    ::testing::Values(
        TallyCase{"nothing", "", {}, {}, {}, {}},
        TallyCase{"noRuleFires",
                  "* Subject +5 ^Re:\r\n\r\n  * body -3 spam  \r\n",
                  {{0, ""}, {0, ""}},
                  {},
                  {{"* Subject +5 ^Re:", 0}, {"* body -3 spam", 0}},
                  {"* Subject +5 ^Re:", "* body -3 spam"}},
        // Lines are counted as the server words them, whatever their line
        // breaks; a rule counts every line that names it.
        TallyCase{"linesAndRules",
                  "a Subject +5 x\nb From -2 y\rc body +1 z",
                  {{5, "+5 line 1: a Subject +5 x = 5"},
                   {3, "+5 line 1: a Subject +5 x = 5\r\n-2 line 2: b From -2 y = 3\r\n"},
                   {-2, "-2 line 2: b From -2 y = -2\n\n"},
                   {5, "+5 line 1: a Subject +5 x = 5"}},
                  {{"+5 line 1: a Subject +5 x", 3}, {"-2 line 2: b From -2 y", 2}},
                  {{"a Subject +5 x", 3}, {"b From -2 y", 2}, {"c body +1 z", 0}},
                  {"c body +1 z"}},
        // A rule whose text is part of a longer rule's text is not counted for
        // the longer rule's lines.
        TallyCase{"longestRuleWins",
                  "* Subject +5 Re\r\n* Subject +5 Re: again",
                  {{5, "+5 line 2: * Subject +5 Re: again = 5"}},
                  {{"+5 line 2: * Subject +5 Re: again", 1}},
                  {{"* Subject +5 Re", 0}, {"* Subject +5 Re: again", 1}},
                  {"* Subject +5 Re"}},
        // A rule is one line whatever the running total after it; only a
        // number after the last " = " is a running total.
        TallyCase{"runningTotalsDropped",
                  "* Subject +5 x\n* Subject +1 a = 5\n* body -20 y",
                  {{25, "+5  line 1: * Subject +5 x  = 5\r\n"
                        "+1  line 2: * Subject +1 a = 5  = 6\r\n"
                        "-20  line 3: * body -20 y  = -14"},
                   {5, "+5  line 1: * Subject +5 x  = 25"},
                   {-15, "-20  line 3: * body -20 y  = -15"},
                   {1, "+1  line 2: * Subject +1 a = 5  = +1"}},
                  {{"+5  line 1: * Subject +5 x", 2},
                   {"+1  line 2: * Subject +1 a = 5", 2},
                   {"-20  line 3: * body -20 y", 2}},
                  {{"* Subject +5 x", 2}, {"* Subject +1 a = 5", 2}, {"* body -20 y", 2}},
                  {}},
        TallyCase{"notARunningTotal",
                  "",
                  {{1, "matched: a = b"}, {1, "matched: a = b "}, {1, "x = 5y"}},
                  {{"matched: a = b", 2}, {"x = 5y", 1}},
                  {},
                  {}},
        // Lines that name no rule of the list (another server's wording, or a
        // rule list that changed meanwhile) are still counted.
        TallyCase{"foreignLines",
                  "rule one",
                  {{7, "matched: something else"}},
                  {{"matched: something else", 1}},
                  {{"rule one", 0}},
                  {"rule one"}}),
    [](const ::testing::TestParamInfo<TallyCase> &paramInfo) { return paramInfo.param.name; });

namespace {

struct DistributionCase
{
    std::vector<int32_t> scores;
    int32_t below, zero, above;
    std::optional<int32_t> lowest, highest;
};

class DistributionTest : public ::testing::TestWithParam<DistributionCase>
{
};

} // namespace

TEST_P(DistributionTest, CountsSignsAndExtremes)
{
    const DistributionCase &c = GetParam();
    scores::ScoreTally tally;
    for (int32_t score : c.scores)
        tally.add(score, {});
    const scores::ScoreDistribution &d = tally.distribution();
    EXPECT_EQ(d.below, c.below);
    EXPECT_EQ(d.zero, c.zero);
    EXPECT_EQ(d.above, c.above);
    EXPECT_EQ(d.lowest, c.lowest);
    EXPECT_EQ(d.highest, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DistributionTest,
    ::testing::Values(DistributionCase{{}, 0, 0, 0, std::nullopt, std::nullopt},
                      DistributionCase{{0}, 0, 1, 0, 0, 0},
                      DistributionCase{{-5, 0, 12, 3, -1}, 2, 1, 2, -5, 12},
                      DistributionCase{{INT32_MIN, INT32_MAX}, 1, 0, 1, INT32_MIN, INT32_MAX},
                      DistributionCase{{7, 7}, 0, 0, 2, 7, 7}));

TEST(TallyLines, ShowsEveryPartAndAStop)
{
    const text::ScopedRegionalSettings regional(text::RegionalSettings{',', '.'});
    scores::ScoreTally tally("r1\r\nr2");
    for (int i = 0; i < 1200; ++i)
        tally.add(5, "+5 r1 = 5");
    tally.add(-3, {});
    const QList<QByteArray> expected = {
        "Rule tally of comp.test: 1,201 articles (stopped; 2,000 listed)",
        "",
        "Scores:",
        "        1  below 0",
        "        0  0",
        "    1,200  above 0",
        "  lowest -3, highest 5",
        "",
        "Explanation lines (times given):",
        "    1,200  +5  r1",
        "",
        "Rules of the score list (times fired):",
        "    1,200  r1",
        "        0  r2",
        "",
        "Rules that fired for no article:",
        "  r2",
    };
    EXPECT_EQ(scores::tallyLines("comp.test", 2000, tally), expected);

    const QList<QByteArray> empty = scores::tallyLines("g", 0, scores::ScoreTally());
    EXPECT_EQ(scores::tallyCsv(scores::ScoreTally()),
              (QList<QByteArray>{"Section;Count;Text", "\"score\";0;\"below 0\"",
                                 "\"score\";0;\"0\"", "\"score\";0;\"above 0\""}));
    EXPECT_EQ(empty.front(), "Rule tally of g: 0 articles");
    EXPECT_EQ(empty.count("  (none)"), 3);
}

// The values of the explanation lines line up, so the rule texts start in one
// column; the CSV gives each row its section, count and text as counted.
TEST(TallyLines, AlignsTheValuesAndGivesCsvRows)
{
    scores::ScoreTally tally("* Subject +5 x\r\n* body -120 \"y;z\"");
    tally.add(-115, "+5  line 1: * Subject +5 x  = 5\r\n-120  line 2: * body -120 \"y;z\"  = -115");
    tally.add(5, "+5  line 1: * Subject +5 x  = 5");
    tally.add(0, "other wording");
    const QList<QByteArray> report = scores::tallyLines("g", 3, tally);
    const qsizetype at = report.indexOf("Explanation lines (times given):");
    ASSERT_GE(at, 0);
    EXPECT_EQ(report.mid(at + 1, 3),
              (QList<QByteArray>{"        2    +5  line 1: * Subject +5 x",
                                 "        1  -120  line 2: * body -120 \"y;z\"",
                                 "        1  other wording"}));
    EXPECT_EQ(scores::tallyCsv(tally),
              (QList<QByteArray>{
                  "Section;Count;Text", "\"score\";1;\"below 0\"", "\"score\";1;\"0\"",
                  "\"score\";1;\"above 0\"", "\"explanation\";2;\"+5  line 1: * Subject +5 x\"",
                  "\"explanation\";1;\"-120  line 2: * body -120 \"\"y;z\"\"\"",
                  "\"explanation\";1;\"other wording\"", "\"rule\";2;\"* Subject +5 x\"",
                  "\"rule\";1;\"* body -120 \"\"y;z\"\"\""}));
}
