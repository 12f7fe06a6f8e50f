/*
 * Wraps one compiled PCRE pattern and folds the library's many result codes into three outcomes.
 * An object is compiled once and then matched; before that, matching answers Failed.
 */
#include "rulepattern.h"

namespace spoold {

namespace {
// Enough for any sensible rule; stops catastrophic backtracking long before
// a caller would time out.
constexpr unsigned long kMatchLimit = 2'000'000;
constexpr unsigned long kRecursionLimit = 20'000;
} // namespace

RulePattern::~RulePattern()
{
    if (m_extra)
        pcre_free_study(m_extra);
    if (m_code)
        pcre_free(m_code);
}

bool RulePattern::compile(const QByteArray &pattern, QString *error)
{
    // pcre_compile() reads a C string, so "ab\0cd" would quietly become the pattern "ab".
    if (pattern.contains('\0')) {
        *error = QStringLiteral("the pattern contains a NUL byte");
        return false;
    }
    const char *message = nullptr;
    int offset = 0;
    m_code = pcre_compile(pattern.constData(), PCRE_CASELESS, &message, &offset, nullptr);
    if (!m_code) {
        *error = QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(message)).arg(offset);
        return false;
    }
    // Without this option PCRE may answer null when studying finds nothing useful, leaving no
    // block to carry the limits below.
    m_extra = pcre_study(m_code, PCRE_STUDY_EXTRA_NEEDED, &message);
    if (!m_extra) {
        *error = QString::fromLatin1(message ? message : "study failed");
        return false;
    }
    m_extra->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    m_extra->match_limit = kMatchLimit;
    m_extra->match_limit_recursion = kRecursionLimit;
    return true;
}

RulePattern::Outcome RulePattern::match(QByteArrayView subject) const
{
    if (!m_code)
        return Outcome::Failed;
    int offsets[3];
    // PCRE refuses a null subject even when it is empty.
    const char *data = subject.isEmpty() ? "" : subject.data();
    const int rc = pcre_exec(m_code, m_extra, data, int(subject.size()), 0, 0, offsets, 3);
    // The vector holds only the whole match, so "(a)b" on "ab" gives 0 where plain "ab" gives 1;
    // both are matches.
    if (rc >= 0)
        return Outcome::Match;
    return rc == PCRE_ERROR_NOMATCH ? Outcome::NoMatch : Outcome::Failed;
}

} // namespace spoold
