// The server file browser without widgets: entries, their folders, the file
// listing, reading a file for display and the guarded delete, on a temporary
// base directory.

#include "fileview/fileview.h"
#include "platform/filelist.h"
#include "platform/textfile.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using fileview::deleteViewFile;
using fileview::entryDirectory;
using fileview::joinPath;
using fileview::readViewFile;
using fileview::serverEntries;

namespace {

// Gives a test its own base directory. folder() and file() take paths relative to it, and at()
// turns such a path into the full one that the functions under test expect.
class Base
{
public:
    // A constructor cannot use ASSERT, which returns from a void function, so a bad directory is
    // reported here and the test still goes on.
    Base() { EXPECT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.path(); }
    QString at(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // mkpath() also creates the parents and succeeds when the folder is already there, so calling
    // this after file() has filled the same tree does no harm. A failed ASSERT leaves this helper
    // but not the calling test.
    void folder(const char *relative) const
    {
        ASSERT_TRUE(QDir().mkpath(at(QLatin1String(relative))));
    }
    // Returns the full path for the call under test, which is why the check is an EXPECT: ASSERT
    // needs a void function. Tests pass names such as "logs/f" without calling folder() first, so
    // they rely on writeFile() to make the parent folder.
    QString file(const char *relative, const QByteArray &content = "x") const
    {
        QString name = at(QLatin1String(relative));
        EXPECT_TRUE(writeFile(name, content));
        return name;
    }

private:
    TemporaryFolder m_dir;
};

// Turns a FileError into its message so that tests can search the text. Another type of exception
// passes through and fails the test. When nothing is thrown, "no error" comes back, which holds
// none of the texts searched for, so the check on it fails too.
std::string what(const std::function<void()> &action)
{
    try {
        action();
    } catch (const platform::FileError &error) {
        // The message is copied into the returned string before the handler ends, so it outlives
        // the exception object.
        return error.what();
    }
    return "no error";
}

// toStdString() gives UTF-8, so the search compares bytes and is sensitive to case.
bool contains(const std::string &text, const QString &part)
{
    return text.find(part.toStdString()) != std::string::npos;
}

} // namespace

// --- joinPath ---

struct JoinCase
{
    const char *base;
    const char *relative;
    const char *joined;
};

class JoinPathTest : public testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinPathTest, OneSeparatorWhateverTheBaseEndsWith)
{
    const JoinCase &c = GetParam();
    EXPECT_EQ(joinPath(QLatin1String(c.base), QLatin1String(c.relative)), QLatin1String(c.joined));
}

// A base that ends in a separator gets no second one, which also keeps "/" from giving "//logs".
// An empty base adds none at all: "logs" stays relative instead of turning into "/logs".
INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest,
                         testing::Values(JoinCase{"/srv/corvane", "logs", "/srv/corvane/logs"},
                                         JoinCase{"/srv/corvane/", "logs", "/srv/corvane/logs"},
                                         JoinCase{"/", "logs", "/logs"},
                                         JoinCase{"", "logs", "logs"}));

// --- serverEntries ---

class ServerEntriesTest : public testing::TestWithParam<bool>
{
};

// Runs with and without a separator at the end of the server path; the entries must be the same.
// The plain files notes.txt and readme and the dot folders .trash and .git must not turn up.
TEST_P(ServerEntriesTest, QueuesMailboxesLogsAndServerFolders)
{
    Base base;
    for (const char *folder :
         {"groups/news.out", "mails/mail.out", "mails/MAIL.Out2", "mails/Admin", "mails/.trash",
          "mails/bob", "logs", "server/Spam", "server/.git", "server/cfg"})
        base.folder(folder);
    // Differs from mails/mail.out only in case, so it must be left out of the "Mail -> " entries
    // like the queue itself. MAIL.Out2 is listed, which shows that the whole name is compared and
    // not its beginning.
    base.folder("mails/Mail.OUT");
    base.file("mails/notes.txt");
    base.file("server/readme");
    const QString serverPath = GetParam() ? base.path() + QLatin1Char('/') : base.path();

    // The order is part of the contract: the two queues, the mail folders, the logs, then the
    // server folders. Within a group, case does not count: "bob" stands before "MAIL.Out2" and
    // "cfg" before "Spam", where byte order would put the capitals first.
    const QStringList expected{
        QStringLiteral("News.Out"),          QStringLiteral("Mail.Out"),
        QStringLiteral("Mail -> Admin"),     QStringLiteral("Mail -> bob"),
        QStringLiteral("Mail -> MAIL.Out2"), QStringLiteral("Logs"),
        QStringLiteral("Server -> cfg"),     QStringLiteral("Server -> Spam")};
    EXPECT_EQ(serverEntries(serverPath), expected);
}

