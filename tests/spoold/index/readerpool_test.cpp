// The searches' kept connections to the index: one given back is taken
// again and sees what the writer committed since, and an emptied pool opens
// the file anew, as after the file was replaced.

#include "spoold/index/indexdb.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/readerpool.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using spoold::index::FileState;
using spoold::index::IndexDb;
using spoold::index::PatternFilter;
using spoold::index::ReaderPool;

namespace {

class ReaderPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString remade;
        QString error;
        m_writer = IndexDb::openForWriting(m_path, &remade, &error);
        ASSERT_TRUE(m_writer) << error.toStdString();
        m_group = m_writer->groupId("alt.test");
    }

    // Writes the article `number` with `text` into its bucket.
    void add(int number, const QByteArray &text)
    {
        QString error;
        spoold::index::TrigramCollector collector;
        collector.add(text.constData(), text.size());
        ASSERT_TRUE(
            m_writer->begin(&error) &&
            m_writer->addTrigrams(m_group, IndexDb::bucketOf(number), collector.take(), &error) &&
            m_writer->record(m_group, number, FileState{}, false, {}, &error) &&
            m_writer->commit(&error))
            << error.toStdString();
    }

    // The numbers of 1..100 whose bucket may hold `pattern`, through a
    // connection of the pool; `used` is set to the connection.
    std::vector<int> candidates(const QByteArray &pattern, const IndexDb **used = nullptr)
    {
        QString error;
        const ReaderPool::Reader reader = m_pool.take(&error);
        std::vector<int> numbers;
        if (!reader || !reader->candidates(m_group, 1, 100, PatternFilter::of(pattern).expression(),
                                           &numbers, &error))
            ADD_FAILURE() << error.toStdString();
        if (used)
            *used = reader.get();
        return numbers;
    }

    QTemporaryDir m_dir;
    const QByteArray m_path = QFile::encodeName(m_dir.filePath(QStringLiteral("index.db")));
    std::unique_ptr<IndexDb> m_writer;
    int m_group = -1;
    ReaderPool m_pool{m_path};
};

} // namespace

TEST_F(ReaderPoolTest, AConnectionGivenBackIsTakenAgainAndSeesLaterCommits)
{
    add(1, "a needle here");
    const IndexDb *first = nullptr;
    EXPECT_EQ(candidates("needle", &first).size(), size_t(IndexDb::kBucketNumbers - 1));
    // A second bucket committed after the kept connection's last query.
    add(40, "another needle");
    const IndexDb *second = nullptr;
    const std::vector<int> both = candidates("needle", &second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(both.size(), size_t(2 * IndexDb::kBucketNumbers - 1));
    EXPECT_EQ(both.back(), 47);
    EXPECT_TRUE(candidates("haystack").empty());
}

TEST_F(ReaderPoolTest, AnEmptiedPoolReadsTheFileThatTookTheOldOnesPlace)
{
    add(1, "a needle here");
    EXPECT_FALSE(candidates("needle").empty());
    // The file made anew, as the indexer does with the pool emptied.
    m_pool.clear();
    m_writer.reset();
    IndexDb::removeFiles(m_path);
    SetUp();
    add(40, "a haystack");
    EXPECT_TRUE(candidates("needle").empty());
    EXPECT_EQ(candidates("haystack").front(), 32);
}

TEST_F(ReaderPoolTest, KeepsAtMostItsShareOfIdleConnections)
{
    add(1, "a needle here");
    {
        std::vector<ReaderPool::Reader> held;
        QString error;
        held.reserve(ReaderPool::kKept + 2);
        for (size_t i = 0; i < ReaderPool::kKept + 2; ++i)
            held.emplace_back(m_pool.take(&error));
    }
    EXPECT_EQ(m_pool.idle(), ReaderPool::kKept);
}
