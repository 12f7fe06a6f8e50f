#include "regex/perlre.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The same bit as PCRE_CASELESS, since it is also handed straight to pcre_compile further down.
constexpr int Caseless = 1;

// Turns the expected exception into its text, so that a test can compare messages. If nothing is
// thrown, the fixed text returned makes the comparison fail with a readable reason. Exceptions of
// other types pass through.
std::string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EPerlRe &e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Every behaviour must be the same with and without studying.
class PerlreTest : public testing::TestWithParam<bool>
{
protected:
    // The parameter switches studying on or off. Each test gets a fresh object, without pattern or
    // subject.
    TPerlre re{GetParam(), Caseless};
};

TEST_P(PerlreTest, MatchWithoutPatternIsRefused)
{
    EXPECT_EQ(messageOf([&] { re.Match("abc"); }), "Perlre: no regex defined");
    EXPECT_EQ(messageOf([&] { re.FindNext(); }), "Perlre: no regex defined");
}

TEST_P(PerlreTest, CompileErrorsCarryPcreTextAndRemoveThePreviousPattern)
{
    const std::pair<const char *, const char *> cases[] = {
        {"(abc", "Perlre: missing )"},
        {"abc)", "Perlre: unmatched parentheses"},
        {"[abc", "Perlre: missing terminating ] for character class"},
        {"*a", "Perlre: nothing to repeat"},
    };
    for (auto [pattern, message] : cases) {
        re.SetPattern("abc");
        re.SetSubject("xxabc");
        ASSERT_TRUE(re.FindNext());
        EXPECT_EQ(messageOf([&, attempted = pattern] { re.SetPattern(attempted); }), message);
        EXPECT_FALSE(re.hasPattern());
        EXPECT_EQ(re.pattern(), pattern);
        // The subject and the position are left as they were.
        EXPECT_EQ(re.subject(), "xxabc");
        EXPECT_EQ(re.searchPosition(), 5);
        EXPECT_EQ(messageOf([&] { re.Match("abc"); }), "Perlre: no regex defined");
    }
}