INSTANTIATE_TEST_SUITE_P(TrailingSeparator, ServerEntriesTest, testing::Bool());

// News.Out, Mail.Out and Logs do not depend on the disk. Even a base that does not exist yields
// these three and no exception, so a missing folder shows up when the entry is listed.
TEST(ServerEntries, MissingFoldersAddNoEntries)
{
    Base base;
    EXPECT_EQ(serverEntries(base.at(QStringLiteral("nowhere"))),
              (QStringList{QStringLiteral("News.Out"), QStringLiteral("Mail.Out"),
                           QStringLiteral("Logs")}));
}

// --- entryDirectory ---

struct EntryCase
{
    const char *entry;
    const char *folder; // under the base; null: no such entry
};

class EntryDirectoryTest : public testing::TestWithParam<EntryCase>
{
};

// A null folder stands for an entry that must be refused with a FileError saying "no such entry";
// a different message fails the case as well.
TEST_P(EntryDirectoryTest, FolderOfTheEntry)
{
    Base base;
    // Just these two folders exist. The queues and the logs must therefore resolve without a look
    // at the disk, while "MAIL -> ADMIN" needs one to find the stored spelling "Admin".
    base.folder("mails/Admin");
    base.folder("server/Spam");
    const EntryCase &c = GetParam();
    if (c.folder) {
        EXPECT_EQ(entryDirectory(base.path(), QLatin1String(c.entry)),
                  base.at(QLatin1String(c.folder)));
    } else {
        const std::string error =
            what([&] { entryDirectory(base.path(), QLatin1String(c.entry)); });
        EXPECT_TRUE(contains(error, QStringLiteral("no such entry"))) << error;
    }
}

// An unknown name such as "carol" is passed through, but "..", "../../etc" and an empty name are
// refused: joined to the mails or server folder they would lead out of it or name the folder
// itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryDirectoryTest,
    testing::Values(EntryCase{"News.Out", "groups/news.out"},
                    EntryCase{"news.out", "groups/news.out"},
                    EntryCase{"Mail.Out", "mails/mail.out"}, EntryCase{"LOGS", "logs"},
                    // The folder as stored on disk, also when typed in another case.
                    EntryCase{"Mail -> Admin", "mails/Admin"},
                    EntryCase{"MAIL -> ADMIN", "mails/Admin"},
                    EntryCase{"server -> spam", "server/Spam"},
                    // A folder that is not there keeps its name (and fails when listed).
                    EntryCase{"Mail -> carol", "mails/carol"}, EntryCase{"Queue", nullptr},
                    EntryCase{"Other -> Admin", nullptr}, EntryCase{"Mail -> ../../etc", nullptr},
                    EntryCase{"Mail -> ..", nullptr}, EntryCase{"Server -> ", nullptr}));

// --- listFiles ---

TEST(ListFiles, RegularVisibleFilesSortedWithoutRegardToCase)
{
    Base base;
    // The hidden file, the subfolder and the pipe made below must be missing from the list.
    // "A.log" comes before "a2.LOG" because the dot sorts before the digit 2.
    for (const char *name : {"logs/b.log", "logs/A.log", "logs/c", "logs/.hidden", "logs/a2.LOG"})
        base.file(name);
    base.folder("logs/sub");
    // A pipe is neither a folder nor a regular file, so leaving out folders alone is not enough to
    // keep it off the list.
    ASSERT_EQ(::mkfifo(QFile::encodeName(base.at(QStringLiteral("logs/pipe"))).constData(), 0600),
              0);
    EXPECT_EQ(platform::listFiles(base.at(QStringLiteral("logs"))),
              (QStringList{QStringLiteral("A.log"), QStringLiteral("a2.LOG"),
                           QStringLiteral("b.log"), QStringLiteral("c")}));
}

