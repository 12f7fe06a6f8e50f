/*
 * Checks that an event becomes one readable line of the log. Bytes that could break the line or
 * the encoding are written as \x and two hex digits, while valid UTF-8 stays as it is.
 */
#include "spoold/store/serverlog.h"

#include <gtest/gtest.h>

using namespace spoold;

namespace {

struct EscapeCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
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

// A backslash is doubled so that a literal \x41 in a message cannot be taken for an escaped byte.
// A sequence that is cut off, overlong or a surrogate is escaped byte by byte.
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
    // The message's own line feed becomes \x0A; the only real one ends the entry.
    EXPECT_EQ(line, "2024-05-06 07:08:09 [jobs] queued an import of a\\x0Ab\n");
}

} // namespace
