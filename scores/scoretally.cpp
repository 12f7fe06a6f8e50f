#include "scores/scoretally.h"

#include "platform/textlines.h"
#include "text/zbStr.h"

#include <algorithm>

namespace scores {

namespace {

// Counts in the report are right-aligned to this many digits with separators.
constexpr qint32 CountDigits = 7;

QByteArray count(int32_t n)
{
    return FormatNumber(CountDigits, 0, n);
}

QByteArray signedNumber(std::optional<int32_t> n)
{
    return n ? QByteArray::number(*n) : QByteArrayLiteral("-");
}

QList<QByteArray> counted(const std::vector<LineCount> &lines)
{
    QList<QByteArray> shown;
    for (const LineCount &line : lines)
        shown << count(line.Count) + "  " + line.Line;
    return shown;
}

// A blank line, the title, the lines or "(none)".
void section(QList<QByteArray> &report, const char *title, const QList<QByteArray> &lines)
{
    report << QByteArray() << QByteArray(title);
    report << lines;
    if (lines.isEmpty())
        report << QByteArrayLiteral("  (none)");
}

} // namespace

ScoreTally::ScoreTally(const QByteArray &ScoreList)
{
    for (const QByteArray &line : platform::splitTextLines(ScoreList)) {
        const QByteArray rule = line.trimmed();
        if (!rule.isEmpty())
            m_rules << rule;
    }
}

void ScoreTally::Add(int32_t Score, const QByteArray &Explanation)
{
    ++m_articles;
    if (Score < 0)
        ++m_distribution.Below;
    else if (Score == 0)
        ++m_distribution.Zero;
    else
        ++m_distribution.Above;
    m_distribution.Lowest = std::min(m_distribution.Lowest.value_or(Score), Score);
    m_distribution.Highest = std::max(m_distribution.Highest.value_or(Score), Score);

    for (const QByteArray &line : platform::splitTextLines(Explanation)) {
        if (line.trimmed().isEmpty())
            continue;
        const auto found = m_lineIndex.constFind(line);
        if (found != m_lineIndex.constEnd()) {
            ++m_counts[*found];
            continue;
        }
        m_lineIndex.insert(line, m_lines.size());
        m_lines << line;
        m_counts << 1;
    }
}

std::vector<LineCount> ScoreTally::ExplanationLines() const
{
    std::vector<LineCount> lines;
    lines.reserve(size_t(m_lines.size()));
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        lines.push_back({m_lines[i], m_counts[i]});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineCount &a, const LineCount &b) { return a.Count > b.Count; });
    return lines;
}

std::vector<LineCount> ScoreTally::Rules() const
{
    std::vector<LineCount> rules;
    rules.reserve(size_t(m_rules.size()));
    for (const QByteArray &rule : m_rules)
        rules.push_back({rule, 0});
    // Distinct lines are few next to the articles (one per rule and running
    // total), so matching them against every rule is cheap.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        qsizetype longest = 0;
        for (const QByteArray &rule : m_rules) {
            if (rule.size() > longest && m_lines[i].contains(rule))
                longest = rule.size();
        }
        if (longest == 0)
            continue;
        for (LineCount &rule : rules) {
            if (rule.Line.size() == longest && m_lines[i].contains(rule.Line))
                rule.Count += m_counts[i];
        }
    }
    return rules;
}

QList<QByteArray> ScoreTally::UnfiredRules() const
{
    QList<QByteArray> unfired;
    for (const LineCount &rule : Rules()) {
        if (rule.Count == 0)
            unfired << rule.Line;
    }
    return unfired;
}

QList<QByteArray> tallyReport(const QByteArray &GroupName, int32_t Listed, const ScoreTally &Tally)
{
    QList<QByteArray> report;
    QByteArray heading =
        "Rule tally of " + GroupName + ": " + count(Tally.Articles()).trimmed() + " articles";
    if (Tally.Articles() < Listed)
        heading += " (stopped; " + count(Listed).trimmed() + " listed)";
    report << heading;

    const ScoreDistribution &d = Tally.Distribution();
    report << QByteArray() << QByteArrayLiteral("Scores:");
    report << count(d.Below) + "  below 0";
    report << count(d.Zero) + "  0";
    report << count(d.Above) + "  above 0";
    report << "  lowest " + signedNumber(d.Lowest) + ", highest " + signedNumber(d.Highest);

    section(report, "Explanation lines (times given):", counted(Tally.ExplanationLines()));
    section(report, "Rules of the score list (times fired):", counted(Tally.Rules()));
    QList<QByteArray> unfired;
    for (const QByteArray &rule : Tally.UnfiredRules())
        unfired << "  " + rule;
    section(report, "Rules that fired for no article:", unfired);
    return report;
}

} // namespace scores