// Follows such a name the whole way: listed as a QString, joined to its folder, opened again, and
// turned into something a person can read.
TEST(ListFiles, NamesThatAreNotUtf8AreListedAndOpenByTheirBytes)
{
    Base base;
    base.folder("logs");
    const QByteArray folder = QFile::encodeName(base.at(QStringLiteral("logs")));
    // The byte e9 followed by a dot is not valid UTF-8, and a line feed is legal in a file name.
    // The files are made with ::open() so that exactly these bytes reach the disk, with no QString
    // conversion in between.
    for (const QByteArray &name : {QByteArray("caf\xe9.log"), QByteArray("two\nlines")}) {
        const int fd =
            ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Each file holds its own name as content, so reading it back later proves that the right
        // file was opened.
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    const QStringList names = platform::listFiles(base.at(QStringLiteral("logs")));
    // Stops here on a wrong count, since the loop below would otherwise check too few names or
    // none.
    ASSERT_EQ(names.size(), 2);
    QStringList readable;
    for (const QString &name : names) {
        readable << platform::readableFileName(name);
        const QByteArray bytes = platform::encodeFileName(name);
        // The text read equals the encoded name just when the listed QString still leads to the
        // same bytes on disk.
        EXPECT_EQ(
            fileview::readViewFile(fileview::joinPath(base.at(QStringLiteral("logs")), name)).text,
            bytes);
    }
    // The readable form is for display: the bytes e9 and 0a appear as the escapes \xe9 and \x0a,
    // so a name with a line feed stays on one line.
    EXPECT_EQ(readable,
              (QStringList{QStringLiteral("caf\\xe9.log"), QStringLiteral("two\\x0alines")}));
}

TEST(FileNames, BytesRoundTripWhateverTheirEncoding)
{
    // Besides plain and valid UTF-8 names, these are a Latin-1 byte, an encoded surrogate, an
    // overlong slash and a sequence cut short. An ordinary UTF-8 decoder puts replacement
    // characters in their place, and the original bytes, and with them the file, could not be
    // found again.
    for (const QByteArray &bytes :
         {QByteArray("plain.txt"), QByteArray("J\xc3\xbcrgen"), QByteArray("J\xfcrgen"),
          QByteArray("\xed\xa0\x80 surrogate"), QByteArray("\xc0\xaf overlong"),
          QByteArray("\xf0\x9f\x98\x80 emoji"), QByteArray("cut \xe2\x82")}) {
        EXPECT_EQ(platform::encodeFileName(platform::decodeFileName(bytes)), bytes)
            << bytes.toHex().constData();
    }
    // The round trip alone would also hold for a private encoding. Valid UTF-8 must decode to the
    // ordinary text, so that names compare equal to what a user types.
    EXPECT_EQ(platform::decodeFileName("J\xc3\xbcrgen"), QString::fromUtf8("J\xc3\xbcrgen"));
}

// The parent folder is missing as well. Listing must throw instead of returning an empty list,
// which would look like a folder without files.
TEST(ListFiles, MissingFolderNamesPathAndReason)
{
    Base base;
    const QString missing = base.at(QStringLiteral("groups/news.out"));
    const std::string error = what([&] { platform::listFiles(missing); });
    EXPECT_TRUE(contains(error, missing)) << error;
    EXPECT_TRUE(contains(error, QStringLiteral("No such file or directory"))) << error;
}

// --- readViewFile ---

struct ReadCase
{
    const char *name;
    // A QByteArray, as the content may hold a NUL where a C string would end.
    QByteArray content;
    qint64 maxBytes;
    QByteArray text;
    // True when the cap cost some text. Stopping at a NUL does not count as a cut.
    bool truncated;
};

class ReadViewFileTest : public testing::TestWithParam<ReadCase>
{
};

// Text longer than the pieces a file is read in (a few megabytes), with a
// NUL at `nul` when that is not negative.
QByteArray longText(qsizetype size, qsizetype nul = -1)
{
    // With `nul` at 3 << 20 the text before it is exactly 3 MiB long, which is what the matching
    // case expects to read.
    QByteArray text(size, 'a');
    if (nul >= 0)
        text[nul] = '\0';
    return text;
}

// fileSize is the size on disk, whatever was shown of it: "head\0tail" gives the four bytes "head"
// but a size of 9.
TEST_P(ReadViewFileTest, TextUpToTheFirstNulAndTheCap)
{
    Base base;
    const ReadCase &c = GetParam();
    const QString path = base.file("logs/f", c.content);
    const fileview::ViewFileText file = readViewFile(path, c.maxBytes);
    EXPECT_EQ(file.text, c.text);
    EXPECT_EQ(file.truncated, c.truncated);
    EXPECT_EQ(file.fileSize, c.content.size());
}

// Contents with a NUL pass their length, because a QByteArray made from a bare literal would stop
// at it. With a cap of 4, "0123456789" is truncated, "0123" is not, and neither is "0123\0": the
// one byte past the cap is the NUL that ends the text, so nothing to show was lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadViewFileTest,
    testing::Values(ReadCase{"whole", "a\r\nb\nc", 100, "a\r\nb\nc", false},
                    ReadCase{"empty", "", 100, "", false},
                    ReadCase{"nul", QByteArray("head\0tail", 9), 100, "head", false},
                    ReadCase{"nul first", QByteArray("\0tail", 5), 100, "", false},
                    ReadCase{"over the cap", "0123456789", 4, "0123", true},
                    ReadCase{"exactly the cap", "0123", 4, "0123", false},
                    ReadCase{"nul after the cap", QByteArray("0123\0", 5), 4, "0123", false},
                    ReadCase{"long", longText(5 << 20), 6 << 20, longText(5 << 20), false},
                    ReadCase{"nul in a later piece", longText(5 << 20, 3 << 20), 6 << 20,
                             longText(3 << 20), false},
                    ReadCase{"long over the cap", longText(5 << 20), 3 << 20, longText(3 << 20),
                             true}),
    [](const testing::TestParamInfo<ReadCase> &paramInfo) {
        // GoogleTest takes letters, digits and underscores in a test name, so the spaces have to
        // go. The names must also stay distinct after that.
        std::string name = paramInfo.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A daemon keeps a lock on the log it writes: the log is read all the same,
// without waiting, and said to be written.
TEST(ReadViewFile, FileHeldExclusivelyIsReadAsBeingWritten)
{
    Base base;
    const QString path = base.file("logs/spoold.log", "line 1\nline 2\n");
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A flock() lock belongs to the open file description. The reader opens the file anew, so this
    // lock stands in its way even within one process, and no second process is needed.
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // A reader that waited for the lock would hang here, since the same thread releases it further
    // down.
    const fileview::ViewFileText held = readViewFile(path);
    EXPECT_EQ(held.text, "line 1\nline 2\n");
    EXPECT_TRUE(held.beingWritten);
    ::close(writer);
    // Closing the one descriptor has released the lock, so the flag must reflect the moment of
    // reading.
    const fileview::ViewFileText unlocked = readViewFile(path);
    EXPECT_EQ(unlocked.text, "line 1\nline 2\n");
    EXPECT_FALSE(unlocked.beingWritten);
}

// A file may hold more than its size said when it was opened (a log written
// meanwhile, or a file of /proc, whose size is 0): it is read to its end.
TEST(ReadViewFile, MoreThanTheSizeSaidIsReadToTheEnd)
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // The arguments are separated by NULs and the viewer stops at the first one, so just the
    // program name is expected.
    const QByteArray expected = cmdline.readAll().split('\0').front();
    ASSERT_FALSE(expected.isEmpty());
    const fileview::ViewFileText file = readViewFile(cmdline.fileName());
    EXPECT_EQ(file.text, expected);
    // The size stays the one reported for the file, 0, although text was read. A reader that took
    // it as the number of bytes to fetch would return nothing.
    EXPECT_EQ(file.fileSize, 0);
    EXPECT_FALSE(file.truncated);
}

TEST(ReadViewFile, UnreadableFilesNamePathAndReason)
{
    Base base;
    const QString missing = base.at(QStringLiteral("logs/gone"));
    const QString pipe = base.at(QStringLiteral("pipe"));
    // Opening a pipe for reading normally waits for a writer. There is none, so a plain blocking
    // open would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const auto &[path, reason] :
         {std::pair{missing, QStringLiteral("No such file or directory")},
          std::pair{pipe, QStringLiteral("not a regular file")},
          std::pair{base.path(), QStringLiteral("not a regular file")}}) {
        // A structured binding cannot be captured directly in C++17, hence the reference `file`
        // bound to it.
        const std::string error = what([&file = path] { readViewFile(file); });
        EXPECT_TRUE(contains(error, path)) << error;
        EXPECT_TRUE(contains(error, reason)) << error;
    }
}

