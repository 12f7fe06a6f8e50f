// The index database itself: an index that cannot be trusted is made anew
// and one that can is kept, and what a build reads again: files changed
// since, and files read within the clock tick they were written in.

#include "spoold/index/indexdb.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/store/spoolstore.h"
#include "tests/spoold/index/damagedpage.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <numeric>

using spoold::index::FileState;
using spoold::index::IndexDb;
using spoold::index::PatternFilter;
using spoold::index::SpoolIndexer;
using spoold::store::SpoolStore;

namespace {

struct DistrustCase
{
    const char *what;
    // Done to the closed index; null for nothing.
    void (*spoil)(const QByteArray &path);
    const char *why; // in the reason it is made anew; null: it is kept
};

void PrintTo(const DistrustCase &c, std::ostream *out)
{
    *out << c.what;
}

void setMeta(const QByteArray &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

class DistrustTest : public ::testing::TestWithParam<DistrustCase>
{
};

TEST_P(DistrustTest, AnIndexThatCannotBeTrustedIsMadeAnew)
{
    const DistrustCase &c = GetParam();
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("index.db")));
    QString remade;
    QString error;
    {
        const auto index = IndexDb::openForWriting(path, &remade, &error);
        ASSERT_TRUE(index) << error.toStdString();
        const int group = index->groupId("alt.test");
        ASSERT_TRUE(index->begin(&error) &&
                    index->record(group, 1, FileState{}, false, {}, &error) &&
                    index->commit(&error))
            << error.toStdString();
    }
    if (c.spoil)
        c.spoil(path);

