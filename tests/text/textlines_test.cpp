// 8-bit text split into lines, and the text shown for a line.

#include "text/textlines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *what;
    QByteArray text;
    QList<QByteArray> lines;
};

// Runs one test for each row of the table below.
class SplitTest : public testing::TestWithParam<SplitCase>
{
};

// Copied lines and views into the text hold the same lines, and the spans of
// the text are theirs.
TEST_P(SplitTest, CopiesViewsAndSpansHoldTheSameLines)
{
    // All three functions get the same text, so a break rule changed in one of them alone shows up
    // here.
    const SplitCase &c = GetParam();
    EXPECT_EQ(text::splitTextLines(c.text), c.lines);
    EXPECT_EQ(text::textLineViews(c.text), c.lines);
    QList<QByteArray> spanned;
    // A span runs from its start up to, but not including, its end, and leaves out the line break.
    for (const auto &[start, end] : text::textLineSpans(c.text))
        spanned << c.text.mid(start, end - start);
    EXPECT_EQ(spanned, c.lines);
}

using L = QList<QByteArray>;

// CR LF is one break, and a CR or LF outside such a pair is one too: "\n\r\n\ra" has the breaks
// LF, CR LF and CR, hence three empty lines before "a". A break at the very end opens no further
// line. Texts with a zero byte are given with a length, because a plain literal would be cut at
// that byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    testing::Values(SplitCase{"CrLf", "a\r\nb\r\n", L{"a", "b"}},
                    SplitCase{"Lf", "a\nb\n", L{"a", "b"}}, SplitCase{"Cr", "a\rb", L{"a", "b"}},
                    SplitCase{"EmptyLineInside", "head\r\n\r\nbody\r\n", L{"head", "", "body"}},
                    SplitCase{"LfThenCrIsTwoBreaks", "a\n\rb", L{"a", "", "b"}},
                    SplitCase{"CrThenCrLfIsTwoBreaks", "a\r\r\nb", L{"a", "", "b"}},
                    SplitCase{"ZeroByteEndsTheText", QByteArray("a\r\nb\0c\r\nd", 10), L{"a", "b"}},
                    SplitCase{"ZeroByteAfterABreak", QByteArray("a\r\n\0b", 5), L{"a"}},
                    SplitCase{"OnlyABreak", "\r\n", L{""}}, SplitCase{"Empty", QByteArray(), L{}},
                    SplitCase{"EightBitBytesKept", "\xe4\xf6\n\xff", L{"\xe4\xf6", "\xff"}},
                    SplitCase{"ControlBytesKept", "\x01\x7f\t\n", L{"\x01\x7f\t"}},
                    SplitCase{"LastLineWithoutABreak", "a\r\nlast", L{"a", "last"}},
                    SplitCase{"CrAtTheVeryEnd", "a\r", L{"a"}},
                    SplitCase{"EmptyLinesFirst", "\n\r\n\ra", L{"", "", "", "a"}},
                    SplitCase{"ZeroByteFirst", QByteArray("\0a\n", 3), L{}},
                    SplitCase{"LongLine", QByteArray(100000, 'x') + "\r\ny",
                              L{QByteArray(100000, 'x'), "y"}}),
    [](const testing::TestParamInfo<SplitCase> &paramInfo) {
        return std::string(paramInfo.param.what);
    });

TEST(TextLines, DisplayText)
{
    // The second and third rows show the same text from different bytes: FC DF is not valid UTF-8
    // and is therefore read as Latin-1. In the last row "ab" fills two columns, so the tab becomes
    // six blanks.
    const std::pair<QByteArray, QString> cases[] = {
        {"abc", QStringLiteral("abc")},
        {"gr\xc3\xbc\xc3\x9f", QStringLiteral("gr\u00fc\u00df")}, // UTF-8
        {"gr\xfc\xdf", QStringLiteral("gr\u00fc\u00df")},         // Latin-1
        {"ab\tc", QStringLiteral("ab      c")},                   // tab to column 8
    };
    for (const auto &[line, shown] : cases)
        EXPECT_EQ(text::displayTextOf(line), shown) << line.toStdString();
}

} // namespace
