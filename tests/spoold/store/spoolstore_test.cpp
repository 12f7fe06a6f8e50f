/*
 * Runs SpoolStore against real folders on disk and judges it from two sides: by what its calls
 * return and by the files found under groups/. Tests also write, remove or re-date files directly,
 * which stands for other programs working in the same spool. A restart is played by putting a new
 * SpoolStore over the same directory, so whatever must survive it has to be on disk. Most tests
 * share a fixture with a prepared spool; the name cases need no spool, and the file mode test
 * builds its own.
 */
#include "spoold/store/articlebatch.h"
#include "spoold/store/spoolstore.h"
#include "tests/support/spooltestutil.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace spoold;
using namespace spoold::store;
using namespace spooltest;

namespace {

class SpoolStoreTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture, so every one starts with a store whose prepare() has
    // already succeeded once. Tests that call prepare() again therefore also show that it can be
    // repeated on a used spool.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // news.out and .hidden are there to be left out of groups(). internal.misc is not in this
        // list, yet the tests expect it after prepare().
        makeSpool(m_dir.path(), {QStringLiteral("comp.lang.c"), QStringLiteral("alt.test"),
                                 QStringLiteral("news.out"), QStringLiteral(".hidden")});
        m_store = std::make_unique<SpoolStore>(m_dir.path());
        QString error;
        ASSERT_TRUE(m_store->prepare(&error)) << error.toStdString();
    }

    // Only joins the path and checks nothing, so tests can also name entries the store itself
    // would refuse, such as "007" or ".incoming-x".
    QString groupFile(const char *group, const char *name) const
    {
        return m_dir.path() + QStringLiteral("/groups/") + QLatin1String(group) + QLatin1Char('/') +
               QLatin1String(name);
    }

    // Must stay declared before m_store: members are destroyed in reverse order, so the store goes
    // before its folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<SpoolStore> m_store;
};

struct NameCase
{
    // A QByteArray rather than a C string, because one case carries a zero byte inside the name.
    QByteArray name;
    bool valid;
};

class GroupNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(GroupNameTest, OnlyNamesThatStayInsideGroupsAreValid)
{
    EXPECT_EQ(SpoolStore::isValidGroupName(GetParam().name), GetParam().valid)
        << GetParam().name.toStdString();
}

// The length 3 keeps the zero byte in "a\0b"; without it the array would end at "a". "\xFC" is a
// single non-ASCII byte that is not valid UTF-8, so names count as raw bytes. "News.Out" shows
// that the queue folder is kept out whatever its case, and 300 bytes is more than the 255 that
// common Linux file systems allow for one name.
INSTANTIATE_TEST_SUITE_P(Cases, GroupNameTest,
                         ::testing::Values(NameCase{"comp.lang.c", true},
                                           NameCase{"de.rec.m\xFCsik", true}, NameCase{"", false},
                                           NameCase{".", false}, NameCase{"..", false},
                                           NameCase{".hidden", false}, NameCase{"a/b", false},
                                           NameCase{"../mails", false}, NameCase{"/etc", false},
                                           NameCase{"news.out", false}, NameCase{"News.Out", false},
                                           NameCase{QByteArray("a\0b", 3), false},
                                           NameCase{"a\nb", false},
                                           NameCase{QByteArray(300, 'x'), false}));

