// TCorvane against the real substitute server on a private session bus: a demo
// spool in a temporary base directory, every figure checked against the files.

#include "connection/corvaneobject.h"
#include "connection/zbCorvane.h"
#include "inetdate/inetdate.h"
#include "platform/dbusdispatch.h"
#include "spoold/rules/scorerules.h"
#include "tests/support/buswait.h"
#include "tests/support/testfiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

// A newsgroup as it lies on disk: groups/<name>/<number>.
struct DiskGroup
{
    QByteArray name;
    // Keyed by article number and therefore sorted, so the two ends are the lowest and highest
    // number.
    std::map<int32_t, QByteArray> texts;

    // An empty group gives 1 here and 0 from max(). A loop from min() to max() then does not run,
    // and the statistics test expects the same pair from the server.
    int32_t min() const { return texts.empty() ? 1 : texts.begin()->first; }
    int32_t max() const { return texts.empty() ? 0 : texts.rbegin()->first; }
    // A gap and an empty file both give an empty array; texts.count() tells them apart.
    QByteArray text(int32_t n) const
    {
        const auto found = texts.find(n);
        return found == texts.end() ? QByteArray() : found->second;
    }
};

// Reads the expected figures straight from the files, without going through the server or
// TCorvane.
std::vector<DiskGroup> readSpool(const QString &base)
{
    const QDir groupsDir(base + QStringLiteral("/groups"));
    std::vector<DiskGroup> groups;
    for (const QString &name : groupsDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("news.out"))
            continue; // the outgoing queue, no newsgroup
        DiskGroup group{name.toLocal8Bit(), {}};
        const QDir dir(groupsDir.filePath(name));
        for (const QString &file : dir.entryList(QDir::Files)) {
            bool number = false;
            // toInt fails unless the whole name is a number, so other files in the directory are
            // passed over.
            const int32_t n = file.toInt(&number);
            if (number)
                group.texts[n] = readFile(dir.filePath(file));
        }
        groups.push_back(std::move(group));
    }
    // The tests pair disk[i] with corvane->Groups[i], so the names must be in byte order, whatever
    // order entryList gives.
    std::sort(groups.begin(), groups.end(),
              [](const DiskGroup &a, const DiskGroup &b) { return a.name < b.name; });
    return groups;
}

} // namespace

// One server process and one spool serve the whole suite, while each test gets its own TCorvane
// and a new reading of the files. An article posted by one test stays there for the tests after
// it, so expected counts must come from disk and not from fixed numbers.
class CorvaneOnBus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        base = new QTemporaryDir;
        ASSERT_TRUE(base->isValid());
        spoold = new QProcess;
        spoold->setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_TRUE(startDemoServer(*spoold, QStringLiteral(CORVANE_SPOOLD), basePath(), 600))
            << "the server did not appear";
    }

    static void TearDownTestSuite()
    {
        spoold->terminate();
        // The server is waited for before base is deleted, because QTemporaryDir removes the
        // directory that the server works in.
        spoold->waitForFinished();
        delete spoold;
        delete base;
    }

    static QString basePath() { return base->path() + QStringLiteral("/spool"); }

    void SetUp() override
    {
        corvane = TCorvane::Create(connection::corvaneFactory());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use corvane
        // without a null check.
        ASSERT_TRUE(corvane);
        ASSERT_TRUE(corvane->LoadGroups());
        disk = readSpool(basePath());
    }

    // The score rules as the server's rule file on disk states them.
    spoold::rules::RuleSet rulesOnDisk() const
    {
        QStringList errors;
        // The expected verdicts come from the spoold rule code itself, so the score test compares
        // what arrives over the bus and does not judge the rules' meaning.
        return spoold::rules::RuleSet::parse(
            readFile(basePath() + QLatin1Char('/') +
                     QString::fromLatin1(spoold::rules::ScoreRules::relativePath())),
            &errors);
    }

    // Pointers, so that the directory and the process come and go with the suite and not with the
    // program's static objects.
    static QTemporaryDir *base;
    static QProcess *spoold;
    std::unique_ptr<TCorvane> corvane;
    std::vector<DiskGroup> disk;
};

QTemporaryDir *CorvaneOnBus::base = nullptr;
QProcess *CorvaneOnBus::spoold = nullptr;

TEST_F(CorvaneOnBus, ConnectsAndLoadsTheGroupsOnDisk)
{
    EXPECT_TRUE(corvane->ServerPath.endsWith('/'));
    // The canonical form drops the trailing slash and resolves symbolic links, so two spellings of
    // one directory compare equal.
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(corvane->ServerPath)).canonicalFilePath(),
              QFileInfo(basePath()).canonicalFilePath());
    EXPECT_FALSE(corvane->ServerVersion.isEmpty());
    // The loop below indexes both lists by the same i, so a difference in size has to end the test
    // here.
    ASSERT_EQ(corvane->Groups.size(), disk.size());
    EXPECT_EQ(corvane->GroupCount, int32_t(disk.size()));
    for (size_t i = 0; i < disk.size(); ++i)
        EXPECT_EQ(corvane->Groups[i].Name, disk[i].name);
}

