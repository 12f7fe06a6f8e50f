// The rule tally against corvane-spoold on a demo spool: the same counts as
// the score test article by article, every explanation line named by a rule
// of the score list, and the scores the server wrote into the articles; the
// article list on several threads the same as on one.

#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "scores/articlelist.h"
#include "scores/tallywalk.h"
#include "tests/support/spooldfixture.h"

namespace {

// The server on a demo spool of `articles` articles, and a connection to it.
class DemoOnBus : public spooltest::SpoolBusTest
{
protected:
    void startDemo(const QString &articles)
    {
        startServerWith({QStringLiteral("--base"), m_dir.path() + QStringLiteral("/demo"),
                         QStringLiteral("--demo"), QStringLiteral("--articles"), articles});
        corvane = TCorvane::Create(connection::corvaneFactory());
        ASSERT_TRUE(corvane && corvane->LoadGroups());
    }
    void TearDown() override
    {
        corvane.reset();
        SpoolBusTest::TearDown();
    }

    std::unique_ptr<TCorvane> corvane;
};

class TallyOnBus : public DemoOnBus, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        DemoOnBus::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDemo(QStringLiteral("2000")));
    }
};

} // namespace

TEST_P(TallyOnBus, AgreesWithTestScoreAndTheStoredScores)
{
    int32_t group = -1;
    for (const TGroupInfo &entry : corvane->Groups) {
        if (entry.Name == GetParam())
            group = entry.Index;
    }
    ASSERT_GE(group, 0);
    ASSERT_TRUE(corvane->ListArticles(group));
    std::vector<int32_t> numbers;
    for (const connection::ArticleItem &article : corvane->Articles)
        numbers.push_back(article.ArtNo);
    ASSERT_FALSE(numbers.empty());

    const QByteArray scoreList = corvane->GetScoreList(group);
    scores::ScoreTally tally(scoreList);
    ASSERT_TRUE(scores::runScoreTally(*corvane, group, numbers, tally, {}));

    scores::ScoreTally expected(scoreList);
    scores::ScoreTally stored;
    for (int32_t artNo : numbers) {
        QByteArray explanation;
        expected.add(corvane->TestScore(group, artNo, explanation), explanation);
        const QByteArray header = TCorvane::ExtractHeader(corvane->GetArticle(group, artNo, false));
        stored.add(TCorvane::GetHeaderField(header, "H_SCORE").toInt(), {});
    }
    EXPECT_EQ(tally.articles(), int32_t(numbers.size()));
    EXPECT_EQ(tally.explanationLines(), expected.explanationLines());
    EXPECT_EQ(tally.rules(), expected.rules());
    for (const auto *d : {&expected.distribution(), &stored.distribution()}) {
        EXPECT_EQ(tally.distribution().below, d->below);
        EXPECT_EQ(tally.distribution().zero, d->zero);
        EXPECT_EQ(tally.distribution().above, d->above);
        EXPECT_EQ(tally.distribution().lowest, d->lowest);
        EXPECT_EQ(tally.distribution().highest, d->highest);
    }

    // Each line of the server's explanations names exactly one listed rule.
    int32_t lines = 0;
    for (const scores::LineCount &line : tally.explanationLines())
        lines += line.count;
    int32_t fired = 0;
    for (const scores::LineCount &rule : tally.rules())
        fired += rule.count;
    EXPECT_GT(lines, 0);
    EXPECT_EQ(fired, lines);
}

INSTANTIATE_TEST_SUITE_P(DemoGroups, TallyOnBus,
                         ::testing::Values("comp.lang.c", "de.comp.lang.c", "sci.math"));

namespace {

// A demo spool whose comp.lang.c holds 1,600 articles: two parts of a list on
// several threads.
class ListOnBus : public DemoOnBus
{
protected:
    void SetUp() override
    {
        DemoOnBus::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDemo(QStringLiteral("8000")));
    }

    std::vector<std::pair<int32_t, QByteArray>> list(int32_t group, int threads)
    {
        EXPECT_TRUE(scores::listArticles(*corvane, group, QCollator(QLocale(QLocale::English)), {},
                                         threads));
        std::vector<std::pair<int32_t, QByteArray>> lines;
        for (const connection::ArticleItem &item : corvane->Articles)
            lines.emplace_back(item.ArtNo, item.Line);
        return lines;
    }
};

} // namespace

TEST_F(ListOnBus, SeveralThreadsListTheLinesOfOne)
{
    const int32_t group = connection::findGroup(*corvane, "comp.lang.c");
    ASSERT_GE(group, 0);
    const auto expected = list(group, 1);
    ASSERT_GE(expected.size(), 1500u);
    for (const int threads : {2, 3, 16}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(list(group, threads), expected);
    }
}
