#include "regex/compiledpattern.h"
#include "regex/perlre.h"

#include <QThread>

#include <gtest/gtest.h>
#include <pcre.h>

#include <cstdio>
#include <functional>
#include <memory>

using regex::CompiledPattern;

namespace {

CompiledPattern::Setup setupFor(CompiledPattern::Engine engine, bool interruptible = false)
{
    return {regex::Caseless, true, engine, interruptible};
}

// Runs `work` on a thread whose whole stack is `bytes`.
void onSmallStack(unsigned bytes, const std::function<void()> &work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(bytes);
    thread->start();
    ASSERT_TRUE(thread->wait());
}

class EngineTest : public testing::TestWithParam<CompiledPattern::Engine>
{
};

TEST_P(EngineTest, CatastrophicBacktrackingEndsAtTheMatchLimit)
{
    CompiledPattern pattern;
    CompiledPattern::Error error;
    ASSERT_TRUE(pattern.compile("^(a+)+$", setupFor(GetParam()), &error));
    int offsets[6];
    EXPECT_EQ(pattern.match(QByteArray(40, 'a') + 'b', offsets), PCRE_ERROR_MATCHLIMIT);
    EXPECT_EQ(pattern.match(QByteArray(40, 'a'), offsets), 2);
    EXPECT_EQ(pattern.match(QByteArray("b"), offsets), regex::NoMatch);
}

// Asked every so often; the attempt ends as soon as it says so.
class CountDown final : public regex::Interruption
{
public:
    explicit CountDown(int asks) : m_left(asks) {}
    bool stopNow() override { return --m_left <= 0; }
    int left() const { return m_left; }

private:
    int m_left;
};

TEST_P(EngineTest, AnInterruptionEndsTheAttempt)
{
    CompiledPattern pattern;
    CompiledPattern::Error error;
    ASSERT_TRUE(pattern.compile("a{0,25}a{0,25}b", setupFor(GetParam(), true), &error));
    const QByteArray text(2'000, 'a');
    int offsets[3];
    CountDown soon(1000);
    EXPECT_EQ(pattern.match(text, offsets, {false, &soon}), regex::Interrupted);
    EXPECT_EQ(soon.left(), 0);
    CountDown never(1 << 30);
    EXPECT_EQ(pattern.match("aab", offsets, {false, &never}), 1);
    EXPECT_LT(never.left(), 1 << 30);
    EXPECT_EQ(pattern.match(text, offsets), regex::NoMatch); // nobody asked: to the end
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineTest,
                         testing::Values(CompiledPattern::Engine::Jit,
                                         CompiledPattern::Engine::Interpreter),
                         [](const testing::TestParamInfo<CompiledPattern::Engine> &paramInfo) {
                             return paramInfo.param == CompiledPattern::Engine::Jit ? "Jit"
                                                                                    : "Interpreter";
                         });

TEST(CompiledPattern, ErrorsNameWhereCompilingFailed)
{
    CompiledPattern pattern;
    CompiledPattern::Error error;
    ASSERT_TRUE(pattern.compile("abc", {}, &error));
    EXPECT_FALSE(pattern.compile("ab(c", {}, &error));
    EXPECT_FALSE(pattern.isCompiled());
    EXPECT_EQ(error.message, "missing )");
    EXPECT_EQ(error.offset, 4);
    int offsets[3];
    EXPECT_LT(pattern.match("abc", offsets), regex::NoMatch);
}

TEST(CompiledPattern, ZeroBytesArePartOfTheSubject)
{
    CompiledPattern pattern;
    CompiledPattern::Error error;
    ASSERT_TRUE(pattern.compile("def", {}, &error));
    int offsets[3];
    EXPECT_EQ(pattern.match(QByteArray("abc\0def", 7), offsets), 1);
    EXPECT_EQ(offsets[0], 4);
}

// A group repeated once per byte nests once per byte: on a thread with
// little stack the interpreter stops at what that stack holds instead of
// overflowing it, also where it takes over from a JIT that gave up.
TEST(CompiledPattern, TheInterpreterKeepsToTheStackOfItsThread)
{
    const QByteArray deep = QByteArray("ab").repeated(3'000'000) + 'c';
    CompiledPattern pattern;
    CompiledPattern::Error error;
    ASSERT_TRUE(pattern.compile("(a|b)*c", setupFor(CompiledPattern::Engine::Interpreter), &error));
    int result = 0;
    onSmallStack(256 * 1024, [&] {
        int offsets[6];
        result = pattern.match(deep, offsets);
    });
    EXPECT_EQ(result, PCRE_ERROR_RECURSIONLIMIT);
    for (const bool study : {false, true}) {
        TPerlre re(study, regex::Caseless);
        re.SetPattern("(a|b)*c");
        bool matched = true;
        onSmallStack(256 * 1024, [&] { matched = re.Match(deep); });
        EXPECT_FALSE(matched);
        EXPECT_EQ(re.matchResult(), PCRE_ERROR_RECURSIONLIMIT) << study;
    }
}

// "Folded as the client's matcher folds": two bytes share a fold exactly
// when a caseless pattern of one matches the other.
TEST(ByteFolding, AgreesWithTheClientsMatcher)
{
    const auto fold = regex::byteFolding(regex::Caseless);
    TPerlre matcher(false, regex::Caseless);
    for (int b = 1; b < 256; ++b) {
        char pattern[8];
        std::snprintf(pattern, sizeof pattern, "^\\x%02x$", b);
        matcher.SetPattern(pattern);
        for (int c = 1; c < 256; ++c) {
            EXPECT_EQ(matcher.Match(QByteArray(1, char(c))), fold[size_t(b)] == fold[size_t(c)])
                << b << " " << c;
        }
    }
    EXPECT_EQ(fold['a'], 'A');
    EXPECT_EQ(fold['Z'], 'Z');
    EXPECT_EQ(fold[0xe9], 0xe9); // no letter but ASCII folds
    EXPECT_EQ(fold[0xc9], 0xc9);
    const auto exact = regex::byteFolding(0);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(exact[size_t(b)], b);
}

} // namespace