// A hung server: the idle query gives up after its short timeout as a server
// that does not answer, and works again once the server goes on.
TEST_F(CorvaneOnBus, TheIdleQueryOfAHungServerGivesUpAsUnreachable)
{
    const pid_t pid = pid_t(spoold->processId());
    // A stopped process keeps its bus connection and name, so the call goes out and stays
    // unanswered instead of failing at once.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Wakes the server on every way out of the test, an unexpected exception included. Left
    // stopped, it would block the tests that follow and would not act on the SIGTERM at the end of
    // the suite.
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QElapsedTimer clock;
    clock.start();
    try {
        corvane->IsIdle();
        ADD_FAILURE() << "a stopped server answered";
    } catch (const platform::AutomationError &error) {
        EXPECT_TRUE(error.serverUnreachable()) << error.message().toStdString();
    }
    std::printf("the idle query gave up after %lld ms\n", qint64(clock.elapsed()));
    // The guard would fire only at the end of the scope, after the query below that needs a
    // running server. So it is disarmed and the signal sent by hand.
    resume.dismiss();
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(corvane->IsIdle());
}

TEST_F(CorvaneOnBus, DetailedStatisticsMatchTheFiles)
{
    ASSERT_TRUE(corvane->ReadAllStats(true));

    int32_t articles = 0;
    int64_t bytes = 0;
    bool sawGap = false;
    for (size_t i = 0; i < disk.size(); ++i) {
        const DiskGroup &d = disk[i];
        const TGroupInfo &g = corvane->Groups[i];
        SCOPED_TRACE(d.name.toStdString());
        EXPECT_EQ(g.ArticleCount, int32_t(d.texts.size()));
        EXPECT_EQ(g.ArtNoMin, d.min());
        EXPECT_EQ(g.ArtNoMax, d.max());
        int64_t sum = 0;
        // A shortest of 0 means that no article has been seen yet, and it is also the expected
        // BytesMin of an empty group.
        int32_t shortest = 0, longest = 0;
        bool gap = false;
        // Goes through the number range and not the map, so that gaps are visited too. Articles 5
        // and 7 of 100 and 80 bytes give a sum of 180, shortest 80, longest 100, and a gap at 6.
        for (int32_t n = d.min(); n <= d.max(); ++n) {
            const int32_t length = int32_t(d.text(n).size());
            sum += length;
            // A number without an article is no article of length 0.
            if (d.texts.count(n))
                shortest = shortest == 0 ? length : std::min(shortest, length);
            longest = std::max(longest, length);
            gap = gap || !d.texts.count(n);
        }
        EXPECT_EQ(g.Bytes, sum);
        EXPECT_EQ(g.BytesMin, shortest);
        // Counting a missing number as an article of length 0 would pull BytesMin down to 0.
        if (gap) {
            EXPECT_GT(g.BytesMin, 0);
        }
        sawGap = sawGap || gap;
        EXPECT_EQ(g.BytesMax, longest);
        if (g.ArticleCount > 0) { // the average lies within half a byte of the quotient
            // Tests the rounding without a division. For 3 articles with 200 bytes an average of
            // 67 gives 1 * 2 <= 3 and passes, while 66 gives 2 * 2 = 4 and fails. The cast keeps
            // the product from overflowing 32 bits.
            EXPECT_LE(std::abs(int64_t(g.BytesAvg) * g.ArticleCount - sum) * 2, g.ArticleCount);
        }
        articles += g.ArticleCount;
        bytes += sum;
    }
    EXPECT_TRUE(sawGap) << "the demo spool should number with gaps";
    EXPECT_EQ(corvane->ArticlesTotal, articles);
    EXPECT_EQ(corvane->BytesTotal, bytes);
    // min_element keeps the first of equal groups, so on a tie ArticlesMinGroup must be the lowest
    // index. Empty groups take part.
    const auto fewest = std::min_element(
        corvane->Groups.begin(), corvane->Groups.end(),
        [](const TGroupInfo &a, const TGroupInfo &b) { return a.ArticleCount < b.ArticleCount; });
    EXPECT_EQ(corvane->ArticlesMinGroup, fewest->Index);
    EXPECT_EQ(corvane->ArticlesMin, fewest->ArticleCount);
    long double shares = 0;
    for (const TGroupInfo &g : corvane->Groups)
        shares += g.BytesPercent;
    // The tolerance leaves room for the rounding of the single shares.
    EXPECT_NEAR(double(shares), 100.0, 1e-9);
}

TEST_F(CorvaneOnBus, ListArticlesSummarisesEveryFile)
{
    for (size_t i = 0; i < disk.size(); ++i) {
        SCOPED_TRACE(disk[i].name.toStdString());
        ASSERT_TRUE(corvane->ListArticles(int32_t(i)));
        ASSERT_EQ(corvane->Articles.size(), disk[i].texts.size());
        // Runs along with the map, so Articles must be in ascending number order and hold no entry
        // for a gap.
        size_t k = 0;
        for (const auto &[n, text] : disk[i].texts) {
            EXPECT_EQ(corvane->Articles[k].ArtNo, n);
            EXPECT_EQ(corvane->Articles[k].Line,
                      TCorvane::ArticleSummary(TCorvane::ExtractHeader(text)));
            ++k;
        }
    }
}

