#pragma once

// The server's score rules: a plain-text file, one rule per line,
//   <groups> <field> <value> <pattern>
// where <groups> is a wildmat (comma-separated shell patterns, "!" excludes),
// <field> a header field name or "body", <value> a signed integer and
// <pattern> a PCRE pattern (the rest of the line). Blank lines and lines
// starting with "#" are ignored. docs/score-rules.md describes the format.

#include "spoold/rules/rulepattern.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace spoold::log {
class ServerLog;
} // namespace spoold::log

namespace spoold::rules {

// INN-style wildmat: the last pattern of the list that matches decides;
// a pattern starting with "!" excludes.
bool wildmatMatches(const QByteArray &wildmat, const QByteArray &name);

struct ScoreRule
{
    int line = 0;
    QByteArray text; // the rule as written, blanks around it removed
    QByteArray groups;
    QByteArray field; // empty for the body
    int value = 0;
    std::shared_ptr<const RulePattern> pattern;
};

class RuleSet
{
public:
    // Parses a rule file; a line that is not a valid rule is skipped and
    // described in `errors` ("line N: ...").
    static RuleSet parse(const QByteArray &content, QStringList *errors);

    const std::vector<ScoreRule> &rules() const { return m_rules; }

    // The rules that apply to `group`, as written, joined by CR LF.
    QByteArray listFor(const QByteArray &group) const;

    // What scoring one article may take, across all rules and start
    // positions; rules still untested when it is spent give up.
    static constexpr std::chrono::milliseconds kBudget{100};

    struct Verdict
    {
        int score = 0;
        // One line per matching rule: its value, the rule and the running total.
        QByteArray explanation;
        // The lines of the rules that gave up; they count as not matching.
        QList<int> gaveUp;
    };
    Verdict test(const QByteArray &group, const QByteArray &article,
                 QDeadlineTimer deadline = QDeadlineTimer(kBudget)) const;

private:
    std::vector<ScoreRule> m_rules;
};

// The rule file of a spool, read again whenever it changes. Safe to use from
// several threads.
class ScoreRules
{
public:
    // A larger rule file is refused as a whole rather than read in part.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    ScoreRules(const QByteArray &path, log::ServerLog *log);

    // Where a spool keeps its rules, relative to the base directory.
    static QByteArray relativePath() { return QByteArrayLiteral("server/scores/rules.txt"); }

    std::shared_ptr<const RuleSet> current();

private:
    QByteArray m_path;
    log::ServerLog *m_log;
    std::mutex m_lock;
    std::shared_ptr<const RuleSet> m_rules;
    QByteArray m_stamp; // identifies the file version m_rules was read from
};

} // namespace spoold::rules
