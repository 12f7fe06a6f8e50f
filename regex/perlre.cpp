#include "regex/perlre.h"

#include <pcre.h>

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
    const int result =
        pcre_exec(Code.get(), Extra.get(), Start, Length, 0, 0, Offsets, int(std::size(Offsets)));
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
