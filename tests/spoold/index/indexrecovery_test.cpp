// The indexer heals itself: a damaged page that a search meets makes the
// index be built anew in the background, and writes that failed on a full
// disk are tried again until the index is whole and used again. The disk
// is "full" through an SQLite file system layer of the test's own, which
// passes everything on to the default one and answers SQLITE_FULL to every
// write while the test says so.

#include "spoold/index/indexdb.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/log/serverlog.h"
#include "spoold/store/spoolstore.h"
#include "tests/spoold/index/damagedpage.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooldfixture.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>

using spoold::index::IndexDb;
using spoold::index::PatternFilter;
using spoold::index::SpoolIndexer;
using spoold::store::SpoolStore;

namespace {

// The file system layer that can be full. Registered as SQLite's default
// while it lives, so the indexer's connections use it.
class FullDisk
{
public:
    FullDisk()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs.vfs = *m_real;
        m_vfs.vfs.zName = "fulldisk";
        m_vfs.vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.vfs.xOpen = &FullDisk::open;
        m_vfs.owner = this;
        sqlite3_vfs_register(&m_vfs.vfs, 1);
    }
    ~FullDisk()
    {
        sqlite3_vfs_register(m_real, 1);
        sqlite3_vfs_unregister(&m_vfs.vfs);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    void setFull(bool full) { m_full = full; }

private:
    // SQLite's structs, each with what this layer adds behind it.
    struct Vfs
    {
        sqlite3_vfs vfs;
        FullDisk *owner;
    };
    struct File
    {
        sqlite3_file base;
        FullDisk *owner;
        sqlite3_file *real; // right behind this struct
    };

    static sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }
    static bool full(sqlite3_file *file) { return reinterpret_cast<File *>(file)->owner->m_full; }

    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int openFlags,
                    int *outFlags)
    {
        FullDisk *self = reinterpret_cast<Vfs *>(vfs)->owner;
        auto *shim = reinterpret_cast<File *>(file);
        shim->owner = self;
        shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
        const int rc = self->m_real->xOpen(self->m_real, name, shim->real, openFlags, outFlags);
        if (shim->real->pMethods) {
            // Made at the first open, the same for every file after it.
            std::call_once(self->m_methodsMade, [self, methods = shim->real->pMethods] {
                self->m_methods = *methods;
                self->m_methods.xClose = [](sqlite3_file *f) {
                    return real(f)->pMethods->xClose(real(f));
                };
                self->m_methods.xRead = [](sqlite3_file *f, void *data, int amount,
                                           sqlite3_int64 at) {
                    return real(f)->pMethods->xRead(real(f), data, amount, at);
                };
                self->m_methods.xWrite = [](sqlite3_file *f, const void *data, int amount,
                                            sqlite3_int64 at) {
                    return full(f) ? SQLITE_FULL
                                   : real(f)->pMethods->xWrite(real(f), data, amount, at);
                };
                self->m_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) {
                    return real(f)->pMethods->xTruncate(real(f), size);
                };
                self->m_methods.xSync = [](sqlite3_file *f, int flags) {
                    return real(f)->pMethods->xSync(real(f), flags);
                };
                self->m_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) {
                    return real(f)->pMethods->xFileSize(real(f), size);
                };
                self->m_methods.xLock = [](sqlite3_file *f, int lock) {
                    return real(f)->pMethods->xLock(real(f), lock);
                };
                self->m_methods.xUnlock = [](sqlite3_file *f, int lock) {
                    return real(f)->pMethods->xUnlock(real(f), lock);
                };
                self->m_methods.xCheckReservedLock = [](sqlite3_file *f, int *out) {
                    return real(f)->pMethods->xCheckReservedLock(real(f), out);
                };
                self->m_methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
                    return real(f)->pMethods->xFileControl(real(f), op, arg);
                };
                self->m_methods.xSectorSize = [](sqlite3_file *f) {
                    return real(f)->pMethods->xSectorSize(real(f));
                };
                self->m_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
                    return real(f)->pMethods->xDeviceCharacteristics(real(f));
                };
                self->m_methods.xShmMap = [](sqlite3_file *f, int page, int size, int extend,
                                             void volatile **out) {
                    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
                };
                self->m_methods.xShmLock = [](sqlite3_file *f, int offset, int n, int flags) {
                    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
                };
                self->m_methods.xShmBarrier = [](sqlite3_file *f) {
                    real(f)->pMethods->xShmBarrier(real(f));
                };
                self->m_methods.xShmUnmap = [](sqlite3_file *f, int deleteFlag) {
                    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
                };
                self->m_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 at, int amount,
                                            void **out) {
                    return real(f)->pMethods->xFetch(real(f), at, amount, out);
                };
                self->m_methods.xUnfetch = [](sqlite3_file *f, sqlite3_int64 at, void *page) {
                    return real(f)->pMethods->xUnfetch(real(f), at, page);
                };
            });
            file->pMethods = &self->m_methods;
        } else {
            file->pMethods = nullptr;
        }
        return rc;
    }

    sqlite3_vfs *m_real = nullptr;
    Vfs m_vfs{};
    std::once_flag m_methodsMade;
    sqlite3_io_methods m_methods{};
    std::atomic_bool m_full{false};
};

class IndexRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("logs")));
        for (int number = 1; number <= 40; ++number)
            put(number, "Subject: article " + QByteArray::number(number) + "\r\n\r\nwords\r\n");
        put(20, "Subject: the zorblaxian affair\r\n\r\nwords\r\n");
    }

    void put(int number, const QByteArray &text) const
    {
        ASSERT_TRUE(
            writeFile(m_dir.filePath(QStringLiteral("groups/alt.test/%1").arg(number)), text));
    }

    int currentEvents() const
    {
        return int(serverLogEvents(m_dir.path(), "index", "current").size());
    }
    bool becomesCurrent(int times) const
    {
        return spooltest::eventually([&] { return currentEvents() >= times; });
    }

    // What the index lets through for `pattern` in 1..1000.
    std::optional<std::vector<int>> candidates(SpoolIndexer &indexer, const QByteArray &pattern)
    {
        return indexer.candidates("alt.test", 1, 1000, PatternFilter::of(pattern),
                                  streamformat::Scope::HeaderAndBody);
    }

    QTemporaryDir m_dir;
    SpoolStore m_store{m_dir.path()};
    spoold::log::ServerLog m_log{QFile::encodeName(m_dir.filePath(QStringLiteral("logs")))};
};

// Damage to the pages of the trigrams after the index was opened: the
// first search that meets it reads every article and has the index made
// anew, which the searches after it use.
TEST_F(IndexRecovery, ADamagedPageMetByASearchIsBuiltAnew)
{
    SpoolIndexer indexer(m_store, &m_log);
    indexer.start();
    ASSERT_TRUE(becomesCurrent(1));
    ASSERT_EQ(candidates(indexer, "zorblaxian"), std::vector<int>{20});
    const QByteArray path = SpoolIndexer::indexPath(m_store);
    damageFirstPage(path, "trigrams_data");
    EXPECT_FALSE(candidates(indexer, "zorblaxian")) << "a damaged index was used";
    ASSERT_TRUE(spooltest::eventually(
        [&] { return !serverLogEvents(m_dir.path(), "index", "remade").isEmpty(); }));
    ASSERT_TRUE(becomesCurrent(2));
    EXPECT_EQ(candidates(indexer, "zorblaxian"), std::vector<int>{20});
    EXPECT_EQ(candidates(indexer, "quincunx"), std::vector<int>{});
}

// Writes fail while the disk is full; the articles that came meanwhile
// are always candidates, and once there is space again the index takes them
// in and is used as before.
TEST_F(IndexRecovery, AFullDiskPausesTheIndexUntilItHasSpaceAgain)
{
    FullDisk disk;
    SpoolIndexer indexer(m_store, &m_log);
    indexer.start();
    ASSERT_TRUE(becomesCurrent(1));
    disk.setFull(true);
    put(100, "Subject: quincunx\r\n\r\nwords\r\n");
    ASSERT_TRUE(spooltest::eventually(
        [&] { return !serverLogEvents(m_dir.path(), "index", "paused").isEmpty(); }));
    const auto whileFull = candidates(indexer, "quincunx");
    ASSERT_TRUE(whileFull);
    EXPECT_EQ(*whileFull, std::vector<int>{100});

    disk.setFull(false);
    ASSERT_TRUE(becomesCurrent(2));
    std::vector<int> newBucket(IndexDb::kBucketNumbers);
    std::iota(newBucket.begin(), newBucket.end(), 96);
    EXPECT_EQ(candidates(indexer, "quincunx"), newBucket);
    EXPECT_EQ(candidates(indexer, "zorblaxian"), std::vector<int>{20});
    QString error;
    const auto reader = IndexDb::openForReading(SpoolIndexer::indexPath(m_store), &error);
    ASSERT_TRUE(reader) << error.toStdString();
    EXPECT_EQ(reader->articleCount(), 41);
}

} // namespace
