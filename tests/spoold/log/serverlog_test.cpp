/*
 * Checks the log's text format from both sides: escaped(), value() and line() must give exactly
 * the expected bytes, and parseServerLogLine() must read a line's time, unit, event and fields
 * back unchanged. Most tests work on strings alone with the fixed time kWhen. One writes to a log
 * file in a temporary directory, to see how write() goes on after a line that was cut short, and
 * the last gives the parser lines it must refuse.
 */
#include "spoold/log/serverlog.h"
#include "tests/support/serverlogevents.h"
#include "tests/support/spooltestutil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace spoold;
using namespace spoold::log;

namespace {

struct EscapeCase
{
    const char *what;
    QByteArray text;
    QByteArray logged;
};

class LogEscapeTest : public ::testing::TestWithParam<EscapeCase>
{
};

// Names from clients must not turn the log into a binary file or split a line.
TEST_P(LogEscapeTest, KeepsTheLogReadableText)
{
    EXPECT_EQ(ServerLog::escaped(GetParam().text), GetParam().logged);
}

// Valid UTF-8 of two, three and four bytes stays as it is, while bytes that form no valid sequence
// are written one by one as \x and two upper-case digits. A backslash is doubled, so that text
// such as C:\x41 cannot be taken for an escape. The explicit length 4 keeps the NUL inside the
// array. Some literals are split before "e", which would otherwise count as a further hex digit.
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
    [](const ::testing::TestParamInfo<EscapeCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

// Whole seconds only, as a log line holds no milliseconds and the parsed time must compare equal.
const QDateTime kWhen(QDate(2024, 5, 6), QTime(7, 8, 9));

TEST(ServerLog, OneEventIsOneLine)
{
    EXPECT_EQ(ServerLog::line(kWhen, LogEvent::JobsQueued, {{"name", "a\nb"}}),
              "2024-05-06 07:08:09 jobs queued name=a\\x0Ab\n");
    // Without fields the line ends right after the event, with no blank left over.
    EXPECT_EQ(ServerLog::line(kWhen, LogEvent::ServerStopped),
              "2024-05-06 07:08:09 server stopped\n");
}

struct ValueCase
{
    const char *what;
    QByteArray value;
    QByteArray logged;
};

class LogValueTest : public ::testing::TestWithParam<ValueCase>
{
};

// Blanks part the fields and the first "=" ends a key: a value that holds
// either, a quote, or nothing is quoted, and every value reads back as it was.
TEST_P(LogValueTest, StandsAsOneFieldAndReadsBack)
{
    const ValueCase &c = GetParam();
    EXPECT_EQ(ServerLog::value(c.value), c.logged);
    // The value stands both first and last with a plain number between them, so a quote closed too
    // early or too late would spoil a neighbouring field.
    const QByteArray line = ServerLog::line(
        kWhen, LogEvent::ImportRefused, {{"source", c.value}, {"size", 7}, {"reason", c.value}});
    // The parser takes a line without its line break.
    const std::optional<ServerLogEvent> event = parseServerLogLine(line.chopped(1));
    ASSERT_TRUE(event) << line.constData();
    EXPECT_EQ(event->when, kWhen);
    EXPECT_EQ(event->unit, "import");
    EXPECT_EQ(event->event, "refused");
    const QList<std::pair<QByteArray, QByteArray>> fields{
        {"source", c.value}, {"size", "7"}, {"reason", c.value}};
    EXPECT_EQ(event->fields, fields);
}

// Quotes are added for a blank, a "=", a quote or an empty value. Control bytes alone need none,
// because their escapes contain neither blank nor "=". Inside quotes both escapes apply: a\"
// becomes "a\\\"", the backslash doubled and the quote escaped.
INSTANTIATE_TEST_SUITE_P(Cases, LogValueTest,
                         ::testing::Values(ValueCase{"plain", "import.job", "import.job"},
                                           ValueCase{"empty", "", "\"\""},
                                           ValueCase{"blank", "import job", "\"import job\""},
                                           ValueCase{"equals", "a=b", "\"a=b\""},
                                           ValueCase{"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
                                           ValueCase{"backslash_quote", "a\\\"", "\"a\\\\\\\"\""},
                                           ValueCase{"control_bytes", QByteArray("a\0b\r\n", 5),
                                                     "a\\x00b\\x0D\\x0A"},
                                           ValueCase{"utf8_and_latin1",
                                                     "Gr\xC3\xBC\xC3\x9F"
                                                     "e Gr\xFC\xDF"
                                                     "e",
                                                     "\"Gr\xC3\xBC\xC3\x9F"
                                                     "e Gr\\xFC\\xDF"
                                                     "e\""},
                                           ValueCase{"escape_lookalike", "\\x41", "\\\\x41"}),
                         [](const ::testing::TestParamInfo<ValueCase> &paramInfo) {
                             return std::string(paramInfo.param.what);
                         });

TEST(ServerLog, ALineCutShortBeforeIsEndedFirst)
{
    QTemporaryDir dir;
    ServerLog log(QFile::encodeName(dir.path()));
    // The name is made from today's date, so the file prepared here is the one write() appends to.
    const QString path =
        dir.filePath(QString::fromLatin1(ServerLog::fileName(QDate::currentDate())));
    // What a full disk leaves: the last line without its end.
    ASSERT_TRUE(spooltest::writeFile(path, "2024-05-06 07:08:09 jobs queued name=cut sh"));
    log.write(LogEvent::JobsQueued, {{"name", "next"}});
    const QList<QByteArray> lines = spooltest::readFile(path).split('\n');
    ASSERT_EQ(lines.size(), 3); // the cut line, the new one, the empty rest
    EXPECT_EQ(lines[0], "2024-05-06 07:08:09 jobs queued name=cut sh");
    EXPECT_TRUE(lines[1].endsWith(" jobs queued name=next")) << lines[1].constData();
    log.write(LogEvent::JobsQueued, {{"name", "after"}});
    // One line break ends the cut line and one ends each new line. A fourth would mean that
    // write() had ended a line that was already complete.
    EXPECT_EQ(spooltest::readFile(path).count('\n'), 3);
}

// What the log never writes is no event: the old sentences, a blank in an
// unquoted value, a quote left open, an escape the log does not make.
TEST(ServerLogEvents, ALineNotInTheFormatIsNoEvent)
{
    // The escape \x0a is refused for its lower-case digit, since the log writes \x0A. The last
    // line has a date but no time.
    for (const char *line :
         {"2024-05-06 07:08:09 [jobs] queued an import of x",
          "2024-05-06 07:08:09 jobs queued name=a b", "2024-05-06 07:08:09 jobs queued name=\"a b",
          "2024-05-06 07:08:09 jobs queued name=a\\q",
          "2024-05-06 07:08:09 jobs queued name=a\\x0a", "2024-05-06 jobs queued"})
        EXPECT_FALSE(parseServerLogLine(line)) << line;
}

} // namespace