TEST_F(SpoolStoreTest, PrepareCreatesTheServersFoldersAndTheLocalGroup)
{
    for (const char *sub :
         {"logs", "mails/mail.out", "groups/news.out", "server", "groups/internal.misc"})
        EXPECT_TRUE(QFileInfo(m_dir.path() + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
    EXPECT_TRUE(SpoolStore::isBaseDirectory(m_dir.path()));
    // Code that builds paths from basePath() can rely on the slash and append a relative name
    // directly.
    EXPECT_TRUE(m_store->basePath().endsWith(QLatin1Char('/')));
}

TEST_F(SpoolStoreTest, GroupsAreSortedWithoutQueueHiddenFoldersAndFiles)
{
    writeFile(m_dir.path() + QStringLiteral("/groups/stray-file"), "x");
    EXPECT_EQ(m_store->groups(), (QByteArrayList{"alt.test", "comp.lang.c", "internal.misc"}));
}

// The count of a folder that has not changed for a while is kept; a file
// added or removed behind the store's back is counted at once, also when
// the folder's time was set back to before the kept count.
TEST_F(SpoolStoreTest, StatsSeeFilesAddedAndRemovedBehindTheStoresBack)
{
    const QString folder = m_dir.path() + QStringLiteral("/groups/alt.test");
    // Sets access and modification time to the same whole second. Any later change in the folder
    // moves its modification time to now again, so this has to be called after the change it is
    // meant to hide.
    const auto ageFolder = [&folder](int secondsAgo) {
        const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        const timespec times[2] = {{then.toSecsSinceEpoch(), 0}, {then.toSecsSinceEpoch(), 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0) == 0;
    };
    ASSERT_TRUE(writeFile(groupFile("alt.test", "3"), "a"));
    ASSERT_TRUE(writeFile(groupFile("alt.test", "5"), "b"));
    ASSERT_TRUE(ageFolder(3600));
    const auto counted = [this] {
        const SpoolStore::GroupStats s = m_store->stats("alt.test");
        return std::vector<int>{s.count, s.min, s.max};
    };
    EXPECT_EQ(counted(), (std::vector<int>{2, 3, 5}));
    // Asked twice on purpose: the folder looks an hour old, so this answer may come from the kept
    // count and must equal the fresh one.
    EXPECT_EQ(counted(), (std::vector<int>{2, 3, 5}));
    ASSERT_TRUE(writeFile(groupFile("alt.test", "9"), "c"));
    EXPECT_EQ(counted(), (std::vector<int>{3, 3, 9}));
    ASSERT_TRUE(ageFolder(7200)); // another time than the kept count's
    ASSERT_TRUE(QFile::remove(groupFile("alt.test", "3")));
    // The removal has just set the folder's time to now; this puts it back to two hours ago,
    // earlier than the hour used for the first count. A store that counted again only for a newer
    // time would still answer 3, 3, 9.
    ASSERT_TRUE(ageFolder(7200));
    EXPECT_EQ(counted(), (std::vector<int>{2, 5, 9}));
}

TEST_F(SpoolStoreTest, StatsCountOnlyArticleFilesAndAllowGaps)
{
    // Only 3, 7 and 12 are article numbers here. "007" has leading zeros, "0" is below the first
    // number, "12a" has a letter and the last name is hidden.
    for (const char *name : {"3", "7", "12", "007", "0", "12a", ".incoming-x"})
        writeFile(groupFile("comp.lang.c", name), "x");
    // A folder with a valid number as its name: if it counted, the highest number would be 20
    // instead of 12.
    QDir().mkpath(groupFile("comp.lang.c", "20"));
    const SpoolStore::GroupStats stats = m_store->stats("comp.lang.c");
    EXPECT_EQ(stats.count, 3);
    EXPECT_EQ(stats.min, 3);
    EXPECT_EQ(stats.max, 12);

    const SpoolStore::GroupStats empty = m_store->stats("alt.test");
    EXPECT_EQ(empty.count, 0);
    // An empty group is told by a highest number below the lowest, so a loop from min to max runs
    // zero times.
    EXPECT_LT(empty.max, empty.min);
}

TEST_F(SpoolStoreTest, ReadGivesTheFileByteForByte)
{
    const QByteArray text = "Subject: x\r\n\r\n" + allBytes();
    writeFile(groupFile("comp.lang.c", "5"), text);
    QByteArray read;
    EXPECT_EQ(m_store->readArticle("comp.lang.c", 5, &read), SpoolStore::ReadResult::Ok);
    EXPECT_EQ(read, text);
    // 4 and 6 are the direct neighbours of the one stored article; the others are the edges of the
    // number range.
    for (int missing : {0, -1, 4, 6, INT_MAX}) {
        EXPECT_EQ(m_store->readArticle("comp.lang.c", missing, &read),
                  SpoolStore::ReadResult::Missing);
        // In the first round the buffer still holds article 5, so this shows that a failed read
        // clears it instead of leaving old text behind.
        EXPECT_TRUE(read.isEmpty());
    }
    // Joined to the groups folder, this name would lead to the existing article 5. Missing shows
    // that the name is refused before it is used as a path.
    EXPECT_EQ(m_store->readArticle("../groups/comp.lang.c", 5, &read),
              SpoolStore::ReadResult::Missing);
}

TEST_F(SpoolStoreTest, ArticlesOverTheLimitAreNeitherServedNorStored)
{
    // One byte over, the smallest size that must be refused.
    const QByteArray big(SpoolStore::kMaxStoredSize + 1, 'x');
    // Written directly, since the store would not accept it. Reading it answers TooLarge, which
    // callers can tell from Missing.
    writeFile(groupFile("alt.test", "1"), big);
    QByteArray read;
    EXPECT_EQ(m_store->readArticle("alt.test", 1, &read), SpoolStore::ReadResult::TooLarge);
    QString error;
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", big, false, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

// Starting from 41, the two appends give 42 and 43, so the folder ends with three files. The
// listing includes hidden ones, as a leftover temporary file could have a dot name.
TEST_F(SpoolStoreTest, AppendTakesTheNumberAfterTheHighest)
{
    writeFile(groupFile("comp.lang.c", "41"), "x");
    QString error;
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "first", false, &error), 42);
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "second", true, &error), 43);
    EXPECT_EQ(readFile(groupFile("comp.lang.c", "43")), "second");
    // 0 is the answer for failure; it can never be mistaken for an article, as numbers start at 1.
    EXPECT_EQ(m_store->appendArticle("no.such.group", "x", false, &error), 0);
    EXPECT_EQ(m_store->appendArticle("..", "x", false, &error), 0);
    // no temporary file stays behind
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/groups/comp.lang.c"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .size(),
              3);
}