    const auto index = IndexDb::openForWriting(path, &remade, &error);
    ASSERT_TRUE(index) << error.toStdString();
    if (!c.why) {
        EXPECT_TRUE(remade.isEmpty()) << remade.toStdString();
        EXPECT_EQ(index->articleCount(), 1);
        return;
    }
    EXPECT_TRUE(remade.contains(QLatin1String(c.why))) << remade.toStdString();
    EXPECT_EQ(index->articleCount(), 0);
    // The new one is an index to write to.
    const int group = index->groupId("alt.test");
    EXPECT_TRUE(index->begin(&error) && index->record(group, 2, FileState{}, false, {}, &error) &&
                index->commit(&error))
        << error.toStdString();
    EXPECT_EQ(index->articleCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DistrustTest,
    ::testing::Values(
        DistrustCase{"intact", nullptr, nullptr},
        DistrustCase{"not_a_database",
                     [](const QByteArray &path) {
                         for (const char *suffix : {"-wal", "-shm"})
                             QFile::remove(QFile::decodeName(path + suffix));
                         ASSERT_TRUE(writeFile(QFile::decodeName(path), QByteArray(8192, 'x')));
                     },
                     "damaged"},
        DistrustCase{"damaged_trigram_page",
                     [](const QByteArray &path) { damageFirstPage(path, "trigrams_idx"); },
                     "damaged"},
        DistrustCase{"damaged_group_page",
                     [](const QByteArray &path) { damageFirstPage(path, "groups"); }, "damaged"},
        DistrustCase{"another_version",
                     [](const QByteArray &path) {
                         setMeta(path, "UPDATE meta SET value = '0' WHERE key = 'version'");
                     },
                     "another version"},
        DistrustCase{"another_case_folding",
                     [](const QByteArray &path) {
                         setMeta(path, "UPDATE meta SET value = 'x' WHERE key = 'folding'");
                     },
                     "another PCRE library"}),
    [](const ::testing::TestParamInfo<DistrustCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

class IndexBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_written.start();
        ASSERT_TRUE(writeFile(articlePath(1), "Subject: alpha\r\n\r\nwords\r\n"));
        ASSERT_TRUE(writeFile(articlePath(2), "Subject: bravo\r\n\r\nwords\r\n"));
    }

    QString articlePath(int number) const
    {
        return m_dir.filePath(QStringLiteral("groups/alt.test/%1").arg(number));
    }

    // Builds the index as `corvane-spoold index` does, in a run of its own;
    // answers the number of articles it read, or -1.
    qint64 build() const
    {
        SpoolIndexer indexer(m_store, nullptr);
        qint64 read = -1;
        QString error;
        if (!indexer.buildNow([&read](qint64 done, qint64) { read = done; }, &error))
            ADD_FAILURE() << error.toStdString();
        return read;
    }

    // The numbers of 1..16 whose bucket the index lets through for
    // `pattern`, in the scope of the whole text or of the header.
    std::vector<int> candidates(const QByteArray &pattern, bool header = false) const
    {
        QString error;
        const auto index = IndexDb::openForReading(SpoolIndexer::indexPath(m_store), &error);
        std::vector<int> numbers;
        const PatternFilter filter = PatternFilter::of(pattern);
        const auto admits = [&filter](const QByteArray &signature) {
            return filter.admits([&signature](std::uint32_t trigram) {
                return spoold::index::signature::mayHold(signature, trigram);
            });
        };
        const int group = index ? index->groupId("alt.test") : -1;
        if (!index || !index->candidates(group, 1, 16, filter.expression(), &numbers, &error) ||
            !index->keepCandidates(group, header ? IndexDb::Signed::Header : IndexDb::Signed::Text,
                                   admits, &numbers, &error))
            ADD_FAILURE() << error.toStdString();
        return numbers;
    }

    qint64 staleCount() const
    {
        QString error;
        const auto index = IndexDb::openForReading(SpoolIndexer::indexPath(m_store), &error);
        return index ? index->staleCount() : -1;
    }

    QTemporaryDir m_dir;
    SpoolStore m_store{m_dir.path()};
    QElapsedTimer m_written;
};

// A file is read again when it changed behind the index's back (here to
// another text of the same size), and when it was read in the clock tick
// it was written in, since it may have changed again unseen; any other
// file is not. The changed article's bucket keeps the trigrams of the
// article beside it, and of the changed one's old text (a contentless
// index cannot forget them): it lets through more, never less, and the
// articles' signatures narrow it to the articles that can match.
TEST_F(IndexBuildTest, ReadsAgainWhatChangedAndWhatWasReadTooSoon)
{
    EXPECT_EQ(build(), 2);
    const qint64 secondRead = build();
    // Read in the tick the files were written in, unless a busy machine
    // stalled the test for that long: then the readings that follow depend
    // on when exactly it ran, and only their sum is checked.
    const bool inTheTick = m_written.elapsed() < 1500;
    if (inTheTick) {
        EXPECT_EQ(secondRead, 2);
    }
    QThread::msleep(2100);
    const qint64 thirdRead = build();
    if (inTheTick) {
        EXPECT_EQ(thirdRead, 2); // the last reading was still within it
    }
    EXPECT_EQ(build(), 0);
    ASSERT_TRUE(writeFile(articlePath(2), "Subject: delta\r\n\r\nwords\r\n"));
    EXPECT_EQ(build(), 1);

    // The bucket's entry lets the whole bucket through, also for the old
    // text of the changed article; the signatures, written anew with their
    // article, keep the articles themselves that can match (numbers without
    // a file are kept: the index knows nothing of them), in the whole text
    // or in the header alone.
    std::vector<int> withoutFiles(IndexDb::kBucketNumbers - 3);
    std::iota(withoutFiles.begin(), withoutFiles.end(), 3);
    const auto plus = [&withoutFiles](std::vector<int> numbers) {
        numbers.insert(numbers.end(), withoutFiles.begin(), withoutFiles.end());
        return numbers;
    };
    EXPECT_EQ(candidates("alpha"), plus({1}));
    EXPECT_EQ(candidates("delta"), plus({2}));
    EXPECT_EQ(candidates("bravo"), withoutFiles);
    EXPECT_EQ(candidates("words"), plus({1, 2}));
    EXPECT_TRUE(candidates("zulu").empty());
    EXPECT_EQ(candidates("alpha", true), plus({1}));
    EXPECT_EQ(candidates("delta", true), plus({2}));
    EXPECT_EQ(candidates("bravo", true), withoutFiles);
    EXPECT_EQ(candidates("words", true), withoutFiles);
    EXPECT_EQ(staleCount(), secondRead + thirdRead + 1); // every article read again
}

// Eight rounds of removing the older half of a group and writing as many
// new articles, as an expiry run and a day's news do, leave the index
// within 1.2 times the size of one built afresh for what is left: the
// entries of removed articles are reclaimed.
TEST(IndexReclaim, ChurnKeepsTheIndexNearTheSizeOfAFreshOne)
{
    QTemporaryDir dir;
    const SpoolStore store(dir.path());
    constexpr int kArticles = 1000;
    int next = 1;
    const auto articlePath = [&dir](int number) {
        return dir.filePath(QStringLiteral("groups/alt.test/%1").arg(number));
    };
    const auto write = [&](int count) {
        for (int end = next + count; next < end; ++next) {
            // Words of their own per article, so that buckets differ.
            QByteArray text = "Subject: article " + QByteArray::number(next) + "\r\nMessage-ID: <" +
                              QByteArray::number(next) + "@churn.test>\r\n\r\n";
            std::uint32_t word = std::uint32_t(next) * 2654435761u;
            for (int i = 0; i < 40; ++i, word = word * 1664525u + 1013904223u)
                text += QByteArray::number(word % 100000, 36) + ' ';
            ASSERT_TRUE(writeFile(articlePath(next), text));
        }
    };
    const QString indexFile = QFile::decodeName(SpoolIndexer::indexPath(store));
    const auto indexSize = [&indexFile] {
        return QFileInfo(indexFile).size() + QFileInfo(indexFile + QStringLiteral("-wal")).size();
    };
    write(kArticles);
    {
        SpoolIndexer indexer(store, nullptr);
        indexer.start();
        ASSERT_TRUE(indexer.waitUntilCurrent(60000));
        for (int round = 0; round < 8; ++round) {
            for (int number = next - kArticles; number < next - kArticles / 2; ++number)
                ASSERT_TRUE(QFile::remove(articlePath(number)));
            write(kArticles / 2);
            ASSERT_TRUE(indexer.waitUntilCurrent(60000)) << "round " << round;
        }
    }
    const qint64 churned = indexSize();
    IndexDb::removeFiles(SpoolIndexer::indexPath(store));
    QString error;
    ASSERT_TRUE(SpoolIndexer(store, nullptr).buildNow({}, &error)) << error.toStdString();
    const qint64 fresh = indexSize();
    RecordProperty("churned_bytes", std::to_string(churned));
    RecordProperty("fresh_bytes", std::to_string(fresh));
    EXPECT_LE(double(churned), 1.2 * double(fresh)) << churned << " bytes against " << fresh;
}

} // namespace
