/*
 * Saves files into temporary folders and reads them back to check both the bytes written and what
 * is left after a failed save. The failures are real ones: a read-only folder, a limit on file
 * size and a folder at the target path. In the first two an old file is saved beforehand, and it
 * must come through unchanged. Permissions and limits that a test alters are put back before its
 * folder is removed.
 */
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The marker keeps a missing or locked file apart from an empty one, which is a valid result of
// saving no lines.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(TextFile, LinesEndInCrLfAndKeepTheirBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.txt"));
    platform::saveTextLines(path, {QByteArray("caf\xe9"), QByteArray(), QByteArray("end")});
    EXPECT_EQ(contentOf(path), QByteArray("caf\xe9\r\n\r\nend\r\n"));
    platform::saveTextLines(path, {});
    EXPECT_EQ(contentOf(path), QByteArray());
}

TEST(TextFile, AFailedSaveKeepsTheOldFileAndNamesIt)
{
    // Root ignores permission bits, so the save would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    platform::saveTextLines(path, {QByteArray("old")});
    // Mode 0500 forbids creating files in the folder but leaves old.txt itself writable; a save
    // that overwrote it in place would succeed and fail this test.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    try {
        platform::saveTextLines(path, {QByteArray("new")});
        ADD_FAILURE() << "no error raised";
    } catch (const platform::FileError &error) {
        EXPECT_NE(std::string(error.what()).find("old.txt"), std::string::npos) << error.what();
    }
    // Restored so that QTemporaryDir can delete its contents.
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(contentOf(path), QByteArray("old\r\n"));
}

// A full disk, as this process sees it: writes beyond `bytes` fail (EFBIG
// instead of the signal), until the guard ends.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignored before the limit drops, because the signal's default action ends the process.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Lowers just the soft limit, which an ordinary process may raise again afterwards.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(TextFile, AFullDiskIsAnErrorAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    platform::saveTextLines(path, {QByteArray("old")});
    // Less than the buffer of the file: the write itself succeeds, the flush
    // at the end is what fails.
    const QList<QByteArray> lines(300, QByteArray("a line of the new report"));
    {
        // Each line takes 24 bytes plus CR LF, so 300 lines make 7800 bytes, well over the limit.
        const FileSizeLimit full(1024);
        EXPECT_THROW(platform::saveTextLines(path, lines), platform::FileError);
    }
    EXPECT_EQ(contentOf(path), QByteArray("old\r\n"));
    // Nothing but the report may remain, so a leftover temporary file fails here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.csv")});
}

TEST(TextFile, AFolderInTheWayIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    EXPECT_THROW(platform::saveFileAtomically(path, "x"), platform::FileError);
    EXPECT_TRUE(QFileInfo(path).isDir());
}

} // namespace
