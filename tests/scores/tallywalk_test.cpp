// The rule tally's walk over a group: the same score tests as TestScore, one
// open group for the reads, a stop, and the handle given back on errors.

#include "scores/tallywalk.h"
#include "tests/support/fakespool.h"

#include <stdexcept>

using platform::Arguments;
using platform::Variant;
using scores::ScoreTally;
using Lines = std::vector<std::string>;

namespace {

// Which rules fire follows from the number alone. A multiple of 3 is a reply and a multiple of 4
// holds spam, so 15 scores 5, 16 scores -20, 12 scores 5 - 20 = -15, and 10 fires nothing and
// scores 0.
QByteArray article(int n)
{
    return "Subject: " + QByteArray(n % 3 == 0 ? "Re: " : "") + "topic " + QByteArray::number(n) +
           "\r\nFrom: a@b\r\n\r\nbody" + QByteArray(n % 4 == 0 ? " spam" : "") + "\r\n";
}

// 600 numbers from 10 with a gap at every 7th: more than one read-ahead.
FakeGroup bigGroup()
{
    // The count starts at 0 and grows with each stored text. Of the 600 numbers 86 are multiples
    // of 7, which leaves 514 articles.
    FakeGroup group{"comp.test", 0, 10, 609, {}};
    for (int n = 10; n <= 609; ++n) {
        if (n % 7 != 0) {
            group.texts[n] = article(n);
            ++group.count;
        }
    }
    return group;
}

class TallyWalkTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        // The empty misc takes index 0, so the tests walk comp.test as group 1.
        connectAndLoad({{"misc", 0, 0, -1, {}}, bigGroup()});
        ASSERT_TRUE(corvane->ListArticles(1));
        // A scoring server: rule 1 for replies, rule 2 for spam, with the
        // running total in each line.
        server.on(QStringLiteral("NewsScoreTest"), [](Arguments &args) {
            // The article text comes in as argument 1. The explanation goes back through argument
            // 2 and the score as the return value.
            const QByteArray text = args.at(1).value.toString();
            int32_t total = 0;
            QByteArrayList lines;
            if (text.contains("Subject: Re: ")) {
                // Added before the line is built, since the line ends in the total so far: article
                // 12 gives "= 5" and then "= -15".
                total += 5;
                lines << "+5 line 1: * Subject +5 ^Re: = " + QByteArray::number(total);
            }
            if (text.contains(" spam")) {
                total -= 20;
                lines << "-20 line 2: * body -20 spam = " + QByteArray::number(total);
            }
            args.at(2).value = lines.join("\r\n");
            return Variant(total);
        });
        // The tests look at calls and at an empty log, so what loading and listing sent must not
        // count.
        server.clearLog();
    }

    std::vector<int32_t> listed() const
    {
        std::vector<int32_t> numbers;
        for (const connection::ArticleItem &item : corvane->Articles)
            numbers.push_back(item.ArtNo);
        std::reverse(numbers.begin(), numbers.end()); // the page's order is not the numbers'
        return numbers;
    }

    static constexpr char kRules[] = "* Subject +5 ^Re:\r\n* body -20 spam\r\n* From +1 nobody";
};

} // namespace

