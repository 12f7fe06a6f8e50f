#pragma once

// A small object wrapper around PCRE's classic interface: one compiled
// (optionally studied) pattern, one subject and a position in it.
//
// Every attempt hands PCRE the text from the current position on as a
// subject of its own, so "^" can match at that position and nothing before
// it is visible to the pattern. The subject ends at its first zero byte.

#include "regex/compiledpattern.h"

#include <QByteArray>

#include <memory>

#include <stdexcept>

class EPerlRe : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TPerlre
{
public:
    // PCRE's compile option bits (e.g. regex::Caseless) are passed
    // unchanged; with Study each compiled pattern is studied and, where
    // PCRE has a JIT, compiled by it. Attempts keep the limits of
    // regex/compiledpattern.h.
    TPerlre(bool Study, int Options);
    virtual ~TPerlre();
    // A matcher of this one's compiled pattern, which it shares (a compiled
    // pattern may serve several threads at once), with a subject, position
    // and match data of its own: one per matching thread.
    std::unique_ptr<TPerlre> sharingPattern() const;
    TPerlre(const TPerlre &) = delete;
    TPerlre &operator=(const TPerlre &) = delete;

    // The longest pattern SetPattern compiles (up to its first zero byte):
    // a longer one is refused before PCRE reads it, as it would cost time
    // and memory to compile for nothing a user types.
    static constexpr qsizetype kMaxPatternBytes = 64 * 1024;

    // Compiles Pattern. The previous pattern is gone in any case; on a
    // compile (or study) error EPerlRe("Perlre: " + PCRE's text) leaves no
    // pattern, as does a pattern longer than kMaxPatternBytes
    // ("Perlre: pattern is longer than 65536 bytes").
    void SetPattern(const QByteArray &Pattern);
    // Keeps Subject (shared, not copied) and resets the position.
    void SetSubject(const QByteArray &Subject);
    // Back to the beginning of the subject.
    void Reset();
    // One attempt from the position; on a match the position moves behind
    // the occurrence. Throws EPerlRe without a pattern.
    bool FindNext();
    // SetSubject, then FindNext.
    bool Match(const QByteArray &Subject);

    bool hasPattern() const { return m_compiled->isCompiled(); }
    // Whether attempts run the JIT's code: the pattern is studied and the
    // JIT compiled it.
    bool usesJit() const;
    // Whether this PCRE library was built with a JIT for this machine.
    static bool jitAvailable();
    const QByteArray &pattern() const { return Pattern; }
    const QByteArray &subject() const { return Subject; }
    // PCRE's result of the last attempt: pairs set, 0 when the offsets
    // vector was too small, negative for no match; -1 after Reset.
    int matchResult() const { return MatchResult; }
    // Where the next attempt begins, as an index into the subject.
    qsizetype searchPosition() const { return SearchPos - Subject.constData(); }
    // The last occurrence as indices into the subject; -1 when none.
    qsizetype matchStart() const;
    qsizetype matchEnd() const;

private:
    int execute(const char *start, int length);

    // Shared by the matchers made from this one; SetPattern makes a new one.
    std::shared_ptr<const regex::CompiledPattern> m_compiled;
    QByteArray Pattern;
    QByteArray Subject;
    const char *SubjectStart = nullptr;
    const char *SearchPos = nullptr;
    int Offsets[42] = {};
    int MatchResult = -1;
    int Options = 0;
    bool Study = false;
};
