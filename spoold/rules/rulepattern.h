#pragma once

// One compiled PCRE pattern of a score rule (PCRE's classic interface).
// Matching is case-insensitive unless the pattern says otherwise with (?-i).
// A compiled pattern may be used from several threads at once.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <pcre.h>

namespace spoold {

class RulePattern
{
public:
    // The JIT matches on a stack of its own; the interpreter recurses on the
    // calling thread's stack and is only used where the JIT is unavailable
    // (or a test asks for it).
    enum class Engine
    {
        Jit,
        Interpreter
    };

    RulePattern() = default;
    ~RulePattern();
    RulePattern(const RulePattern &) = delete;
    RulePattern &operator=(const RulePattern &) = delete;

    // Compiles `pattern`; on failure answers false with PCRE's message in `error`.
    bool compile(const QByteArray &pattern, QString *error, Engine engine = Engine::Jit);
    Engine engine() const { return m_jit ? Engine::Jit : Engine::Interpreter; }

    enum class Outcome
    {
        Match,
        NoMatch,
        Failed
    };
    // Failed: PCRE gave up, on hitting the backtracking limit, on running out
    // of the stack it may use or when `deadline` passed; this keeps a
    // pathological pattern from stalling or crashing the server.
    Outcome match(QByteArrayView subject, QDeadlineTimer deadline = QDeadlineTimer::Forever) const;

private:
    pcre *m_code = nullptr;
    pcre_extra *m_extra = nullptr;
    bool m_jit = false;
};

} // namespace spoold
