#pragma once

// One compiled PCRE pattern (the classic interface, 8-bit, no UTF-8) under
// the limits that every matcher of this program keeps against a hostile
// pattern. Both the client's matcher (TPerlre) and the server's score rules
// match through it, so both stop at the same points:
//
// - the match limit: at most 10,000,000 steps per attempt (per start
//   position) stop catastrophic backtracking long before a caller would
//   give up waiting;
// - the recursion limit: the interpreter recurses on the calling thread's
//   stack, one frame per nested step; it may go as deep as what is left of
//   that stack allows (taken afresh at every attempt, with room kept for the
//   rest of the call chain), so a pattern such as (a|b)*c over a long text
//   ends with PCRE_ERROR_RECURSIONLIMIT instead of overflowing the stack;
// - the JIT's stack: the JIT's code keeps a stack of its own, one per
//   matching thread, of up to 8 MiB (PCRE's default of 32 KiB gives up on a
//   few thousand nested steps).
//
// A compiled pattern is not changed by matching: one may be used from
// several threads at once.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

struct real_pcre;
struct pcre_extra;

namespace regex {

// PCRE's option bit for matching without regard to letter case (PCRE_CASELESS).
inline constexpr int Caseless = 0x00000001;

// What an attempt answers when the pattern does not match (PCRE_ERROR_NOMATCH).
inline constexpr int NoMatch = -1;
// What an attempt answers when an Interruption ended it.
inline constexpr int Interrupted = -1000;

// Asked again and again while an attempt of an interruptible pattern runs
// (before each item of the pattern); true ends the attempt with Interrupted.
// The match limit counts afresh at every start position, so this is the only
// way to end a search that takes too long as a whole.
class Interruption
{
public:
    virtual bool stopNow() = 0;

protected:
    ~Interruption() = default;
};

// Whether this PCRE library was built with a JIT for this machine.
bool jitAvailable();

class CompiledPattern
{
public:
    enum class Engine
    {
        Jit,        // the JIT's code where PCRE has a JIT and it compiles the pattern
        Interpreter // PCRE's interpreter only
    };

    struct Setup
    {
        int options = 0; // PCRE's compile option bits, passed unchanged
        // Studied, and with Engine::Jit compiled by the JIT where it can.
        bool study = true;
        Engine engine = Engine::Jit;
        // Compiled with automatic callouts, so that an Interruption is asked.
        bool interruptible = false;
    };

    struct Error
    {
        QByteArray message; // PCRE's text; empty when it gave none
        int offset = -1;    // where in the pattern compiling failed; -1: studying failed
    };

    CompiledPattern();
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern &) = delete;
    CompiledPattern &operator=(const CompiledPattern &) = delete;

    // Compiles `pattern` (up to its first zero byte); the previous pattern is
    // gone in any case. False with PCRE's message in `error` on failure.
    bool compile(const QByteArray &pattern, const Setup &setup, Error *error);
    bool isCompiled() const { return m_code != nullptr; }
    // Drops the compiled pattern.
    void clear()
    {
        m_extra.reset();
        m_code.reset();
        m_jit = false;
    }
    // Whether attempts run the JIT's code.
    bool usesJit() const { return m_jit; }

    struct Attempt
    {
        // The interpreter decides even where the JIT compiled the pattern.
        bool interpreterOnly = false;
        // Asked while an interruptible pattern runs; none: never interrupted.
        Interruption *interruption = nullptr;
    };
    // One attempt over the whole of `subject` (zero bytes included): PCRE's
    // answer, i.e. the number of pairs set in `offsets` (0: too few of them),
    // NoMatch, another negative error code of PCRE's when it gave up, or
    // Interrupted.
    int match(QByteArrayView subject, std::span<int> offsets, const Attempt &attempt) const;
    int match(QByteArrayView subject, std::span<int> offsets) const
    {
        return match(subject, offsets, Attempt{});
    }

private:
    struct FreeCode
    {
        void operator()(real_pcre *code) const;
    };
    struct FreeStudy
    {
        void operator()(pcre_extra *extra) const;
    };

    std::unique_ptr<real_pcre, FreeCode> m_code;
    std::unique_ptr<pcre_extra, FreeStudy> m_extra;
    bool m_jit = false;
};

// For every byte, the smallest byte that a pattern of that one byte compiled
// with `options` matches: how a matcher with those options folds bytes, asked
// of PCRE itself. A byte that only matches itself folds to itself.
std::array<std::uint8_t, 256> byteFolding(int options);

} // namespace regex
