#include "regex/perlre.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

[[noreturn]] void raise(const QByteArray &pcreText)
{
    throw EPerlRe(std::string("Perlre: ") +
                  (pcreText.isEmpty() ? "unknown error" : pcreText.toStdString()));
}

} // namespace

TPerlre::TPerlre(bool study, int options)
    : m_compiled(std::make_shared<regex::CompiledPattern>()), Options(options), Study(study)
{
    Reset();
}

std::unique_ptr<TPerlre> TPerlre::sharingPattern() const
{
    auto matcher = std::make_unique<TPerlre>(Study, Options);
    matcher->m_compiled = m_compiled;
    matcher->Pattern = Pattern;
    return matcher;
}

TPerlre::~TPerlre() = default;

bool TPerlre::jitAvailable()
{
    return regex::jitAvailable();
}

bool TPerlre::usesJit() const
{
    return m_compiled->usesJit();
}

void TPerlre::SetPattern(const QByteArray &pattern)
{
    Pattern = pattern;
    // A new compiled pattern: matchers made from this one keep the old, and
    // a refused pattern leaves this one without any.
    auto compiled = std::make_shared<regex::CompiledPattern>();
    m_compiled = compiled;
    const qsizetype end = pattern.indexOf('\0');
    if ((end < 0 ? pattern.size() : end) > kMaxPatternBytes)
        raise("pattern is longer than " + QByteArray::number(kMaxPatternBytes) + " bytes");
    regex::CompiledPattern::Error error;
    if (!compiled->compile(Pattern, {Options, Study, regex::CompiledPattern::Engine::Jit, false},
                           &error))
        raise(error.message);
    Reset();
}

void TPerlre::SetSubject(const QByteArray &subject)
{
    Subject = subject;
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
    if (!m_compiled->isCompiled())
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

int TPerlre::execute(const char *start, int length)
{
    const QByteArrayView subject(start, length);
    const int result = m_compiled->match(subject, Offsets);
    if (result >= regex::NoMatch || !m_compiled->usesJit())
        return result;
    // The JIT gave up (its stack or its own count of the match limit): the
    // interpreter decides, with the same study data but without the JIT's
    // code.
    return m_compiled->match(subject, Offsets, {true, nullptr});
}

bool TPerlre::Match(const QByteArray &subject)
{
    SetSubject(subject);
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
