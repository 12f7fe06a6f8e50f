#include "scores/scoretally.h"

#include "text/textlines.h"
#include "text/zbStr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

bool isSignedNumber(const QByteArray &text)
{
    const qsizetype digits = text.startsWith('+') || text.startsWith('-') ? 1 : 0;
    return text.size() > digits && std::all_of(text.begin() + digits, text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

// An explanation line without the running total at its end ("  = 25"): the
// same rule gives the same line whatever fired before it.
QByteArray withoutRunningTotal(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const qsizetype equals = trimmed.lastIndexOf(" = ");
    if (equals < 0 || !isSignedNumber(trimmed.mid(equals + 3)))
        return trimmed;
    return trimmed.left(equals).trimmed();
}

// Explanation lines with their leading value ("+5", "-20") right-aligned to
// the widest, so that the texts after it start in one column. A line without
// a leading value stays as it is.
QList<QByteArray> countedWithAlignedValues(const std::vector<LineCount> &lines)
{
    const auto valueOf = [](const QByteArray &line) {
        const QByteArray first = line.left(line.indexOf(' '));
        return line.contains(' ') && isSignedNumber(first) ? first : QByteArray();
    };
    qsizetype width = 0;
    for (const LineCount &line : lines)
        width = std::max(width, valueOf(line.Line).size());
    QList<QByteArray> shown;
    for (const LineCount &line : lines) {
        const QByteArray value = valueOf(line.Line);
        const QByteArray text = value.isEmpty() ? line.Line
                                                : value.rightJustified(width) + "  " +
                                                      line.Line.mid(value.size()).trimmed();
        shown << count(line.Count) + "  " + text;
    }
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
    for (const QByteArray &line : text::splitTextLines(ScoreList)) {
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

    for (const QByteArray &given : text::splitTextLines(Explanation)) {
        const QByteArray line = withoutRunningTotal(given);
        if (line.isEmpty())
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
    // Distinct lines are few next to the articles (about one per rule), so
    // matching them against every rule is cheap.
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

    section(report,
            "Explanation lines (times given):", countedWithAlignedValues(Tally.ExplanationLines()));
    section(report, "Rules of the score list (times fired):", counted(Tally.Rules()));
    QList<QByteArray> unfired;
    for (const QByteArray &rule : Tally.UnfiredRules())
        unfired << "  " + rule;
    section(report, "Rules that fired for no article:", unfired);
    return report;
}

QList<QByteArray> tallyCsv(const ScoreTally &Tally)
{
    QList<QByteArray> lines{"Section;Count;Text"};
    const auto add = [&lines](const char *section, int32_t count, const QByteArray &text) {
        lines << csvText(section) + ';' + QByteArray::number(count) + ';' + csvText(text);
    };
    const ScoreDistribution &d = Tally.Distribution();
    add("score", d.Below, "below 0");
    add("score", d.Zero, "0");
    add("score", d.Above, "above 0");
    for (const LineCount &line : Tally.ExplanationLines())
        add("explanation", line.Count, line.Line);
    for (const LineCount &rule : Tally.Rules())
        add("rule", rule.Count, rule.Line);
    return lines;
}

QByteArray tallyJson(const QByteArray &GroupName, int32_t Listed, const ScoreTally &Tally)
{
    const auto counts = [](const std::vector<LineCount> &lines, const QString &textKey) {
        QJsonArray list;
        for (const LineCount &line : lines)
            list.append(QJsonObject{{textKey, text::decodeText(line.Line)},
                                    {QStringLiteral("count"), line.Count}});
        return list;
    };
    const ScoreDistribution &d = Tally.Distribution();
    QJsonObject scores{{QStringLiteral("below0"), d.Below},
                       {QStringLiteral("zero"), d.Zero},
                       {QStringLiteral("above0"), d.Above}};
    scores[QStringLiteral("lowest")] = d.Lowest ? QJsonValue(*d.Lowest) : QJsonValue();
    scores[QStringLiteral("highest")] = d.Highest ? QJsonValue(*d.Highest) : QJsonValue();
    QJsonArray unfired;
    for (const QByteArray &rule : Tally.UnfiredRules())
        unfired.append(text::decodeText(rule));
    const QJsonObject root{
        {QStringLiteral("group"), text::decodeText(GroupName)},
        {QStringLiteral("listed"), Listed},
        {QStringLiteral("tested"), Tally.Articles()},
        {QStringLiteral("scores"), scores},
        {QStringLiteral("explanations"), counts(Tally.ExplanationLines(), QStringLiteral("line"))},
        {QStringLiteral("rules"), counts(Tally.Rules(), QStringLiteral("rule"))},
        {QStringLiteral("unfired"), unfired},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace scores
