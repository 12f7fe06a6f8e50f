#include "spoold/log/serverlog.h"
#include "tests/support/spooltestutil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace spoold;

namespace {

struct EscapeCase
{
    const char *what;
    QByteArray message;
    QByteArray logged;
};

class LogEscapeTest : public ::testing::TestWithParam<EscapeCase>
{
};

// Names from clients must not turn the log into a binary file or split a line.
TEST_P(LogEscapeTest, KeepsTheLogReadableText)
{
    EXPECT_EQ(ServerLog::escaped(GetParam().message), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEscapeTest,
    ::testing::Values(
        EscapeCase{"plain", "import of batch.txt", "import of batch.txt"},
        EscapeCase{"nul_and_ff", QByteArray("a\0b\xFF", 4), "a\\x00b\\xFF"},
        EscapeCase{"line_breaks", "one\r\ntwo\tthree\x7F", "one\\x0D\\x0Atwo\\x09three\\x7F"},
        EscapeCase{"backslash", "C:\\x41", "C:\\\\x41"},
        EscapeCase{"utf8",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC \xF0\x9F\x93\xB0",
                   "Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC \xF0\x9F\x93\xB0"},
        EscapeCase{"latin1",
                   "Gr\xFC\xDF"
                   "e",
                   "Gr\\xFC\\xDF"
                   "e"},
        EscapeCase{"overlong_and_surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
        EscapeCase{"cut_sequence", "x\xE2\x82", "x\\xE2\\x82"}),
    [](const ::testing::TestParamInfo<EscapeCase> &info) { return std::string(info.param.what); });

TEST(ServerLog, OneEventIsOneLine)
{
    const QByteArray line = ServerLog::line(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), "jobs",
                                            "queued an import of a\nb");
    EXPECT_EQ(line, "2024-05-06 07:08:09 [jobs] queued an import of a\\x0Ab\n");
}

TEST(ServerLog, ALineCutShortBeforeIsEndedFirst)
{
    QTemporaryDir dir;
    ServerLog log(QFile::encodeName(dir.path()));
    const QString path =
        dir.filePath(QString::fromLatin1(ServerLog::fileName(QDate::currentDate())));
    // What a full disk leaves: the last line without its end.
    ASSERT_TRUE(spooltest::writeFile(path, "2024-05-06 07:08:09 [jobs] cut sh"));
    log.write("jobs", "next");
    const QList<QByteArray> lines = spooltest::readFile(path).split('\n');
    ASSERT_EQ(lines.size(), 3); // the cut line, the new one, the empty rest
    EXPECT_EQ(lines[0], "2024-05-06 07:08:09 [jobs] cut sh");
    EXPECT_TRUE(lines[1].endsWith(" [jobs] next")) << lines[1].constData();
    log.write("jobs", "after");
    EXPECT_EQ(spooltest::readFile(path).count('\n'), 3);
}

} // namespace