// --- deleteViewFile ---

TEST(DeleteViewFile, RemovesAFileOfTheFolder)
{
    Base base;
    const QString folder = base.at(QStringLiteral("logs"));
    const QString path = base.file("logs/old.log");
    // The result tells whether a file was removed. The second call, on a path that no longer
    // exists, returns false without throwing.
    EXPECT_TRUE(deleteViewFile(folder, path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(deleteViewFile(folder, path)); // gone already
}

TEST(DeleteViewFile, RemovesALinkNotItsTarget)
{
    Base base;
    const QString outside = base.file("outside/precious");
    const QString link = base.at(QStringLiteral("logs/link"));
    base.folder("logs");
    ASSERT_TRUE(QFile::link(outside, link));
    EXPECT_TRUE(deleteViewFile(base.at(QStringLiteral("logs")), link));
    // QFileInfo::exists() follows links and would describe the target; isSymLink() looks at the
    // link itself.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

struct RefusedCase
{
    const char *name;
    const char *folder;
    const char *path;
};

class DeleteRefusedTest : public testing::TestWithParam<RefusedCase>
{
};

// The refusal is a plain false, and the files and the subfolder set up here must all survive it,
// whichever path was asked for.
TEST_P(DeleteRefusedTest, NothingOutsideTheFolderNorAFolder)
{
    Base base;
    base.file("logs/a.log");
    base.folder("logs/sub");
    const QString kept = base.file("outside/precious");
    const RefusedCase &c = GetParam();
    EXPECT_FALSE(deleteViewFile(base.at(QLatin1String(c.folder)), base.at(QLatin1String(c.path))));
    EXPECT_TRUE(QFileInfo::exists(base.at(QStringLiteral("logs/a.log"))));
    EXPECT_TRUE(QFileInfo::exists(base.at(QStringLiteral("logs/sub"))));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

// "logs/../outside/precious" begins with the folder's path as text yet lies outside, so comparing
// prefixes is not enough. "logs/sub/x" is below the folder but not directly in it, and "logs/"
// names no file at all.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteRefusedTest,
                         testing::Values(RefusedCase{"other_folder", "logs", "outside/precious"},
                                         RefusedCase{"climbs_out", "logs",
                                                     "logs/../outside/precious"},
                                         RefusedCase{"deeper", "logs", "logs/sub/x"},
                                         RefusedCase{"a_folder", "logs", "logs/sub"},
                                         RefusedCase{"no_file", "logs", "logs/"}),
                         [](const testing::TestParamInfo<RefusedCase> &paramInfo) {
                             // These names already have underscores for spaces, so they can serve
                             // as test names unchanged.
                             return std::string(paramInfo.param.name);
                         });
