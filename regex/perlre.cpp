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

TPerlre::~TPerlre()
{
    release();
}

void TPerlre::release()
{
    if (Extra)
        pcre_free_study(Extra);
    if (Code)
        pcre_free(Code);
    Extra = nullptr;
    Code = nullptr;
}

void TPerlre::SetPattern(const QByteArray &Pattern)
{
    this->Pattern = Pattern;
    release();
    ErrorText = nullptr;
    Code = pcre_compile(this->Pattern.constData(), Options, &ErrorText, &ErrorOffset, nullptr);
    if (!Code)
        raise(ErrorText);
    Reset();
    if (Study) {
        Extra = pcre_study(Code, 0, &ErrorText);
        if (ErrorText)
            raise(ErrorText);
    }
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
    MatchResult =
        pcre_exec(Code, Extra, SearchPos, int(length), 0, 0, Offsets, int(std::size(Offsets)));
    if (MatchResult < 0)
        return false;
    SearchPos = SubjectStart + Offsets[1];
    return true;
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
