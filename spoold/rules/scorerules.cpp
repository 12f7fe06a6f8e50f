/*
 * Turns the text of a rule file into rules and scores articles with them. ScoreRules::current()
 * watches the file and hands out an immutable RuleSet, which it replaces as a whole when the file
 * changes; RuleSet::parse() builds that set, keeping the good lines and reporting the bad ones.
 * Scoring walks the rules in file order: the group wildmat is tried first, then the field is
 * picked out, and only then does the costlier pattern run. Callers keep their set through a shared
 * pointer, so a reload does not disturb scoring under way.
 */
#include "spoold/rules/scorerules.h"

#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/store/articletext.h"
#include "spoold/store/regularfile.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fnmatch.h>
#include <limits>
#include <sys/stat.h>

namespace spoold::rules {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Takes the next blank-separated token of `line` from `pos` on.
QByteArray nextToken(const QByteArray &line, qsizetype &pos)
{
    while (pos < line.size() && isBlank(line.at(pos)))
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && !isBlank(line.at(pos)))
        ++pos;
    return line.mid(start, pos - start);
}

// Accepts printable ASCII except the colon, which ends a name in a header line. Bytes from 128 up
// are refused whether char is signed (they are negative) or unsigned (they exceed 126).
bool isFieldName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (c < 33 || c > 126 || c == ':')
            return false;
    }
    return true;
}

