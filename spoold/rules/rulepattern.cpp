#include "spoold/rules/rulepattern.h"

#include <mutex>
#include <pthread.h>

namespace spoold {

namespace {
// Enough for any sensible rule; stops catastrophic backtracking long before
// a caller would time out.
constexpr unsigned long kMatchLimit = 2'000'000;
// The JIT's own stack per matching thread: reserved address space, touched
// only as deep as a match goes.
constexpr int kJitStackStart = 32 * 1024;
constexpr int kJitStackMax = 8 * 1024 * 1024;
// What the interpreter leaves of the calling thread's stack for the rest of
// the call chain, and how much larger than PCRE's own estimate a frame is
// taken to be.
constexpr size_t kStackReserve = 128 * 1024;
constexpr size_t kFrameSafety = 2;
// The deadline is looked at only every so many callouts: reading the clock
// at every pattern item would cost more than the matching.
constexpr unsigned kCalloutsPerClockCheck = 1024;
constexpr int kDeadlinePassed = -1000;

struct MatchState
{
    QDeadlineTimer deadline;
    unsigned callouts = 0;
};

// PCRE calls this before each item of a pattern compiled with automatic
// callouts; the only way to end a match that goes on too long as a whole,
// since the match limit counts afresh at every start position.
int onCallout(pcre_callout_block *block)
{
    auto *state = static_cast<MatchState *>(block->callout_data);
    if (!state || ++state->callouts % kCalloutsPerClockCheck != 0)
        return 0;
    return state->deadline.hasExpired() ? kDeadlinePassed : 0;
}

// The callout hook of PCRE's classic interface is one pointer for the whole
// process; it is set once and takes all its state from each match's data.
void installCalloutHook()
{
    static std::once_flag once;
    std::call_once(once, [] { pcre_callout = onCallout; });
}

struct JitStack
{
    pcre_jit_stack *stack = pcre_jit_stack_alloc(kJitStackStart, kJitStackMax);
    ~JitStack()
    {
        if (stack)
            pcre_jit_stack_free(stack);
    }
};

// A JIT stack must not be shared by two matches at once: one per thread.
pcre_jit_stack *threadJitStack(void *)
{
    thread_local JitStack stack;
    return stack.stack;
}

// The bytes of the calling thread's stack below this function's frame.
size_t stackLeft()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void *low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    const char here = 0;
    const auto top = reinterpret_cast<uintptr_t>(&here);
    const auto bottom = reinterpret_cast<uintptr_t>(low) + guard;
    return top > bottom ? size_t(top - bottom) : 0;
}

// The interpreter's recursion depth that fits into what is left of the stack.
unsigned long recursionLimit()
{
    // PCRE answers the negative size of one recursion frame to this call.
    static const size_t frame =
        size_t(-pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0));
    const size_t left = stackLeft();
    if (left <= kStackReserve || frame == 0)
        return 1;
    return (left - kStackReserve) / (frame * kFrameSafety);
}

} // namespace

RulePattern::~RulePattern()
{
    if (m_extra)
        pcre_free_study(m_extra);
    if (m_code)
        pcre_free(m_code);
}

bool RulePattern::compile(const QByteArray &pattern, QString *error, Engine engine)
{
    if (pattern.contains('\0')) {
        *error = QStringLiteral("the pattern contains a NUL byte");
        return false;
    }
    installCalloutHook();
    const char *message = nullptr;
    int offset = 0;
    m_code = pcre_compile(pattern.constData(), PCRE_CASELESS | PCRE_AUTO_CALLOUT, &message, &offset,
                          nullptr);
    if (!m_code) {
        *error = QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(message)).arg(offset);
        return false;
    }
    int options = PCRE_STUDY_EXTRA_NEEDED;
    if (engine == Engine::Jit)
        options |= PCRE_STUDY_JIT_COMPILE;
    m_extra = pcre_study(m_code, options, &message);
    if (!m_extra) {
        *error = QString::fromLatin1(message ? message : "study failed");
        return false;
    }
    int jit = 0;
    m_jit = engine == Engine::Jit && pcre_fullinfo(m_code, m_extra, PCRE_INFO_JIT, &jit) == 0 &&
            jit != 0;
    if (m_jit)
        pcre_assign_jit_stack(m_extra, threadJitStack, nullptr);
    m_extra->flags |= PCRE_EXTRA_MATCH_LIMIT;
    m_extra->match_limit = kMatchLimit;
    return true;
}

RulePattern::Outcome RulePattern::match(QByteArrayView subject, QDeadlineTimer deadline) const
{
    if (!m_code || deadline.hasExpired())
        return Outcome::Failed;
    MatchState state{deadline};
    // The compiled pattern is shared between threads; what differs per match
    // goes into a copy of its extra data.
    pcre_extra extra = *m_extra;
    extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
    extra.callout_data = &state;
    if (!m_jit) {
        extra.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra.match_limit_recursion = recursionLimit();
    }
    int offsets[3];
    // PCRE refuses a null subject even when it is empty.
    const char *data = subject.isEmpty() ? "" : subject.data();
    const int rc = pcre_exec(m_code, &extra, data, int(subject.size()), 0, 0, offsets, 3);
    if (rc >= 0)
        return Outcome::Match;
    return rc == PCRE_ERROR_NOMATCH ? Outcome::NoMatch : Outcome::Failed;
}

} // namespace spoold