// The store keeps each group's next number instead of reading the folder for
// every article; a number someone else took meanwhile makes it read again.
TEST_F(SpoolStoreTest, ANumberTakenBehindTheStoresBackIsSkipped)
{
    QString error;
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "first", false, &error), 1);
    writeFile(groupFile("comp.lang.c", "2"), "dropped in");
    writeFile(groupFile("comp.lang.c", "7"), "dropped in");
    // The kept next number is 2, which is taken. Reading the folder again finds 7 as the highest,
    // so the article gets 8 and not the free 3.
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "second", false, &error), 8);
    EXPECT_EQ(readFile(groupFile("comp.lang.c", "2")), "dropped in");
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "third", false, &error), 9);
}

TEST_F(SpoolStoreTest, ConcurrentAppendsGetDistinctNumbers)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    // Sized in full before the threads start, and each thread appends only to its own inner list,
    // so the test needs no lock.
    std::vector<std::vector<int>> numbers(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            QString error;
            for (int i = 0; i < kEach; ++i)
                numbers[size_t(t)].push_back(
                    m_store->appendArticle("alt.test", QByteArray::number(t), false, &error));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QSet<int> seen;
    for (const auto &list : numbers)
        for (int n : list)
            seen.insert(n);
    // The set drops duplicates, so it reaches 4 * 25 = 100 only if all answers differ.
    EXPECT_EQ(seen.size(), kThreads * kEach);
    // Needed besides the size: 99 good numbers and a single failure would also make 100 distinct
    // values.
    EXPECT_FALSE(seen.contains(0));
    // 100 distinct positive numbers with 100 as the highest must be exactly 1 to 100, without
    // gaps.
    EXPECT_EQ(m_store->stats("alt.test").max, kThreads * kEach);
}

