#pragma once

// One compiled pattern of a score rule. Matching is case-insensitive unless
// the pattern says otherwise with (?-i). A compiled pattern may be used from
// several threads at once. The limits against a hostile pattern are those of
// every matcher of the program (regex/compiledpattern.h); the rules add a
// deadline of their own.

#include "regex/compiledpattern.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

namespace spoold::rules {

class RulePattern
{
public:
    // The JIT matches on a stack of its own; the interpreter recurses on the
    // calling thread's stack and is only used where the JIT is unavailable
    // (or a test asks for it).
    using Engine = regex::CompiledPattern::Engine;

    // Compiles `pattern`; on failure answers false with PCRE's message in `error`.
    bool compile(const QByteArray &pattern, QString *error, Engine engine = Engine::Jit);
    Engine engine() const { return m_compiled.usesJit() ? Engine::Jit : Engine::Interpreter; }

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
    regex::CompiledPattern m_compiled;
};

} // namespace spoold::rules
