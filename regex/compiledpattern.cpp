#include "regex/compiledpattern.h"

#include <pcre.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <pthread.h>

namespace regex {

namespace {

// PCRE's own default, which the client's matcher has always used: a pattern
// that needs more steps from one start position fails with the match limit
// error. Callers that must also bound the time (the score rules) ask for an
// interruption on top of it.
constexpr unsigned long kMatchLimit = 10'000'000;
// The JIT's stack of a matching thread: reserved address space, touched only
// as deep as a match goes.
constexpr int kJitStackStart = 32 * 1024;
constexpr int kJitStackMax = 8 * 1024 * 1024;
// What the interpreter leaves of the calling thread's stack for the rest of
// the call chain, and how much larger than PCRE's own measure a frame is
// taken to be.
constexpr std::size_t kStackReserve = 128 * 1024;
constexpr std::size_t kFrameSafety = 2;

void *zeroFilledAlloc(std::size_t size)
{
    return std::calloc(1, size);
}

void heapFree(void *block)
{
    std::free(block);
}

int onCallout(pcre_callout_block *block)
{
    auto *interruption = static_cast<Interruption *>(block->callout_data);
    return interruption && interruption->stopNow() ? Interrupted : 0;
}

// PCRE's hooks are one pointer each for the whole process: set once, before
// the first pattern is compiled, and kept for the program's life. PCRE
// allocates compiled patterns and study data zero-filled; a callout takes
// all its state from its attempt's data (none: it lets the attempt go on).
void installHooks()
{
    static const bool installed = [] {
        pcre_malloc = zeroFilledAlloc;
        pcre_free = heapFree;
        pcre_callout = onCallout;
        return true;
    }();
    Q_UNUSED(installed);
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

// A JIT stack must not serve two attempts at once: one per thread, made at
// the thread's first attempt with the JIT.
pcre_jit_stack *threadJitStack(void *)
{
    thread_local JitStack stack;
    return stack.stack;
}

// The lowest usable address of the calling thread's stack (above its guard
// page), asked once per thread.
std::uintptr_t stackBottom()
{
    thread_local const std::uintptr_t bottom = [] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return std::uintptr_t(0);
        void *low = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_getguardsize(&attr, &guard);
        pthread_attr_destroy(&attr);
        return reinterpret_cast<std::uintptr_t>(low) + guard;
    }();
    return bottom;
}

// The interpreter's recursion depth that fits into what is left of the
// calling thread's stack below this function's frame.
unsigned long recursionLimit()
{
    // PCRE answers the negative size of one of its frames to this call.
    static const std::size_t frame = std::size_t(std::clamp(
        -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0), 64, 64 * 1024));
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t bottom = stackBottom();
    const std::size_t left = here > bottom ? std::size_t(here - bottom) : 0;
    if (left <= kStackReserve)
        return 1;
    return (left - kStackReserve) / (frame * kFrameSafety);
}

} // namespace

bool jitAvailable()
{
    static const bool available = [] {
        int jit = 0;
        return pcre_config(PCRE_CONFIG_JIT, &jit) == 0 && jit == 1;
    }();
    return available;
}

void CompiledPattern::FreeCode::operator()(real_pcre *code) const
{
    pcre_free(code);
}

void CompiledPattern::FreeStudy::operator()(pcre_extra *extra) const
{
    pcre_free_study(extra);
}

CompiledPattern::CompiledPattern() = default;
CompiledPattern::~CompiledPattern() = default;

bool CompiledPattern::compile(const QByteArray &pattern, const Setup &setup, Error *error)
{
    installHooks();
    m_extra.reset();
    m_code.reset();
    m_jit = false;
    const char *message = nullptr;
    int offset = 0;
    const int options = setup.options | (setup.interruptible ? PCRE_AUTO_CALLOUT : 0);
    // Compiled and studied into guards first: a study error frees both.
    std::unique_ptr<real_pcre, FreeCode> code(
        pcre_compile(pattern.constData(), options, &message, &offset, nullptr));
    if (!code) {
        *error = {QByteArray(message), offset};
        return false;
    }
    std::unique_ptr<pcre_extra, FreeStudy> extra;
    if (setup.study) {
        // A pattern the JIT cannot compile still gets its study data; the
        // interpreter then runs every attempt.
        const bool jit = setup.engine == Engine::Jit && jitAvailable();
        extra.reset(pcre_study(code.get(), jit ? PCRE_STUDY_JIT_COMPILE : 0, &message));
        if (message) {
            *error = {QByteArray(message), -1};
            return false;
        }
    }
    if (extra && (extra->flags & PCRE_EXTRA_EXECUTABLE_JIT)) {
        m_jit = true;
        pcre_assign_jit_stack(extra.get(), threadJitStack, nullptr);
    }
    m_code = std::move(code);
    m_extra = std::move(extra);
    return true;
}

int CompiledPattern::match(QByteArrayView subject, std::span<int> offsets,
                           const Attempt &attempt) const
{
    if (!m_code)
        return PCRE_ERROR_NULL;
    // What differs per attempt goes into a copy of the study data: the
    // compiled pattern is shared between threads.
    pcre_extra extra = m_extra ? *m_extra : pcre_extra{};
    extra.flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra.match_limit = kMatchLimit;
    extra.match_limit_recursion = recursionLimit(); // the JIT ignores it
    if (attempt.interpreterOnly)
        extra.flags &= ~static_cast<unsigned long>(PCRE_EXTRA_EXECUTABLE_JIT);
    if (attempt.interruption) {
        extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
        extra.callout_data = attempt.interruption;
    }
    if (subject.size() > std::numeric_limits<int>::max())
        return PCRE_ERROR_BADLENGTH;
    // PCRE refuses a null subject even when it is empty.
    const char *data = subject.isEmpty() ? "" : subject.data();
    return pcre_exec(m_code.get(), &extra, data, int(subject.size()), 0, 0, offsets.data(),
                     int(offsets.size()));
}

std::array<std::uint8_t, 256> byteFolding(int options)
{
    std::array<std::uint8_t, 256> fold{};
    for (int b = 0; b < 256; ++b) {
        fold[std::size_t(b)] = std::uint8_t(b);
        char pattern[8];
        std::snprintf(pattern, sizeof pattern, "\\x%02x", b);
        CompiledPattern one;
        CompiledPattern::Error error;
        if (!one.compile(pattern, {options, false, CompiledPattern::Engine::Interpreter, false},
                         &error))
            continue;
        for (int c = 0; c < b; ++c) {
            const char subject = char(c);
            int offsets[3];
            if (one.match(QByteArrayView(&subject, 1), offsets) >= 0) {
                fold[std::size_t(b)] = fold[std::size_t(c)];
                break;
            }
        }
    }
    return fold;
}

} // namespace regex
