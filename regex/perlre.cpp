#include "regex/perlre.h"

#include <pcre.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

void *zeroFilledAlloc(size_t size)
{
    return std::calloc(1, size);
}

void heapFree(void *block)
{
    std::free(block);
}

// PCRE allocates compiled patterns and study data through these hooks;
// they are set before any matcher exists and stay for the program's life.
const bool memoryHooksInstalled = [] {
    pcre_malloc = zeroFilledAlloc;
    pcre_free = heapFree;
    return true;
}();

// The interpreter recurses on the machine stack, one frame per nested
// attempt: a pattern such as (a|b)*c over a long text would overflow the
// stack and end the program. It gets 2 MiB of it (a thread has 8 MiB here);
// deeper, the attempt ends with PCRE_ERROR_RECURSIONLIMIT.
constexpr unsigned long kInterpreterStackBytes = 2ul << 20;
// The JIT keeps its own stack; PCRE's default of 32 KiB gives up on a few
// thousand nested attempts, this one on some hundred thousand.
constexpr int kJitStackStart = 32 * 1024;
constexpr int kJitStackMax = 8 << 20;

unsigned long interpreterRecursionLimit()
{
    static const unsigned long limit = [] {
        // PCRE's documented question for the size of one frame.
        const int frame = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        return kInterpreterStackBytes /
               static_cast<unsigned long>(std::clamp(frame, 64, 64 * 1024));
    }();
    return limit;
}

// The recursion limit alone, for a pattern without study data.
const pcre_extra *recursionLimitOnly()
{
    static const pcre_extra limits = [] {
        pcre_extra extra{};
        extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra.match_limit_recursion = interpreterRecursionLimit();
        return extra;
    }();
    return &limits;
}

[[noreturn]] void raise(const char *pcreText)
{
    throw EPerlRe(std::string("Perlre: ") + (pcreText ? pcreText : "unknown error"));
}

} // namespace

TPerlre::TPerlre(bool Study, int Options) : Options(Options), Study(Study)
{
    Q_UNUSED(memoryHooksInstalled);
    Reset();
}

TPerlre::~TPerlre() = default;

void TPerlre::FreeCode::operator()(real_pcre *Code) const
{
    pcre_free(Code);
}

void TPerlre::FreeStudy::operator()(pcre_extra *Extra) const
{
    pcre_free_study(Extra);
}

void TPerlre::FreeJitStack::operator()(pcre_jit_stack *Stack) const
{
    pcre_jit_stack_free(Stack);
}

bool TPerlre::jitAvailable()
{
    static const bool available = [] {
        int jit = 0;
        return pcre_config(PCRE_CONFIG_JIT, &jit) == 0 && jit == 1;
    }();
    return available;
}

bool TPerlre::usesJit() const
{
    int jit = 0;
    return Extra && pcre_fullinfo(Code.get(), Extra.get(), PCRE_INFO_JIT, &jit) == 0 && jit == 1;
}

void TPerlre::SetPattern(const QByteArray &Pattern)
{
    this->Pattern = Pattern;
    Extra.reset();
    Code.reset();
    ErrorText = nullptr;
    // Compiled and studied into guards first: a study error frees both.
    std::unique_ptr<real_pcre, FreeCode> code(
        pcre_compile(this->Pattern.constData(), Options, &ErrorText, &ErrorOffset, nullptr));
    if (!code)
        raise(ErrorText);
    std::unique_ptr<pcre_extra, FreeStudy> extra;
    if (Study) {
        // A pattern the JIT cannot compile still gets its study data; the
        // interpreter then runs every attempt.
        extra.reset(
            pcre_study(code.get(), jitAvailable() ? PCRE_STUDY_JIT_COMPILE : 0, &ErrorText));
        if (ErrorText)
            raise(ErrorText);
    }
    if (extra) {
        extra->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION; // the JIT ignores it
        extra->match_limit_recursion = interpreterRecursionLimit();
        if (extra->flags & PCRE_EXTRA_EXECUTABLE_JIT) {
            if (!JitStack)
                JitStack.reset(pcre_jit_stack_alloc(kJitStackStart, kJitStackMax));
            if (JitStack)
                pcre_assign_jit_stack(extra.get(), nullptr, JitStack.get());
        }
    }
    Code = std::move(code);
    Extra = std::move(extra);
    Reset();
}

void TPerlre::SetSubject(const QByteArray &Subject)
{
    this->Subject = Subject;
    Reset();
}

void TPerlre::Reset()
{
    // constData() of an empty array is its terminating zero.
    SubjectStart = Subject.constData();
    SearchPos = SubjectStart;
    MatchResult = -1;
}

bool TPerlre::FindNext()
{
    if (!Code)
        throw EPerlRe("Perlre: no regex defined");
    SubjectStart = SearchPos;
    const char *end = Subject.constData() + Subject.size();
    const size_t length = strnlen(SearchPos, size_t(end - SearchPos));
    if (length > size_t(std::numeric_limits<int>::max()))
        throw EPerlRe("Perlre: subject too long");
    MatchResult = execute(SearchPos, int(length));
    if (MatchResult < 0)
        return false;
    SearchPos = SubjectStart + Offsets[1];
    return true;
}

int TPerlre::execute(const char *Start, int Length)
{
    const int result = pcre_exec(Code.get(), Extra ? Extra.get() : recursionLimitOnly(), Start,
                                 Length, 0, 0, Offsets, int(std::size(Offsets)));
    if (result >= PCRE_ERROR_NOMATCH || !Extra || !(Extra->flags & PCRE_EXTRA_EXECUTABLE_JIT))
        return result;
    // The JIT gave up (its stack or its own count of the match limit): the
    // interpreter decides, with the same study data but without the JIT's
    // code.
    pcre_extra interpreted = *Extra;
    interpreted.flags &= ~PCRE_EXTRA_EXECUTABLE_JIT;
    return pcre_exec(Code.get(), &interpreted, Start, Length, 0, 0, Offsets,
                     int(std::size(Offsets)));
}

bool TPerlre::Match(const QByteArray &Subject)
{
    SetSubject(Subject);
    return FindNext();
}

qsizetype TPerlre::matchStart() const
{
    return MatchResult < 0 ? -1 : (SubjectStart - Subject.constData()) + Offsets[0];
}

qsizetype TPerlre::matchEnd() const
{
    return MatchResult < 0 ? -1 : (SubjectStart - Subject.constData()) + Offsets[1];
}