TEST_F(TallyWalkTest, GivesTheTallyOfTestScoreThroughOneHandle)
{
    // The reference result, built with one TestScore call per article.
    scores::ScoreTally expected(kRules);
    for (int32_t artNo : listed()) {
        QByteArray explanation;
        const int32_t score = corvane->TestScore(1, artNo, explanation);
        expected.add(score, explanation);
    }
    // The TestScore loop has left its own calls in both records, which would spoil the counts of
    // opens and series below.
    server.clearLog();
    series.clear();

    scores::ScoreTally tally(kRules);
    std::vector<int64_t> progress;
    EXPECT_TRUE(
        scores::runScoreTally(*corvane, 1, listed(), tally,
                              {.onProgress = [&](const QByteArray &, int64_t done, int64_t total) {
                                  EXPECT_EQ(total, int64_t(corvane->Articles.size()));
                                  progress.push_back(done);
                              }}));

    EXPECT_EQ(tally.articles(), expected.articles());
    EXPECT_EQ(tally.explanationLines(), expected.explanationLines());
    EXPECT_EQ(tally.rules(), expected.rules());
    EXPECT_EQ(tally.unfiredRules(), QList<QByteArray>{"* From +1 nobody"});
    EXPECT_EQ(tally.distribution().lowest, -20);
    EXPECT_EQ(tally.distribution().highest, 5);
    // Progress is told once per article, not once per lot, and ends at the full total.
    ASSERT_EQ(progress.size(), corvane->Articles.size());
    EXPECT_EQ(progress.back(), int64_t(corvane->Articles.size()));

    const Lines log = calls();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &c) { return c.rfind("NewsGrpOpen", 0) == 0; }),
              1);
    EXPECT_EQ(log.back().rfind("NewsGrpClose(&", 0), 0u);
    // 514 articles, read 256 at a time, each lot's score tests sent ahead as
    // a series.
    ASSERT_EQ(series.size(), 6u);
    // Each lot leaves two entries, its read and then its score tests: 256 + 256 + 2 = 514 makes
    // three pairs.
    for (size_t i = 0; i < series.size(); i += 2)
        EXPECT_TRUE(series[i].starts_with("NewsArtStream(")) << series[i];
    EXPECT_EQ(series[1], "NewsScoreTest x256");
    EXPECT_EQ(series[3], "NewsScoreTest x256");
    EXPECT_EQ(series[5], "NewsScoreTest x2");
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(TallyWalkTest, StopsWhenProgressSaysSo)
{
    scores::ScoreTally tally(kRules);
    int64_t done = 0;
    // The stop at 300 falls 44 articles into the second lot. A walk that asked only between lots
    // would go on to 512.
    EXPECT_FALSE(scores::runScoreTally(
        *corvane, 1, listed(), tally,
        {.onProgress = [&done](const QByteArray &, int64_t tallied, int64_t) { done = tallied; },
         .isStopRequested = [&done] { return done >= 300; }}));
    EXPECT_EQ(tally.articles(), 300);
    EXPECT_TRUE(openHandles.empty());
    const Lines log = calls();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &c) { return c.rfind("NewsScoreTest", 0) == 0; }),
              300);
}

TEST_F(TallyWalkTest, ErrorsGiveTheHandleBack)
{
    server.failAt(400, QStringLiteral("Server failure"));
    scores::ScoreTally tally(kRules);
    EXPECT_THROW(scores::runScoreTally(*corvane, 1, listed(), tally, {}),
                 platform::AutomationError);
    // What was counted before the error stays in the caller's tally.
    EXPECT_GT(tally.articles(), 0);
    EXPECT_TRUE(openHandles.empty());
}

TEST_F(TallyWalkTest, NothingListedAsksNothing)
{
    scores::ScoreTally tally;
    EXPECT_TRUE(scores::runScoreTally(*corvane, 0, {}, tally, {}));
    EXPECT_TRUE(server.log().empty());
    // Only groups 0 and 1 are loaded, so 2 is the first index out of range.
    EXPECT_THROW(scores::runScoreTally(*corvane, 2, {1}, tally, {}), std::out_of_range);
}

TEST_F(TallyWalkTest, AGroupThatCannotBeOpenedIsAnError)
{
    // Renamed after the groups were loaded: corvane still asks for comp.test, which the spool no
    // longer has.
    spool[1].name = "renamed";
    scores::ScoreTally tally;
    try {
        scores::runScoreTally(*corvane, 1, listed(), tally, {});
        // Without this the test would pass when nothing is thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Cannot open the newsgroup comp.test");
    }
    EXPECT_EQ(tally.articles(), 0);
}

TEST_F(TallyWalkTest, TheListedTallyReportsWhatItCounted)
{
    // tallyListedArticles is given no tally, so the rules have to come from the server. They must
    // be those of the expected tally for the two reports to agree.
    server.answer(QStringLiteral("NewsScoreListFor"), QByteArray(kRules));
    const std::vector<int32_t> numbers = listed();
    scores::ScoreTally expected(kRules);
    ASSERT_TRUE(scores::runScoreTally(*corvane, 1, numbers, expected, {}));

    scores::TallyOutcome outcome;
    EXPECT_NO_THROW(scores::tallyListedArticles(*corvane, 1, numbers, outcome, {}));
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.tested, int32_t(numbers.size()));
    EXPECT_EQ(outcome.report, scores::tallyLines("comp.test", int32_t(numbers.size()), expected));
}

TEST_F(TallyWalkTest, AnErrorKeepsTheReportOfWhatWasCounted)
{
    server.answer(QStringLiteral("NewsScoreListFor"), QByteArray(kRules));
    const std::vector<int32_t> numbers = listed();
    server.failAt(400, QStringLiteral("Server failure"));
    scores::TallyOutcome outcome;
    // The outcome is filled through the reference, so it can still be read after the throw.
    EXPECT_THROW(scores::tallyListedArticles(*corvane, 1, numbers, outcome, {}),
                 platform::AutomationError);
    EXPECT_FALSE(outcome.complete);
    EXPECT_GT(outcome.tested, 0);
    EXPECT_LT(outcome.tested, int32_t(numbers.size()));
    EXPECT_FALSE(outcome.report.isEmpty());
    EXPECT_TRUE(openHandles.empty());
}
