#pragma once

// One compiled PCRE pattern of a score rule (PCRE's classic interface).
// Matching is case-insensitive unless the pattern says otherwise with (?-i).
// A compiled pattern may be used from several threads at once.

#include <QByteArray>
#include <QString>

#include <pcre.h>

namespace spoold {

class RulePattern
{
public:
    RulePattern() = default;
    ~RulePattern();
    RulePattern(const RulePattern &) = delete;
    RulePattern &operator=(const RulePattern &) = delete;

    // Compiles `pattern`; on failure answers false with PCRE's message in `error`.
    bool compile(const QByteArray &pattern, QString *error);

    enum class Outcome
    {
        Match,
        NoMatch,
        Failed
    };
    // Failed: PCRE gave up, e.g. on hitting the backtracking limit, which
    // keeps a pathological pattern from stalling the server.
    Outcome match(QByteArrayView subject) const;

private:
    pcre *m_code = nullptr;
    pcre_extra *m_extra = nullptr;
};

} // namespace spoold