// A news server never gives a number twice: the highest one given stays
// taken after its article was deleted, also across a restart.
TEST_F(SpoolStoreTest, ANumberIsNotGivenAgainAfterItsArticleWasDeleted)
{
    QString error;
    EXPECT_EQ(m_store->appendArticle("alt.test", "first", false, &error), 1);
    EXPECT_EQ(m_store->appendArticle("alt.test", "second", false, &error), 2);
    ASSERT_TRUE(QFile::remove(groupFile("alt.test", "2")));
    // The folder now holds only article 1, so counting it would give 2 again. Only a mark already
    // written to disk can lead the new store to 3.
    m_store = std::make_unique<SpoolStore>(m_dir.path());
    ASSERT_TRUE(m_store->prepare(&error)) << error.toStdString();
    EXPECT_EQ(m_store->appendArticle("alt.test", "third", false, &error), 3);
    // Articles stored under their own numbers raise the mark too.
    ASSERT_TRUE(m_store->writeArticle("comp.lang.c", 9, "x", &error));
    ASSERT_TRUE(QFile::remove(groupFile("comp.lang.c", "9")));
    // No prepare() this time: the append must find the mark 9 by itself, although the folder is
    // empty.
    m_store = std::make_unique<SpoolStore>(m_dir.path());
    EXPECT_EQ(m_store->appendArticle("comp.lang.c", "y", false, &error), 10);
}

// A group that never had an import (a demo or a restored spool) has no mark:
// the highest number in its folder at start becomes the mark, so that the
// number of a deleted top article is not given again.
TEST_F(SpoolStoreTest, TheMarkOfAnUntouchedGroupIsItsHighestNumberAtStart)
{
    for (const char *name : {"1", "2", "7"})
        ASSERT_TRUE(writeFile(groupFile("alt.test", name), "Subject: restored\r\n\r\nx\r\n"));
    QString error;
    // The fixture's prepare() ran while the group was still empty, so a second start is needed to
    // take 7 as the mark.
    m_store = std::make_unique<SpoolStore>(m_dir.path());
    ASSERT_TRUE(m_store->prepare(&error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(groupFile("alt.test", "7")));
    m_store = std::make_unique<SpoolStore>(m_dir.path());
    // This start sees 2 as the highest file and must not lower the mark to it; otherwise the next
    // article would get 3 instead of 8.
    ASSERT_TRUE(m_store->prepare(&error)) << error.toStdString();
    EXPECT_EQ(m_store->appendArticle("alt.test", "new", false, &error), 8);
}

// Something that is not an article under the next number (a folder, a
// dangling link, a named pipe) is passed over instead of refusing every
// article of the group.
TEST_F(SpoolStoreTest, AStrayEntryAtTheNextNumberIsPassedOver)
{
    // Each needs its own care: a check that follows links takes the dangling one for a free
    // number, and opening a pipe to read it can block until a writer comes.
    const std::vector<std::function<bool(const QString &)>> strays = {
        [](const QString &path) { return QDir().mkpath(path); },
        [](const QString &path) { return QFile::link(QStringLiteral("/nonexistent"), path); },
        [](const QString &path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        },
    };
    QString error;
    int number = m_store->appendArticle("alt.test", "first", false, &error);
    ASSERT_EQ(number, 1) << error.toStdString();
    for (const auto &makeStray : strays) {
        // The strays land on 2, 4 and 6, so the articles get 3, 5 and 7.
        const int stray = number + 1;
        ASSERT_TRUE(makeStray(groupFile("alt.test", QByteArray::number(stray).constData())));
        number = m_store->appendArticle("alt.test", "next", false, &error);
        EXPECT_EQ(number, stray + 1) << error.toStdString();
    }
}

// Articles and high-water marks get the mode the umask leaves, like every
// other file of the server: under 077 nobody else may read them.
TEST(SpoolStoreModes, NewFilesHaveTheModeTheUmaskGives)
{
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002)}) {
        QTemporaryDir dir;
        makeSpool(dir.path(), {QStringLiteral("alt.test")});
        // The umask belongs to the whole process. It is put back before the first assertion,
        // because a failing ASSERT leaves the function at once and later tests would run under the
        // changed mask.
        const mode_t previous = ::umask(mask);
        SpoolStore store(dir.path());
        QString error;
        const int number =
            store.appendArticle("alt.test", "Subject: x\r\n\r\nbody\r\n", false, &error);
        ::umask(previous);
        ASSERT_EQ(number, 1) << error.toStdString();
        for (const QString &file : {QStringLiteral("/groups/alt.test/1"),
                                    QStringLiteral("/.spoold/high-water/alt.test")}) {
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(dir.path() + file).constData(), &st), 0);
            // Gives 0600 under 077, 0644 under 022 and 0664 under 002. A file created with a fixed
            // private mode of 0600 would pass only the first.
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << file.toStdString() << " under " << mask;
        }
    }
}

