// Single articles and their header fields: GetArticle, ExtractHeader,
// GetHeaderField and ArticleSummary of TCorvane.

#include "tests/support/fakespool.h"

using platform::AutomationError;
using Lines = std::vector<std::string>;

namespace {

const QByteArray kArticle = "Subject: Hello\r\n\r\nbody\r\n";

} // namespace

// One GetArticle call, the text it must return and the server calls it must make, in order. An
// empty call list means that the request is refused before the server is asked.
struct FetchCase
{
    const char *name;
    int32_t groupIndex;
    int32_t artNo;
    bool exportForm;
    QByteArray text;
    Lines calls;
};

// CorvaneTest also serves plain TEST_F tests, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second ::testing::Test base.
class GetArticleCase : public CorvaneTest, public ::testing::WithParamInterface<FetchCase>
{
};

TEST_P(GetArticleCase, FetchesOnlyWithinTheStoredRange)
{
    const FetchCase &c = GetParam();
    // Articles exist at 5 and 7, which leaves 6 inside the range but without a text.
    connectAndLoad({{"misc", 3, 5, 7, {{5, kArticle}, {7, kArticle}}}});
    // Fills in the number range that GetArticle checks. Without it, 5 and 7 would be refused as on
    // a fresh table.
    ASSERT_TRUE(corvane->ReadGroupStats(0, false));
    // Drops what the preparation logged, so that calls() holds just the work of GetArticle.
    server.clearLog();

    EXPECT_EQ(corvane->GetArticle(c.groupIndex, c.artNo, c.exportForm), c.text);
    EXPECT_EQ(calls(), c.calls);
    // The handle opened for a fetch must be closed again, also when the number has no article.
    EXPECT_TRUE(openHandles.empty());
}