// A pattern of megabytes is refused with a message of its own before PCRE
// spends time and memory on it; what counts is what PCRE would read, the
// pattern up to its first zero byte.
TEST_P(PerlreTest, ATooLongPatternIsRefusedBeforeItIsCompiled)
{
    for (const qsizetype units :
         {TPerlre::kMaxPatternBytes / 4 + 1, qsizetype(250'000), qsizetype(2'500'000)}) {
        re.SetPattern("abc");
        const QByteArray pattern = QByteArray("abc.").repeated(units);
        EXPECT_EQ(messageOf([&] { re.SetPattern(pattern); }),
                  "Perlre: pattern is longer than 65536 bytes")
            << pattern.size();
        EXPECT_FALSE(re.hasPattern());
    }
    re.SetPattern(QByteArray("abc\0", 4) + QByteArray("abc.").repeated(250'000));
    EXPECT_TRUE(re.Match("xxABC"));
}

TEST_P(PerlreTest, EmptyPatternMatchesEveryText)
{
    re.SetPattern("");
    for (const char *text : {"", "abc", "\r\n"})
        EXPECT_TRUE(re.Match(text)) << text;
    // These offsets belong to the last text, "\r\n", where the empty pattern matches at the very
    // start.
    EXPECT_EQ(re.matchStart(), 0);
    EXPECT_EQ(re.matchEnd(), 0);
}

struct MatchCase
{
    const char *pattern;
    QByteArray subject;
    bool matches;
};

// A single object goes through all rows, so a pattern or subject left over from one row would show
// up in the next. In the row "one\ntwo\n", the dollar sign matches before the final line feed; in
// "one\ntwo" it does not match in the middle.
TEST_P(PerlreTest, MatchesTheTable)
{
    const MatchCase cases[] = {
        // Only ASCII letters fold.
        {"hello", "Say HELLO there", true},
        {"WORLD", "hello world", true},
        {"j\xFCrgen", "J\xFCRGEN", true},
        {"\xFC", "\xDC", false},
        {"\xE9t\xE9", "\xC9T\xC9", false},
        {"\xE9", "caf\xE9", true},
        // The subject ends at its first zero byte.
        {"abc", QByteArray("abc\0def", 7), true},
        {"def", QByteArray("abc\0def", 7), false},
        {"c$", QByteArray("abc\0def", 7), true},
        // No multi-line or dot-all option.
        {"^two", "one\r\ntwo", false},
        {"one$", "one\ntwo", false},
        {"two$", "one\ntwo\n", true},
        {"a.c", "a\nc", false},
        {"(abc|xyz)\\d+", "id: XYZ42", true},
    };
    for (const MatchCase &c : cases) {
        re.SetPattern(c.pattern);
        EXPECT_EQ(re.Match(c.subject), c.matches) << c.pattern;
    }
}

TEST_P(PerlreTest, CaseMattersWithoutTheCaselessOption)
{
    TPerlre exact(GetParam(), 0);
    exact.SetPattern("hello");
    EXPECT_FALSE(exact.Match("HELLO"));
    EXPECT_TRUE(exact.Match("hello"));
}

// In banana, "an" stands at 1 and 3, which puts the position at 3 and then at 5. Only "a" is left
// from there, so the third attempt fails. Reset goes back to the start, and the occurrence at 1 is
// found again.
TEST_P(PerlreTest, FindNextContinuesBehindEachOccurrence)
{
    re.SetPattern("an");
    re.SetSubject("banana");
    for (qsizetype start : {1, 3}) {
        ASSERT_TRUE(re.FindNext());
        EXPECT_EQ(re.matchStart(), start);
        EXPECT_EQ(re.searchPosition(), start + 2);
    }
    EXPECT_FALSE(re.FindNext());
    EXPECT_LT(re.matchResult(), 0);
    EXPECT_EQ(re.searchPosition(), 5); // a failed attempt leaves the position
    re.Reset();
    EXPECT_EQ(re.matchResult(), -1);
    EXPECT_TRUE(re.FindNext());
    EXPECT_EQ(re.matchStart(), 1);
}

// The position moves to the end of the occurrence. For an empty one at 0 that is 0 again, so a
// loop that runs until FindNext fails would not end with such a pattern.
TEST_P(PerlreTest, AnEmptyOccurrenceDoesNotMoveThePosition)
{
    re.SetPattern("x*");
    re.SetSubject("abc");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(re.FindNext());
        EXPECT_EQ(re.matchStart(), 0);
        EXPECT_EQ(re.searchPosition(), 0);
    }
}

// Each attempt treats the search position as the start of the text for the caret. In aab it
// therefore matches at 0 and at 1, although 1 is not the start of the subject. Offsets still count
// from the start of the whole subject.
TEST_P(PerlreTest, CaretMatchesAtEachSearchPosition)
{
    re.SetPattern("^a");
    re.SetSubject("aab");
    EXPECT_TRUE(re.FindNext());
    EXPECT_TRUE(re.FindNext());
    EXPECT_EQ(re.matchStart(), 1);
    EXPECT_FALSE(re.FindNext());
}

TEST_P(PerlreTest, AFourteenthCapturingGroupStillMatches)
{
    re.SetPattern("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)");
    EXPECT_TRUE(re.Match("xxABCDEFGHIJKLMNyy"));
    // PCRE returns 0 when a match has more groups than the vector can hold. That is still a
    // success, so a caller must test for a negative result and not for a positive one.
    EXPECT_EQ(re.matchResult(), 0); // the offsets vector holds only 13 groups
    EXPECT_EQ(re.matchStart(), 2);
    // The offsets of the whole match stay valid even then: two leading x and 14 letters give 2 to
    // 16.
    EXPECT_EQ(re.matchEnd(), 16);
    re.SetPattern("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)");
    EXPECT_TRUE(re.Match("abcdefghijklm"));
    // With 13 groups everything fits, and the result counts the whole match as well: 1 + 13 = 14.
    EXPECT_EQ(re.matchResult(), 14);
}

// Each setter is called after a successful search, so that there is a position to reset: 2 behind
// the b, then 3 behind the c.
TEST_P(PerlreTest, NewPatternOrSubjectResetsThePosition)
{
    re.SetPattern("b");
    re.SetSubject("abcb");
    ASSERT_TRUE(re.FindNext());
    re.SetPattern("c");
    EXPECT_EQ(re.searchPosition(), 0);
    EXPECT_EQ(re.matchResult(), -1);
    ASSERT_TRUE(re.FindNext());
    re.SetSubject("cc");
    EXPECT_EQ(re.searchPosition(), 0);
}

TEST_P(PerlreTest, SubjectIsSharedNotCopied)
{
    const QByteArray text = "the subject text";
    re.SetPattern("subject");
    EXPECT_TRUE(re.Match(text));
    // Equal data pointers show that the QByteArray is shared. A copy of the bytes would have
    // another address.
    EXPECT_EQ(re.subject().constData(), text.constData());
}

INSTANTIATE_TEST_SUITE_P(StudyOnAndOff, PerlreTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &paramInfo) {
                             return paramInfo.param ? "Studied" : "NotStudied";
                         });

// Every attempt of FindNext over `subject` until the first failure (or a few
// attempts at an empty occurrence, which does not move): result and offsets.
std::vector<qsizetype> attempts(TPerlre &re, const QByteArray &subject)
{
    std::vector<qsizetype> seen;
    re.SetSubject(subject);
    for (int i = 0; i < 50; ++i) {
        const bool found = re.FindNext();
        seen.insert(seen.end(),
                    {re.matchResult(), re.matchStart(), re.matchEnd(), re.searchPosition()});
        if (!found)
            break;
    }
    return seen;
}

// Deep enough for PCRE's default JIT stack of 32 KB, shallow enough for the
// interpreter's recursion on the machine stack.
const QByteArray beyondJitStack = QByteArray("ab").repeated(1000) + 'c';

// Both objects go through the same calls for each pattern and text, and the complete lists of
// attempts must be equal. That covers error results and the position after a failure, not only
// whether something was found.
TEST(PerlreJitTest, JitAndInterpreterAgreeOnTheTable)
{
    const char *patterns[] = {
        "hello",
        "WORLD",
        "j\xFCrgen",
        "\xFC",
        "\xE9t\xE9",
        "[\xE0-\xFF]+",
        "[^\\x00-\\x7f]",
        "^subject:",
        "two$",
        "^$",
        "",
        "x*",
        "a|b|c",
        "zorblaxian|frobnicate|quota exceeded",
        "(abc|xyz)\\d+",
        "[a-c]+",
        "[[:upper:]]{3}",
        "\\bwith\\b",
        "(\\w+)@(\\w+)\\.com",
        "colou?r",
        "\\d{2,}",
        "a.c",
        "\\s+$",
        ".{60,}",
        "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)",
        "(a|b)*c",  // beyond the JIT's stack on the long text
        "(x+x+)+y", // beyond the match limit of both
    };
    const QByteArray texts[] = {
        "Subject: Hello World, with love",
        "From: J\xFCRGEN <juergen@example.com>",
        "caf\xE9 \xC9T\xC9 \xE9t\xE9 \xFC\xDC",
        "one\r\ntwo\r\n",
        "one\ntwo",
        "",
        "ABCabcXYZ42 quota EXCEEDED, FROBNICATE",
        "Colour 1234 color a\nc abc",
        QByteArray("hidden\0 with", 12),
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 abcdefghijklmn",
        QByteArray(24, 'x') + " y", // a "y" to look for, too far to reach
        beyondJitStack,
    };
    TPerlre jit(true, Caseless);
    TPerlre interpreter(false, Caseless);
    for (const char *pattern : patterns) {
        jit.SetPattern(pattern);
        interpreter.SetPattern(pattern);
        // Each pattern in the table must really run under the JIT where PCRE has one. Otherwise
        // the comparison would set the interpreter against itself.
        EXPECT_EQ(jit.usesJit(), TPerlre::jitAvailable()) << pattern;
        EXPECT_FALSE(interpreter.usesJit());
        for (const QByteArray &text : texts)
            EXPECT_EQ(attempts(jit, text), attempts(interpreter, text))
                << "pattern " << pattern << " text " << text.left(40).toStdString();
    }
}

TEST(PerlreJitTest, AnAttemptBeyondTheJitStackIsMadeByTheInterpreter)
{
    if (!TPerlre::jitAvailable())
        GTEST_SKIP() << "PCRE has no JIT here";
    // The premise: PCRE's JIT alone gives up on this subject.
    const char *error = nullptr;
    int errorOffset = 0;
    // Calls PCRE directly, without the wrapper, to prove that the subject is long enough. If the
    // JIT coped with it, the second half of the test would show nothing.
    pcre *code = pcre_compile("(a|b)*c", Caseless, &error, &errorOffset, nullptr);
    ASSERT_NE(code, nullptr);
    pcre_extra *extra = pcre_study(code, PCRE_STUDY_JIT_COMPILE, &error);
    int offsets[30];
    EXPECT_EQ(pcre_exec(code, extra, beyondJitStack.constData(), int(beyondJitStack.size()), 0, 0,
                        offsets, 30),
              PCRE_ERROR_JIT_STACKLIMIT);
    // The study data and the compiled pattern belong to this test, so it frees both itself.
    pcre_free_study(extra);
    pcre_free(code);

    TPerlre re(true, Caseless);
    re.SetPattern("(a|b)*c");
    ASSERT_TRUE(re.usesJit());
    // The same pattern and subject succeed through the wrapper, which repeats the attempt with the
    // interpreter. The match covers all 2001 bytes.
    EXPECT_TRUE(re.Match(beyondJitStack));
    EXPECT_EQ(re.matchStart(), 0);
    EXPECT_EQ(re.matchEnd(), beyondJitStack.size());
}

} // namespace

// A text that nests attempts far deeper than either stack holds: the JIT
// takes what its own stack allows, the interpreter stops at its recursion
// limit instead of overflowing the machine stack.
TEST(PerlreJitTest, DeepNestingEndsWithoutOverflowingTheStack)
{
    // 200001 bytes are too deep for the interpreter's recursion limit, but within what the JIT can
    // take here. The 6000001 bytes of the next text are too deep for both.
    const QByteArray deep = QByteArray("ab").repeated(100000) + 'c';
    const QByteArray deeper = QByteArray("ab").repeated(3000000) + 'c';
    TPerlre interpreter(false, Caseless);
    interpreter.SetPattern("(a|b)*c");
    EXPECT_FALSE(interpreter.Match(deep));
    // Match returns false for an error as well as for a text without a match; only matchResult
    // tells the two apart.
    EXPECT_EQ(interpreter.matchResult(), PCRE_ERROR_RECURSIONLIMIT);
    TPerlre studied(true, Caseless);
    studied.SetPattern("(a|b)*c");
    if (TPerlre::jitAvailable()) {
        EXPECT_TRUE(studied.Match(deep));
    }
    EXPECT_FALSE(studied.Match(deeper));
    // The error is the interpreter's even where the JIT ran first, which shows that the attempt
    // was handed over.
    EXPECT_EQ(studied.matchResult(), PCRE_ERROR_RECURSIONLIMIT);
}