TEST_F(SpoolStoreTest, WriteArticleNeverReplacesAnExistingOne)
{
    QString error;
    EXPECT_TRUE(m_store->writeArticle("alt.test", 9, "one", &error));
    // The refusal must come as false and also leave the old text in place, which the next line
    // checks.
    EXPECT_FALSE(m_store->writeArticle("alt.test", 9, "two", &error));
    EXPECT_EQ(readFile(groupFile("alt.test", "9")), "one");
}

TEST_F(SpoolStoreTest, PrepareRemovesWhatAnInterruptedWriteLeft)
{
    // The dot prefix marks a write that never got its number, so prepare() may delete it while the
    // whole article beside it stays.
    writeFile(groupFile("alt.test", ".incoming-abc123"), "half an arti");
    writeFile(groupFile("alt.test", "1"), "whole");
    QString error;
    ASSERT_TRUE(m_store->prepare(&error));
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/groups/alt.test"))
                  .entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("1")});
}

// An import killed between linking a batch and keeping its Message-IDs
// leaves whole articles above the group's high-water mark; the next start
// adds their IDs to the history, so the same batch imported again is not
// stored twice.
TEST_F(SpoolStoreTest, ArticlesAboveTheHighWaterMarkJoinTheHistoryAtStart)
{
    QString error;
    {
        // The inner block ends the batch before m_store is replaced, as the batch was built on a
        // reference to that store.
        ArticleBatch batch(*m_store);
        // claim() answers true when the ID was not known and takes it in the same step, so asking
        // is not free of effects: below, each ID is asked for just once.
        ASSERT_TRUE(m_store->history().claim("<kept@x>"));
        ASSERT_TRUE(
            batch.add("alt.test", "Message-ID: <kept@x>\r\n\r\nbody\r\n", "<kept@x>", &error));
        ASSERT_EQ(batch.commit().value(0).number, 1);
    }
    // Written past the store, so the mark stays at 1 and article 2 lies above it, with its ID in
    // no history.
    writeFile(groupFile("alt.test", "2"), "Message-ID: <linked@x>\r\n\r\nbody\r\n");
    writeFile(groupFile("alt.test", ".incoming-abc123"), "Message-ID: <half@x>\r\n\r\nbo");
    m_store = std::make_unique<SpoolStore>(m_dir.path());
    ASSERT_TRUE(m_store->prepare(&error)) << error.toStdString();
    EXPECT_FALSE(m_store->history().claim("<kept@x>"));
    EXPECT_FALSE(m_store->history().claim("<linked@x>"));
    // The half-written file never became an article, so its ID must stay free or the real article
    // could not be imported later.
    EXPECT_TRUE(m_store->history().claim("<half@x>"));
    // The mark has moved up to 2, so article 2 no longer lies above it at the following start.
    EXPECT_EQ(readFile(m_dir.path() + QStringLiteral("/.spoold/high-water/alt.test")), "2\n");
}

} // namespace