int clampScore(qint64 total)
{
    return int(std::clamp<qint64>(total, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

} // namespace

// Each matching part overwrites the result, so order matters: for "comp.os.linux",
// "comp.*,!comp.os.*" ends false, while "!comp.os.*,comp.*" ends true. With no flags given to
// fnmatch(), "*" also runs across dots.
bool wildmatMatches(const QByteArray &wildmat, const QByteArray &name)
{
    // fnmatch() stops at a NUL byte, so such a name would pass for the shorter
    // name before it; it names no newsgroup, and no rule applies to it.
    if (name.contains('\0'))
        return false;
    bool matched = false;
    for (const QByteArray &part : wildmat.split(',')) {
        const bool exclude = part.startsWith('!');
        const QByteArray pattern = exclude ? part.mid(1) : part;
        // An empty part, as a trailing comma leaves, is skipped and keeps the result so far.
        if (!pattern.isEmpty() && fnmatch(pattern.constData(), name.constData(), 0) == 0)
            matched = !exclude;
    }
    return matched;
}

RuleSet RuleSet::parse(const QByteArray &content, QStringList *errors)
{
    RuleSet set;
    int lineNo = 0;
    for (const QByteArray &raw : content.split('\n')) {
        ++lineNo;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        auto fail = [&](const QString &why) {
            errors->append(QStringLiteral("line %1: %2").arg(lineNo).arg(why));
        };
        qsizetype pos = 0;
        ScoreRule rule;
        rule.line = lineNo;
        rule.text = line;
        rule.groups = nextToken(line, pos);
        const QByteArray field = nextToken(line, pos);
        const QByteArray value = nextToken(line, pos);
        // The pattern keeps its inner blanks: "comp.* Subject -50 make money" gives the groups
        // "comp.*", the field "Subject", the value -50 and the pattern "make money".
        const QByteArray pattern = line.mid(pos).trimmed();
        // One test covers every missing part, since nextToken() answers an empty token at the end
        // of the line and leaves nothing for the pattern.
        if (pattern.isEmpty()) {
            fail(QStringLiteral("expected <groups> <field> <value> <pattern>"));
            continue;
        }
        if (!isFieldName(field)) {
            fail(QStringLiteral("invalid field name"));
            continue;
        }
        // An empty field stands for the body, so "body" in any case cannot name a header field.
        if (field.compare("body", Qt::CaseInsensitive) != 0)
            rule.field = field;
        bool ok = false;
        rule.value = value.toInt(&ok);
        if (!ok) {
            fail(QStringLiteral("the value is not a 32-bit integer"));
            continue;
        }
        auto compiled = std::make_shared<RulePattern>();
        QString why;
        if (!compiled->compile(pattern, &why)) {
            fail(QStringLiteral("invalid pattern: %1").arg(why));
            continue;
        }
        rule.pattern = std::move(compiled);
        set.m_rules.push_back(std::move(rule));
    }
    return set;
}

QByteArray RuleSet::listFor(const QByteArray &group) const
{
    QByteArrayList lines;
    for (const ScoreRule &rule : m_rules) {
        if (wildmatMatches(rule.groups, group))
            lines << rule.text;
    }
    return lines.join("\r\n");
}

RuleSet::Verdict RuleSet::test(const QByteArray &group, const QByteArray &article,
                               QDeadlineTimer deadline) const
{
    const store::ArticleParts parts = store::splitArticle(article);
    // Summed in 64 bits and clamped only for output: 2147483647, +100 and -200 end at 2147483547,
    // where clamping at each step would give 2147483447.
    qint64 total = 0;
    QByteArrayList lines;
    QList<int> gaveUp;
    for (const ScoreRule &rule : m_rules) {
        if (!wildmatMatches(rule.groups, group))
            continue;
        QByteArray subject = parts.body;
        if (!rule.field.isEmpty()) {
            bool present = false;
            subject = store::headerField(parts.header, rule.field, &present);
            // A missing field ends the rule here, so that a pattern which matches empty text does
            // not score articles without the field.
            if (!present)
                continue;
        }
        const RulePattern::Outcome outcome = rule.pattern->match(subject, deadline);
        // The loop goes on after a failure. Once the shared deadline has passed, each remaining
        // rule that gets as far as its pattern fails at once and is listed too.
        if (outcome == RulePattern::Outcome::Failed) {
            qCWarning(lcRules) << "rule on line" << rule.line << "gave up on an article of"
                               << group;
            gaveUp << rule.line;
        }
        if (outcome != RulePattern::Outcome::Match)
            continue;
        total += rule.value;
        lines << (rule.value >= 0 ? "+" : "") + QByteArray::number(rule.value) + "  line " +
                     QByteArray::number(rule.line) + ": " + rule.text + "  = " +
                     QByteArray::number(clampScore(total));
    }
    return {clampScore(total), lines.join("\r\n"), gaveUp};
}

ScoreRules::ScoreRules(const QByteArray &path, log::ServerLog *log) : m_path(path), m_log(log) {}

std::shared_ptr<const RuleSet> ScoreRules::current()
{
    struct stat st;
    // Cannot be mistaken for a real stamp, which begins with an inode number.
    QByteArray stamp = "none";
    if (stat(m_path.constData(), &st) == 0) {
        stamp = QByteArray::number(qint64(st.st_ino)) + ':' +
                QByteArray::number(qint64(st.st_size)) + ':' +
                QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' +
                QByteArray::number(qint64(st.st_mtim.tv_nsec));
    }
    // The stamp is taken before the file is read: if the file changes in between, the newer
    // content is kept under the older stamp, and the next call sees a difference and reads again.
    std::lock_guard lock(m_lock);
    if (m_rules && stamp == m_stamp)
        return m_rules;
    QByteArray content;
    QStringList errors;
    QFile file;
    // Has to come before the size test, because st is filled in only when stat() succeeded.
    if (stamp == "none") {
        // no rule file: no rules
    } else if (st.st_size > kMaxFileSize) {
        errors
            << QStringLiteral("the rule file exceeds %1 bytes; no rules apply").arg(kMaxFileSize);
    } else if (store::openRegular(file, m_path)) {
        content = file.readAll();
    } else {
        errors << QStringLiteral("cannot read the rule file: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // After a refused or unreadable file the content is empty and so is the set. It is stored with
    // its stamp all the same, so the problem is logged once for this state of the file and not at
    // every call.
    m_rules = std::make_shared<const RuleSet>(RuleSet::parse(content, &errors));
    m_stamp = stamp;
    qCInfo(lcRules) << "read" << m_rules->rules().size() << "score rules from" << m_path;
    for (const QString &error : errors) {
        qCWarning(lcRules) << "score rules:" << error;
        if (m_log)
            m_log->write(log::LogEvent::RulesProblem, {{"error", error}});
    }
    return m_rules;
}

} // namespace spoold::rules
