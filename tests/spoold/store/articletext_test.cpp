/*
 * Checks the functions that take an article's text apart and put it together again. Splitting at
 * the first empty line decides what counts as header, and the info header is added to or removed
 * from that part alone. Smaller tests cover reading one field, the list of newsgroups and line
 * ends.
 */
#include "spoold/store/articletext.h"

#include <gtest/gtest.h>

using namespace spoold;
using namespace spoold::store;

namespace {

struct FieldCase
{
    const char *header;
    const char *name;
    // Tells a field with an empty value from a missing one, as both give an empty value.
    bool found;
    const char *value;
};

class HeaderFieldTest : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(HeaderFieldTest, FindsTheFirstLineOfThatName)
{
    const FieldCase &c = GetParam();
    bool found = false;
    EXPECT_EQ(headerField(c.header, c.name, &found), QByteArray(c.value));
    EXPECT_EQ(found, c.found);
}

// Names are compared whole and without regard to case. Unfolding removes the CR LF but keeps the
// tab, and a continuation line never counts as a field.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFieldTest,
    ::testing::Values(FieldCase{"Subject: Hi\r\nFrom: a", "subject", true, "Hi"},
                      FieldCase{"subject: Hi\r\nFrom: a", "SUBJECT", true, "Hi"},
                      FieldCase{"From: a\r\nSubject:  two blanks", "Subject", true, "two blanks"},
                      FieldCase{"Subject:tight", "Subject", true, "tight"},
                      FieldCase{"Subject: folded\r\n\tsecond\r\nX: y", "Subject", true,
                                "folded\tsecond"},
                      FieldCase{"X-Subject: no\r\nSubject: yes", "Subject", true, "yes"},
                      FieldCase{"Subject: first\r\nSubject: second", "Subject", true, "first"},
                      FieldCase{"Subject:", "Subject", true, ""},
                      FieldCase{"Subjects: x", "Subject", false, ""},
                      FieldCase{"From: a\r\n Subject: continuation", "Subject", false, ""},
                      FieldCase{"", "Subject", false, ""}));

TEST(ArticleText, SplitsAtTheFirstEmptyLine)
{
    const ArticleParts parts = splitArticle("A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore");
    EXPECT_TRUE(parts.hasSeparator);
    // The CR LF pairs of the separator belong to neither part, and later empty lines stay in the
    // body.
    EXPECT_EQ(parts.header, "A: 1\r\nB: 2");
    EXPECT_EQ(parts.body, "body\r\n\r\nmore");

    const ArticleParts none = splitArticle("A: 1\r\nno empty line\r\n");
    // Without an empty line everything is body, even lines that look like fields.
    EXPECT_FALSE(none.hasSeparator);
    EXPECT_TRUE(none.header.isEmpty());
    EXPECT_EQ(none.body, "A: 1\r\nno empty line\r\n");
}

TEST(ArticleText, InfoHeaderReplacesAnyThatCameWithTheArticle)
{
    const QDateTime received(QDate(2024, 3, 9), QTime(7, 5, 1));
    const QByteArray stored =
        withInfoHeader("Newsgroups: a\r\nX-Corvane-Info: score=999 received=1\r\n"
                       "\tfolded\r\nSubject: s\r\n\r\nbody\r\n",
                       -12, received);
    // The old field goes together with its folded line, and the new one is put at the end of the
    // header. The time 2024-03-09 07:05:01 becomes 20240309070501.
    EXPECT_EQ(stored, "Newsgroups: a\r\nSubject: s\r\nX-Corvane-Info: score=-12 "
                      "received=20240309070501\r\n\r\nbody\r\n");
    EXPECT_EQ(exportForm(stored), "Newsgroups: a\r\nSubject: s\r\n\r\nbody\r\n");
}

TEST(ArticleText, ExportFormKeepsTheBodyByteForByte)
{
    const QByteArray body = "line\r\nx-corvane-info: in the body stays\r\n\r\n";
    // The info field was the only one, so the header is empty but the separator stays.
    EXPECT_EQ(exportForm("X-Corvane-Info: score=1 received=2\r\n\r\n" + body), "\r\n\r\n" + body);
    EXPECT_EQ(exportForm("no header at all"), "no header at all");
}

TEST(ArticleText, NewsgroupListSplitsTrimsAndDropsDuplicates)
{
    // The first appearance sets the order; the empty entry and the second a.b are dropped.
    EXPECT_EQ(newsgroupList(" a.b ,c.d,,a.b, e"), (QByteArrayList{"a.b", "c.d", "e"}));
    EXPECT_TRUE(newsgroupList(" , ").isEmpty());
}

TEST(ArticleText, BareLineFeedsBecomeCrLf)
{
    // An existing CR LF is not doubled, and a missing line end is not added.
    EXPECT_EQ(toCrLf("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
    EXPECT_EQ(toCrLf("no end"), "no end");
}

} // namespace
