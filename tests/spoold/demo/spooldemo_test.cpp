/*
 * Checks the generated demo spool by reading it back through the spool store and the score rules
 * instead of trusting the generator's return value. The DemoSpoolTest cases share one spool,
 * written once before the first of them and only read afterwards, so a case that changed it would
 * affect the others. The EnsureDemoTest cases each build their own small folder and check when
 * ensureDemoSpool fills it, accepts it or refuses it.
 */
#include "spoold/demo/spooldemo.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"
#include "tests/support/spooltestutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace spoold;
using namespace spoold::demo;
using namespace spooltest;

namespace {

constexpr int kArticles = 1500;

class DemoSpoolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Held by a static pointer because this runs before any fixture object exists; deleting it
        // in TearDownTestSuite also removes the folder from disk.
        s_dir = new QTemporaryDir;
        QString error;
        ASSERT_TRUE(writeDemoSpool(s_dir->path(), {kArticles, 7}, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString path(const char *relative)
    {
        return s_dir->path() + QLatin1Char('/') + QLatin1String(relative);
    }

    static QTemporaryDir *s_dir;
};
QTemporaryDir *DemoSpoolTest::s_dir = nullptr;

TEST_F(DemoSpoolTest, HasTheServersLayout)
{
    spoold::store::SpoolStore store(s_dir->path());
    ASSERT_TRUE(spoold::store::SpoolStore::isBaseDirectory(s_dir->path()));
    EXPECT_EQ(store.groups().size(), demoGroups().size());
    for (const char *folder : {"groups/news.out", "mails/mail.out", "mails/.spam", "mails/Support",
                               "logs", "server/scores"})
        EXPECT_FALSE(QDir(path(folder)).entryList(QDir::Files).isEmpty()) << folder;
    // The marker must be gone once writing succeeds: EnsureDemoTest expects a folder holding only
    // this entry to be filled again.
    EXPECT_FALSE(QFileInfo::exists(path(".demo-incomplete")));
}

TEST_F(DemoSpoolTest, GroupsHoldTheRequestedArticlesWithGapsAndOneIsEmpty)
{
    spoold::store::SpoolStore store(s_dir->path());
    int total = 0;
    int empty = 0;
    int withGaps = 0;
    for (const QByteArray &group : store.groups()) {
        const spoold::store::SpoolStore::GroupStats stats = store.stats(group);
        total += stats.count;
        empty += stats.count == 0;
        // A group has gaps when its number range is wider than its count: numbers 3 to 10 span 8,
        // so 7 articles leave one gap. The count test keeps the empty group out whatever its min
        // and max are.
        withGaps += stats.count > 0 && stats.max - stats.min + 1 > stats.count;
    }
    EXPECT_EQ(total, kArticles);
    EXPECT_EQ(empty, 1);
    EXPECT_GE(withGaps, 10);
}

TEST_F(DemoSpoolTest, StoredScoresAreWhatTheRulesGive)
{
    spoold::store::SpoolStore store(s_dir->path());
    QStringList errors;
    const spoold::rules::RuleSet rules =
        spoold::rules::RuleSet::parse(readFile(path("server/scores/rules.txt")), &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    int scored = 0;
    int checked = 0;
    for (const QByteArray &group : store.groups()) {
        const spoold::store::SpoolStore::GroupStats stats = store.stats(group);
        for (int n = stats.min; n <= stats.max; ++n) {
            QByteArray text;
            // Numbers in a gap are skipped here. An article that fails to read is skipped too, but
            // then the final count of checked articles falls short of kArticles.
            if (store.readArticle(group, n, &text) != spoold::store::SpoolStore::ReadResult::Ok)
                continue;
            const QByteArray info = spoold::store::headerField(
                spoold::store::splitArticle(text).header, spoold::store::kInfoField);
            // The rules see the exported form of the article, while the stored score comes from
            // the info field of the raw text.
            const int score = rules.test(group, spoold::store::exportForm(text)).score;
            // Including " received=" ends the number, so a score of 5 does not match a stored 50.
            ASSERT_TRUE(info.startsWith("score=" + QByteArray::number(score) + " received="))
                << info.toStdString();
            scored += score != 0;
            ++checked;
        }
    }
    EXPECT_EQ(checked, kArticles);
    // With 1500 articles, more than 150 but not all must score, so rules that match nothing or
    // everything fail here.
    EXPECT_GT(scored, kArticles / 10);
    EXPECT_LT(scored, kArticles);
}

TEST_F(DemoSpoolTest, IsTheSameEveryTime)
{
    QTemporaryDir again;
    QString error;
    ASSERT_TRUE(writeDemoSpool(again.path(), {kArticles, 7}, &error));
    EXPECT_EQ(snapshot(again.path()), snapshot(s_dir->path()));
}

struct EnsureCase
{
    const char *what;
    QStringList existing; // entries made before
    bool ok;
};

class EnsureDemoTest : public ::testing::TestWithParam<EnsureCase>
{
};

TEST_P(EnsureDemoTest, FillsOnlyEmptyFoldersAndKeepsBaseDirectories)
{
    QTemporaryDir dir;
    for (const QString &entry : GetParam().existing)
        writeFile(dir.filePath(entry), "keep");
    // Taken of the parent folder, so a refused call that leaves something beside "base" is noticed
    // as well.
    const QByteArray before = snapshot(dir.path());
    QString error;
    EXPECT_EQ(ensureDemoSpool(dir.filePath(QStringLiteral("base")), {50, 1}, &error),
              GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(snapshot(dir.path()), before);
    } else {
        EXPECT_TRUE(
            spoold::store::SpoolStore::isBaseDirectory(dir.filePath(QStringLiteral("base"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureDemoTest,
    ::testing::Values(EnsureCase{"missing", {}, true},
                      EnsureCase{"leftover_of_an_interrupted_run",
                                 {QStringLiteral("base/.demo-incomplete/groups/x/1")},
                                 true},
                      EnsureCase{"other_files", {QStringLiteral("base/notes.txt")}, false},
                      EnsureCase{
                          "base_directory", {QStringLiteral("base/groups/my.group/1")}, true}),
    [](const ::testing::TestParamInfo<EnsureCase> &paramInfo) {
        // Becomes part of the test name, so each text must be unique and hold only letters, digits
        // and underscores.
        return std::string(paramInfo.param.what);
    });

TEST(DemoSpool, GroupSizesAddUpToTheRequestedTotal)
{
    // A total of 1 cannot be split evenly over the groups, so articles lost or added by rounding
    // show up in the sum.
    for (int total : {0, 1, 999, 100000}) {
        int sum = 0;
        for (int i = 0; i < demoGroups().size(); ++i)
            sum += demoGroupSize(i, total);
        EXPECT_EQ(sum, total);
    }
}

} // namespace
