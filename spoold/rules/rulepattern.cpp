/*
 * Runs the pattern of a score rule through the shared matcher under a deadline the caller sets. A
 * polling object passed into each match ends it when time is up, and such an end is reported as
 * Failed, apart from an honest NoMatch.
 */
#include "spoold/rules/rulepattern.h"

namespace spoold::rules {

namespace {

// The deadline is looked at only every so many items of the pattern: reading
// the clock at every one would cost more than the matching.
constexpr unsigned kItemsPerClockCheck = 1024;

class DeadlineCheck final : public regex::Interruption
{
public:
    explicit DeadlineCheck(QDeadlineTimer deadline) : m_deadline(deadline) {}

    bool stopNow() override
    {
        // Items 1 to 1023 fail the modulo test and skip the clock; item 1024 reads it.
        return ++m_items % kItemsPerClockCheck == 0 && m_deadline.hasExpired();
    }

private:
    QDeadlineTimer m_deadline;
    unsigned m_items = 0;
};

} // namespace

bool RulePattern::compile(const QByteArray &pattern, QString *error, Engine engine)
{
    if (pattern.contains('\0')) {
        *error = QStringLiteral("the pattern contains a NUL byte");
        return false;
    }
    regex::CompiledPattern::Error failure;
    if (!m_compiled.compile(pattern, {regex::Caseless, true, engine, true}, &failure)) {
        const QString message = QString::fromLatin1(failure.message);
        if (failure.offset >= 0)
            *error = QStringLiteral("%1 at offset %2").arg(message).arg(failure.offset);
        else
            *error = message.isEmpty() ? QStringLiteral("study failed") : message;
        return false;
    }
    return true;
}

RulePattern::Outcome RulePattern::match(QByteArrayView subject, QDeadlineTimer deadline) const
{
    // Needed besides the polling: a match of fewer than 1024 items never reads the clock, so many
    // short ones could run on past a spent deadline.
    if (!m_compiled.isCompiled() || deadline.hasExpired())
        return Outcome::Failed;
    DeadlineCheck check(deadline);
    int offsets[3];
    const int rc = m_compiled.match(subject, offsets, {false, &check});
    if (rc >= 0)
        return Outcome::Match;
    return rc == regex::NoMatch ? Outcome::NoMatch : Outcome::Failed;
}

} // namespace spoold::rules