TEST_F(CorvaneOnBus, WalkThatStopsHalfWayEndsThere)
{
    const auto largest =
        std::max_element(disk.begin(), disk.end(), [](const DiskGroup &a, const DiskGroup &b) {
            return a.texts.size() < b.texts.size();
        });
    // More than ten articles put the stop after the fifth well before the end of the range.
    ASSERT_GT(largest->texts.size(), 10u);
    for (int round = 0; round < 3; ++round) {
        TCorvane::GroupHandle group(*corvane, largest->name);
        ASSERT_TRUE(group.isOpen());
        std::vector<int32_t> seen;
        // The callback returns true to go on. After articles one to four it does; after the fifth,
        // 5 < 5 is false, and WalkArticles must stop there and return false itself.
        EXPECT_FALSE(corvane->WalkArticles(group.handle(), largest->min(), largest->max(),
                                           [&](int32_t artNo, const QByteArray &text) {
                                               EXPECT_EQ(text, largest->text(artNo));
                                               seen.push_back(artNo);
                                               return seen.size() < 5;
                                           }));
        EXPECT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen.front(), largest->min());
        group.close();
    }
    // The server is not held up by the walks left behind.
    EXPECT_TRUE(corvane->ReadAllStats(true));
}

TEST_F(CorvaneOnBus, TestScoreFollowsTheRulesOnDisk)
{
    const spoold::rules::RuleSet rules = rulesOnDisk();
    // Counts the non-zero scores. Without the check at the end the test would also pass if both
    // sides gave 0 throughout.
    int scored = 0;
    for (size_t i = 0; i < disk.size(); ++i) {
        if (disk[i].texts.empty())
            continue;
        SCOPED_TRACE(disk[i].name.toStdString());
        ASSERT_TRUE(corvane->ReadGroupStats(int32_t(i), false));
        int checked = 0;
        for (const auto &[n, text] : disk[i].texts) {
            // Takes at most 20 articles from each group; the 21st ends the loop before it is
            // scored.
            if (++checked > 20)
                break;
            QByteArray explanation;
            const int32_t score = corvane->TestScore(int32_t(i), n, explanation);
            const spoold::rules::RuleSet::Verdict expected = rules.test(disk[i].name, text);
            EXPECT_EQ(score, expected.score) << n;
            EXPECT_EQ(explanation, expected.explanation) << n;
            scored += score != 0;
        }
    }
    EXPECT_GT(scored, 0) << "no rule matched any article";
}

TEST_F(CorvaneOnBus, PostArticleStoresTheComposedArticle)
{
    const QByteArray group = "internal.misc";
    // The distance from begin() is the index; for a missing group it equals disk.size(), which the
    // assertion below catches before it is used.
    const auto index = std::find_if(disk.begin(), disk.end(),
                                    [&](const DiskGroup &d) { return d.name == group; }) -
                       disk.begin();
    ASSERT_LT(size_t(index), disk.size());
    const size_t before = disk[size_t(index)].texts.size();

    // Taken before and after posting because the clock may tick over in between; the Date field
    // may then match either reading.
    const QDateTime from = QDateTime::currentDateTime();
    ASSERT_TRUE(corvane->PostArticle(group, "Zedora <zedora@localhost>", "Statistics",
                                     "line 1\r\nline 2\r\n"));
    const QDateTime to = QDateTime::currentDateTime();
    EXPECT_FALSE(corvane->PostArticle("no.such.group", "Zedora", "Lost", "body\r\n"));

    // disk still shows the state from SetUp, so the new article appears only in a second reading.
    const std::vector<DiskGroup> after = readSpool(basePath());
    ASSERT_EQ(after[size_t(index)].texts.size(), before + 1);
    // The new article is expected under the highest number, which is the last entry of the map.
    const QByteArray stored = after[size_t(index)].texts.rbegin()->second;
    const QByteArray header = TCorvane::ExtractHeader(stored);
    const QByteArray date = TCorvane::GetHeaderField(header, "date");
    EXPECT_TRUE(date == InetDateStr(from) || date == InetDateStr(to)) << date.data();
    EXPECT_TRUE(header.startsWith("Newsgroups: internal.misc\r\nFrom: Zedora <zedora@localhost>\r\n"
                                  "Subject: Statistics\r\nDate: " +
                                  date + "\r\n"));
    // H_SCORE is read from the X-Corvane-Info line, so a value here shows that the stored header
    // has that line besides the four checked above.
    EXPECT_FALSE(TCorvane::GetHeaderField(header, "H_SCORE").isEmpty());
    EXPECT_TRUE(stored.endsWith("\r\n\r\nline 1\r\nline 2\r\n"));

    // The server counts it too.
    ASSERT_TRUE(corvane->ReadGroupStats(int32_t(index), false));
    EXPECT_EQ(corvane->Groups[size_t(index)].ArticleCount, int32_t(before + 1));
}