// The table holds one group at index 0, so -1 and 1 lie just outside it, as 4 and 8 lie just
// outside the range 5 to 7. Number 6 passes the range check and costs a full open, fetch and close
// before it gives an empty text. The handle is 102 because clearing the log does not restart the
// numbering; a fetch without ReadGroupStats before it gets 101, as in the error test below.
INSTANTIATE_TEST_SUITE_P(
    Corvane, GetArticleCase,
    ::testing::Values(
        FetchCase{"IndexBelowTable", -1, 5, false, "", {}},
        FetchCase{"IndexPastTable", 1, 5, false, "", {}},
        FetchCase{"NumberBelowRange", 0, 4, false, "", {}},
        FetchCase{"NumberAboveRange", 0, 8, false, "", {}},
        FetchCase{"LowestNumber",
                  0,
                  5,
                  false,
                  kArticle,
                  {"NewsGrpOpen(&'misc')", "NewsArtText(&102, &5)", "NewsGrpClose(&102)"}},
        FetchCase{"HighestNumber",
                  0,
                  7,
                  false,
                  kArticle,
                  {"NewsGrpOpen(&'misc')", "NewsArtText(&102, &7)", "NewsGrpClose(&102)"}},
        FetchCase{"NumberWithoutArticle",
                  0,
                  6,
                  false,
                  "",
                  {"NewsGrpOpen(&'misc')", "NewsArtText(&102, &6)", "NewsGrpClose(&102)"}},
        FetchCase{"ExportForm",
                  0,
                  5,
                  true,
                  "EXPORT " + kArticle,
                  {"NewsGrpOpen(&'misc')", "NewsArtTextExport(&102, &5)", "NewsGrpClose(&102)"}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(CorvaneTest, GetArticleOnFreshTableFetchesOnlyNumberZero)
{
    // No ReadGroupStats follows, so the 5 to 7 known to the server has not reached the table,
    // which acts as if the range were 0 to 0: 1 is refused without a call, 0 goes through.
    connectAndLoad({{"misc", 3, 5, 7, {{0, kArticle}}}});
    EXPECT_EQ(corvane->GetArticle(0, 1, false), "");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(corvane->GetArticle(0, 0, false), kArticle);
    // Open, fetch and close of the one request that passed.
    EXPECT_EQ(server.log().size(), 3u);
}

TEST_F(CorvaneTest, GetArticleOfGroupThatCannotBeOpenedClosesNothing)
{
    connectAndLoad({{"misc", 3, 5, 7, {}}});
    // Raising the upper bound by hand lets number 5 past the range check without ReadGroupStats,
    // whose own calls would show up in the log.
    corvane->Groups[0].ArtNoMax = 9;
    // A handle of -1 means that the group did not open. The log must end there, with no fetch and
    // no close of a handle that was never given out.
    server.answer(QStringLiteral("NewsGrpOpen"), int32_t(-1));
    EXPECT_EQ(corvane->GetArticle(0, 5, false), "");
    EXPECT_EQ(calls(), (Lines{"NewsGrpOpen(&'misc')"}));
}

TEST_F(CorvaneTest, GetArticleLetsServerErrorsThrough)
{
    connectAndLoad({{"misc", 3, 5, 7, {}}});
    corvane->Groups[0].ArtNoMax = 9;
    // The position counts from 0: call 0 opens the group with handle 101, call 1 fetches the text
    // and fails.
    server.failAt(1, QStringLiteral("Article store unavailable"));
    try {
        corvane->GetArticle(0, 5, false);
        FAIL() << "no error";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Article store unavailable"));
    }
    // The close still follows the failed fetch, so the handle is released while the exception
    // travels on to the caller.
    EXPECT_EQ(calls().back(), "NewsGrpClose(&101)");
    EXPECT_TRUE(openHandles.empty());
}

// A text function of one argument: input and the expected output.
struct TextCase
{
    const char *name;
    QByteArray (*function)(const QByteArray &);
    QByteArray input;
    QByteArray output;
};

class TextFunction : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextFunction, Gives)
{
    EXPECT_EQ(GetParam().function(GetParam().input), GetParam().output);
}

// Both are static members, so their addresses fit the plain function pointer in TextCase.
constexpr auto kHeader = &TCorvane::ExtractHeader;
constexpr auto kSummary = &TCorvane::ArticleSummary;

// The header ends before the first CR LF CR LF, and those four bytes are left out. A text without
// them has no header at all, so the result is empty and not the whole text; two bare line feeds do
// not count. The summary puts the subject first and leaves the place of a missing field empty,
// which is why a summary without a subject starts with a blank.
INSTANTIATE_TEST_SUITE_P(
    Corvane, TextFunction,
    ::testing::Values(
        TextCase{"HeaderOfTwoLines", kHeader, "A: 1\r\nB: 2\r\n\r\nbody", "A: 1\r\nB: 2"},
        TextCase{"HeaderWithoutEmptyLine", kHeader, "A: 1\r\nB: 2\r\nbody\r\n", ""},
        TextCase{"HeaderOfTextStartingWithEmptyLine", kHeader, "\r\n\r\nbody", ""},
        TextCase{"HeaderNotCutAtBareLineFeeds", kHeader, "A: 1\n\nbody\r\n\r\nx", "A: 1\n\nbody"},
        TextCase{"HeaderOfEmptyText", kHeader, "", ""},
        TextCase{"SummaryOfAllThree", kSummary,
                 "From: Ann <a@b>\r\nDate: Mon, 5 Jun 2000\r\nSubject: Hi",
                 "Hi (FROM: Ann <a@b>, DATE: Mon, 5 Jun 2000)"},
        TextCase{"SummaryWithoutSubject", kSummary, "From: Ann\r\nDate: d",
                 " (FROM: Ann, DATE: d)"},
        TextCase{"SummaryOfEmptyHeader", kSummary, "", " (FROM: , DATE: )"}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// One GetHeaderField call; an empty value stands for no match.
struct FieldCase
{
    const char *name;
    QByteArray text;
    QByteArray field;
    QByteArray value;
};

class HeaderField : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(HeaderField, Lookup)
{
    EXPECT_EQ(TCorvane::GetHeaderField(GetParam().text, GetParam().field), GetParam().value);
}

// H_SCORE and H_RECEIVED are no real fields but parts of the X-Corvane-Info value. For x=5 y=7 the
// score is what follows the first equals sign up to the next blank, 5, and the other is what
// follows the second, 7. Where signs are missing, reading starts after the last one found, or at
// the start of the value: x=5 y gives 5 y for H_RECEIVED.
const QByteArray kInfo = "From: a\r\nX-Corvane-Info: x=5 y=7\r\nSubject: s";

// A name matches at the start of the text or right after CR LF, and needs a colon and one blank
// behind it; a second blank belongs to the value. The value runs to the next CR LF or the end of
// the text, so a folded line is cut off. Case is ignored for ASCII letters alone: E4 and C4
// differ. The literal with E4 is split before "ber" because b and e are hex digits and would
// extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Corvane, HeaderField,
    ::testing::Values(
        FieldCase{"LowerName", "From: a\r\nSubject: Hello World", "subject", "Hello World"},
        FieldCase{"UpperName", "From: a\r\nSubject: Hello World", "SUBJECT", "Hello World"},
        FieldCase{"UpperText", "From: a\r\nSUBJECT: Hello World\r\n", "Subject", "Hello World"},
        FieldCase{"LowerText", "subject: Hello World\r\nFrom: a", "Subject", "Hello World"},
        FieldCase{"NoBlankAfterColon", "Subject:Hello\r\nFrom: a", "subject", ""},
        FieldCase{"TwoBlanksKeepOne", "Subject:  Hello", "subject", " Hello"},
        FieldCase{"FirstLine", "Date: Mon, 5 Jun 2000\r\nFrom: a", "date", "Mon, 5 Jun 2000"},
        FieldCase{"LastLineRunsToTheEnd", "From: a\r\nDate: today", "date", "today"},
        FieldCase{"FoldedValueFirstLineOnly", "Subject: one\r\n two\r\nFrom: a", "subject", "one"},
        FieldCase{"BareLineFeedIsNoLineEnd", "Subject: one\ntwo\r\nFrom: a", "subject", "one\ntwo"},
        FieldCase{"Absent", "From: a\r\nDate: today", "subject", ""},
        FieldCase{"KeyInsideAnotherFieldIsSkipped", "X-Forwarded-From: A\r\nFrom: B", "from", "B"},
        FieldCase{"PostingDateBeforeDate",
                  "NNTP-Posting-Date: early\r\nInjection-Date: later\r\nDate: sent", "date",
                  "sent"},
        FieldCase{"KeyInsideValueIsSkipped", "Subject: Re: From: x\r\nFrom: B", "from", "B"},
        FieldCase{"FirstOfTwoLines", "From: A\r\nFrom: B", "from", "A"},
        FieldCase{"OneByteBeforeIsNoLineStart", "\nFrom: A", "from", ""},
        FieldCase{"AsciiCaseOnly",
                  "\xe4"
                  "ber: x\r\n\xc4ker: y",
                  "\xe4KER", ""},
        FieldCase{"HighBytesMatchThemselves", "\xe4ker: y", "\xe4KER", "y"},
        FieldCase{"ScoreAfterFirstEquals", kInfo, "H_SCORE", "5"},
        FieldCase{"ScoreInAnyCase", kInfo, "h_score", "5"},
        FieldCase{"ReceivedAfterSecondEquals", kInfo, "H_RECEIVED", "7"},
        FieldCase{"OtherPseudoFieldWholeValue", kInfo, "H_ANYTHING", "x=5 y=7"},
        FieldCase{"PseudoFieldWithoutInfoHeader", "From: a\r\nSubject: s", "H_SCORE", ""},
        FieldCase{"ScoreWithoutEquals", "X-Corvane-Info: abc def", "H_SCORE", "abc"},
        FieldCase{"ReceivedWithoutEquals", "X-Corvane-Info: abc def", "H_RECEIVED", "abc def"},
        FieldCase{"ReceivedWithOneEquals", "X-Corvane-Info: x=5 y", "H_RECEIVED", "5 y"},
        FieldCase{"ScoreRunsToTheEnd", "X-Corvane-Info: score=12", "H_SCORE", "12"}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });
