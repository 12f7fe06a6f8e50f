/*
 * Checks scoring from the single pattern up to the rule file on disk. Wildmats choose the groups a
 * rule applies to, RuleSet::parse() turns text into rules and reports bad lines, and test() adds
 * up the values of the rules that match an article. Further tests cover patterns that cost too
 * much time or stack, which must give up and count as no match. The last ones use ScoreRules,
 * which hands out the parsed rules of a file and reads it again after a change.
 */
#include "spoold/rules/scorerules.h"
#include "tests/support/spooltestutil.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace spoold;
using namespace spoold::rules;

namespace {

struct WildmatCase
{
    const char *wildmat;
    QByteArray group;
    bool matches;
};

class WildmatTest : public ::testing::TestWithParam<WildmatCase>
{
};

TEST_P(WildmatTest, LastMatchingPatternDecides)
{
    const WildmatCase &c = GetParam();
    EXPECT_EQ(wildmatMatches(c.wildmat, c.group), c.matches)
        << c.wildmat << " / " << c.group.toStdString();
}

// Order matters: "comp.*,!comp.lang.*" refuses comp.lang.c because the negated pattern matches
// last, while the reversed list accepts it. The last two groups are given with a length so that
// the NUL byte is part of the name; even "*" must not match such a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, WildmatTest,
    ::testing::Values(WildmatCase{"*", "any.group", true},
                      WildmatCase{"comp.*", "comp.lang.c", true},
                      WildmatCase{"comp.*", "de.comp.lang.c", false},
                      WildmatCase{"comp.*,!comp.lang.*", "comp.lang.c", false},
                      WildmatCase{"comp.*,!comp.lang.*", "comp.os.linux", true},
                      WildmatCase{"!comp.lang.*,comp.*", "comp.lang.c", true},
                      WildmatCase{"!*", "x", false},
                      WildmatCase{"sci.math,rec.arts.books", "rec.arts.books", true},
                      WildmatCase{"comp.lang.c[+][+]", "comp.lang.c++", true},
                      WildmatCase{"comp.lang.?", "comp.lang.c", true}, WildmatCase{"", "x", false},
                      WildmatCase{"alt.test", QByteArray("alt.test\0x", 10), false},
                      WildmatCase{"*", QByteArray("x\0", 2), false}));

struct BadRuleCase
{
    const char *line;
    const char *message;
};

class BadRuleTest : public ::testing::TestWithParam<BadRuleCase>
{
};

TEST_P(BadRuleTest, IsSkippedWithItsLineNumber)
{
    QStringList errors;
    // A good rule, a comment and an empty line come first, so the bad line is number 4: lines that
    // hold no rule are counted too. The good rule must survive the error.
    const RuleSet set = RuleSet::parse(
        QByteArray("* Subject +1 ok\n# comment\n\n") + GetParam().line + "\n", &errors);
    // Stops the test here if the list is empty, since first() needs an element.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("line 4: ")))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QLatin1String(GetParam().message)))
        << errors.first().toStdString();
    EXPECT_EQ(set.rules().size(), 1u);
}

// 99999999999 consists of digits only but does not fit into 32 bits, so it is refused like a word
// instead of being cut down.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRuleTest,
    ::testing::Values(BadRuleCase{"* Subject +5", "expected"}, BadRuleCase{"*", "expected"},
                      BadRuleCase{"* Sub:ject 5 x", "field"},
                      BadRuleCase{"* Subject five x", "integer"},
                      BadRuleCase{"* Subject 99999999999 x", "integer"},
                      BadRuleCase{"* Subject 5 (unclosed", "invalid pattern"}));

const QByteArray kRules = "# demo\n"
                          "*          Subject +10  ^Re:\n"
                          "comp.*     Subject +25  linux kernel\n"
                          "comp.*     From    -40  spammer@\n"
                          "de.*       body    +7   Gr\xFC\xDF"
                          "e\n"
                          "*          body    -3   (?-i)CAPS\n"
                          "comp.*     X-None  +99  .*\n";

TEST(RuleSet, ListsTheRulesOfAGroupAsWritten)
{
    QStringList errors;
    const RuleSet set = RuleSet::parse(kRules, &errors);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(set.listFor("de.test"), "*          Subject +10  ^Re:\r\n"
                                      "de.*       body    +7   Gr\xFC\xDF"
                                      "e\r\n"
                                      "*          body    -3   (?-i)CAPS");
    EXPECT_EQ(set.listFor("comp.lang.c").count("\r\n"), 4);
}

TEST(RuleSet, ExplainsEachMatchWithValueRuleAndRunningTotal)
{
    QStringList errors;
    const RuleSet set = RuleSet::parse(kRules, &errors);
    const QByteArray article =
        "From: spammer@example.org\r\nSubject: Re: Linux Kernel news\r\n\r\nbody CAPS\r\n";
    const RuleSet::Verdict verdict = set.test("comp.os.linux", article);
    EXPECT_EQ(verdict.score, 10 + 25 - 40 - 3);
    EXPECT_EQ(verdict.explanation, "+10  line 2: *          Subject +10  ^Re:  = 10\r\n"
                                   "+25  line 3: comp.*     Subject +25  linux kernel  = 35\r\n"
                                   "-40  line 4: comp.*     From    -40  spammer@  = -5\r\n"
                                   "-3  line 6: *          body    -3   (?-i)CAPS  = -8");
}

struct VerdictCase
{
    const char *group;
    QByteArray article;
    int score;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase>
{
};

TEST_P(VerdictTest, AddsUpTheMatchingRules)
{
    QStringList errors;
    const RuleSet set = RuleSet::parse(kRules, &errors);
    const VerdictCase &c = GetParam();
    const RuleSet::Verdict verdict = set.test(c.group, c.article);
    EXPECT_EQ(verdict.score, c.score);
    // Holds for these cases because none has matches that cancel out; a +3 and a -3 together would
    // give 0 with an explanation.
    EXPECT_EQ(verdict.explanation.isEmpty(), c.score == 0);
}

// The "caps" case scores 0 because (?-i) makes that rule case-sensitive. In the folded case "^Re:"
// must not match at the start of a continuation line.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictTest,
    ::testing::Values(VerdictCase{"de.test",
                                  "Subject: x\r\n\r\nGr\xFC\xDF"
                                  "e aus Kiel\r\n",
                                  7},
                      VerdictCase{"de.test", "Subject: x\r\n\r\ncaps only in lower case\r\n", 0},
                      // a rule on a header field never matches an article without that field
                      VerdictCase{"comp.x", "Subject: y\r\n\r\n", 0},
                      // without an empty line the text is all body
                      VerdictCase{"alt.x", "Subject: Re: x CAPS", -3}, VerdictCase{"alt.x", "", 0},
                      VerdictCase{"alt.x", "Subject: folded\r\n Re: no\r\n\r\n", 0}));

TEST(RuleSet, TotalsStayWithinThirtyTwoBits)
{
    QStringList errors;
    const RuleSet set =
        RuleSet::parse("* body 2000000000 a\n* body 2000000000 b\n* body -5 c\n", &errors);
    // The sum is 3999999995, above INT_MAX. It has to be limited at the end: limiting after each
    // rule would give INT_MAX and then take 5 away.
    EXPECT_EQ(set.test("x", "\r\n\r\nabc").score, INT_MAX);
}

TEST(RulePattern, GivesUpOnCatastrophicBacktrackingInsteadOfHanging)
{
    RulePattern pattern;
    QString error;
    ASSERT_TRUE(pattern.compile("^(a+)+$", &error));
    // The 40 letters can be split among the nested groups in about 2^39 ways, and the final "b"
    // makes each of them fail. Failed tells this apart from NoMatch, a search that was completed.
    EXPECT_EQ(pattern.match(QByteArray(40, 'a') + 'b'), RulePattern::Outcome::Failed);
    EXPECT_EQ(pattern.match(QByteArray(40, 'a')), RulePattern::Outcome::Match);
    // The pattern needs at least one "a", so empty input is a plain NoMatch and not a failure.
    EXPECT_EQ(pattern.match(QByteArray()), RulePattern::Outcome::NoMatch);
}

// A group repeated once per byte recurses once per byte in PCRE's
// interpreter: on a small stack the match has to give up, not crash.
class DeepRecursionTest : public ::testing::TestWithParam<RulePattern::Engine>
{
};

TEST_P(DeepRecursionTest, GivesUpInsteadOfExhaustingTheThreadsStack)
{
    RulePattern pattern;
    QString error;
    ASSERT_TRUE(pattern.compile("(.|\\n)*x", &error, GetParam()));
    const QByteArray body = QByteArray(200'000, 'y');
    // Starts as Match, the one value the test refuses, so a thread that never set it would be
    // noticed.
    RulePattern::Outcome outcome = RulePattern::Outcome::Match;
    std::unique_ptr<QThread> thread(QThread::create([&] { outcome = pattern.match(body); }));
    // Must be set before start(). 256 KiB is far too little for 200,000 nested calls.
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
    EXPECT_NE(outcome, RulePattern::Outcome::Match);
    // Only the interpreter has to report Failed. With Jit a completed search that finds no "x" is
    // fine as well.
    if (GetParam() == RulePattern::Engine::Interpreter) {
        EXPECT_EQ(pattern.engine(), RulePattern::Engine::Interpreter);
        EXPECT_EQ(outcome, RulePattern::Outcome::Failed);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DeepRecursionTest,
                         ::testing::Values(RulePattern::Engine::Jit,
                                           RulePattern::Engine::Interpreter));

TEST(RuleSet, ARuleThatGivesUpCountsAsNotMatching)
{
    QStringList errors;
    const RuleSet set = RuleSet::parse("* body +1 (.|\\n)*x\n* body +2 a\n", &errors);
    const RuleSet::Verdict verdict = set.test("g", "\r\n\r\n" + QByteArray(15'000, 'a') + 'x');
    // Whether rule 1 gives up may depend on the engine, so both results are accepted: 1 + 2 = 3 if
    // it matched, 2 if it gave up.
    EXPECT_TRUE(verdict.gaveUp.isEmpty() || verdict.gaveUp == QList<int>{1});
    EXPECT_EQ(verdict.score, verdict.gaveUp.isEmpty() ? 3 : 2);
}

// The match limit counts afresh at every start position, so a rule like
// this one would take a minute on 20,000 bytes; the article's budget is
// shared by all rules, and those left when it is spent give up at once.
TEST(RuleSet, ScoringAnArticleStopsWhenItsBudgetIsSpent)
{
    QStringList errors;
    // Each of the four parts can take 0 to 25 letters, up to 26^4 = 456,976 combinations per start
    // position, and no "b" ever ends the search early.
    const QByteArray slow = "a{0,25}a{0,25}a{0,25}a{0,25}b";
    const RuleSet set =
        RuleSet::parse("* body +1 " + slow + "\n* body +2 " + slow + "\n* Subject +4 x\n", &errors);
    const RuleSet::Verdict verdict = set.test("g", "Subject: x\r\n\r\n" + QByteArray(20'000, 'a'));
    // Rule 3 is cheap and would match "x" for +4. It is listed too because the first two have used
    // up the budget.
    EXPECT_EQ(verdict.gaveUp, (QList<int>{1, 2, 3}));
    EXPECT_EQ(verdict.score, 0);
}

TEST(ScoreRules, ReadsTheFileAgainWhenItChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rules.txt"));
    ScoreRules rules(QFile::encodeName(path), nullptr);
    // A file that does not exist gives an empty rule set, not a null pointer.
    EXPECT_TRUE(rules.current()->rules().empty());

    spooltest::writeFile(path, "* body 1 x\n");
    EXPECT_EQ(rules.current()->rules().size(), 1u);
    const auto first = rules.current();
    // Compares the objects handed out, not their contents: a second parse would give a different
    // one.
    EXPECT_EQ(rules.current(), first); // unchanged file, same rules

    spooltest::writeFile(path + QStringLiteral(".new"), "* body 1 x\n* body 2 y\n");
    // QFile::rename() does not overwrite an existing file, so the old one has to go first.
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
    EXPECT_EQ(rules.current()->rules().size(), 2u);
}

TEST(ScoreRules, CanBeReadFromManyThreads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rules.txt"));
    spooltest::writeFile(path, "* body 1 x\n");
    ScoreRules rules(QFile::encodeName(path), nullptr);
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic_int total{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                total += rules.current()->test("g", "\r\n\r\nx").score;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // 4 threads times 200 rounds times a score of 1; a round that saw no rules would lower the
    // total.
    EXPECT_EQ(total.load(), 800);
}

} // namespace
