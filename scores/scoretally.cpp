/*
 * Counts how article scores are spread and how often each explanation line was given, then sets
 * those lines against the rules of a score list and renders the result as text, CSV or JSON. The
 * constructor fixes the rules, add() takes one article at a time, and the renderers only read, so
 * a tally cut short can be shown as well. Distinct lines and their counts sit in two parallel
 * lists, with an index from line to position. Rule counts are not stored: rules() works them out
 * from the lines at each call.
 */
#include "scores/scoretally.h"

#include "text/groupnames.h"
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

// Without a value, as before the first article, a dash is shown; a positive number gets no plus
// sign.
QByteArray signedNumber(std::optional<int32_t> n)
{
    return n ? QByteArray::number(*n) : QByteArrayLiteral("-");
}

QList<QByteArray> counted(const std::vector<LineCount> &lines)
{
    QList<QByteArray> shown;
    for (const LineCount &line : lines)
        shown << count(line.count) + "  " + line.line;
    return shown;
}

// One optional sign, then digits to the end. An empty text or a lone sign fails, since at least
// one digit must follow.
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
    QByteArray trimmed = line.trimmed();
    // The last " = " is taken, so a rule text may hold one itself: "+5 a = b  = 25" becomes "+5 a
    // = b". If no number follows the last one, it belongs to the text and the line stays whole.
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
        // A number with no space after it has no text to align, so it counts as a line without a
        // value.
        return line.contains(' ') && isSignedNumber(first) ? first : QByteArray();
    };
    qsizetype width = 0;
    for (const LineCount &line : lines)
        width = std::max(width, valueOf(line.line).size());
    QList<QByteArray> shown;
    for (const LineCount &line : lines) {
        const QByteArray value = valueOf(line.line);
        // With "-20" as the widest value the width is 3: "+5 abc" becomes " +5  abc" and "-20 abc"
        // becomes "-20  abc", both texts starting in column 6.
        const QByteArray text = value.isEmpty() ? line.line
                                                : value.rightJustified(width) + "  " +
                                                      line.line.mid(value.size()).trimmed();
        shown << count(line.count) + "  " + text;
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

ScoreTally::ScoreTally(const QByteArray &scoreList)
{
    for (const QByteArray &line : text::splitTextLines(scoreList)) {
        // Trimmed like the explanation lines, because rules() looks for the rule text inside them
        // and stray blanks at the ends would prevent a match. A rule listed twice is kept twice.
        const QByteArray rule = line.trimmed();
        if (!rule.isEmpty())
            m_rules << rule;
    }
}

void ScoreTally::add(int32_t score, const QByteArray &explanation)
{
    ++m_articles;
    if (score < 0)
        ++m_distribution.below;
    else if (score == 0)
        ++m_distribution.zero;
    else
        ++m_distribution.above;
    // The bounds are empty until the first article, whose score then becomes both the lowest and
    // the highest.
    m_distribution.lowest = std::min(m_distribution.lowest.value_or(score), score);
    m_distribution.highest = std::max(m_distribution.highest.value_or(score), score);

    // Counts are of lines given, not of articles: a line that occurs twice in one explanation adds
    // 2.
    for (const QByteArray &given : text::splitTextLines(explanation)) {
        const QByteArray line = withoutRunningTotal(given);
        if (line.isEmpty())
            continue;
        const auto found = m_lineIndex.constFind(line);
        if (found != m_lineIndex.constEnd()) {
            ++m_counts[*found];
            continue;
        }
        // The size before the append is the new line's position, so the index entry has to be made
        // first. Lines and counts must grow together, as the position serves both.
        m_lineIndex.insert(line, m_lines.size());
        m_lines << line;
        m_counts << 1;
    }
}

std::vector<LineCount> ScoreTally::explanationLines() const
{
    std::vector<LineCount> lines;
    lines.reserve(size_t(m_lines.size()));
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        lines.push_back({m_lines[i], m_counts[i]});
    // Stable, so that lines with equal counts stay in the order in which they were first given.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineCount &a, const LineCount &b) { return a.count > b.count; });
    return lines;
}

// Credits each explanation line to the longest rule text it contains, so a short rule does not
// collect the hits of a longer one that includes it. With the rules "spam" and "spam offer", a
// line "+5 spam offer" given 3 times adds 3 to the second and nothing to the first. The result
// keeps the order of the score list, with 0 for rules that no line matched.
std::vector<LineCount> ScoreTally::rules() const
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
        // Rules are never empty, so 0 means that no rule text occurs in the line; it then shows up
        // among the explanation lines only.
        if (longest == 0)
            continue;
        // The second pass is needed because several rules can share the longest length: duplicates
        // of a rule each get the full count.
        for (LineCount &rule : rules) {
            if (rule.line.size() == longest && m_lines[i].contains(rule.line))
                rule.count += m_counts[i];
        }
    }
    return rules;
}

QList<QByteArray> ScoreTally::unfiredRules() const
{
    QList<QByteArray> unfired;
    for (const LineCount &rule : rules()) {
        if (rule.count == 0)
            unfired << rule.line;
    }
    return unfired;
}

QList<QByteArray> tallyLines(const QByteArray &groupName, int32_t listed, const ScoreTally &tally)
{
    QList<QByteArray> report;
    QByteArray heading = "Rule tally of " + text::groupNameUtf8(groupName) + ": " +
                         count(tally.articles()).trimmed() + " articles";
    // Fewer articles tallied than listed is taken as a run that was stopped, and only then does
    // the heading name the listed number.
    if (tally.articles() < listed)
        heading += " (stopped; " + count(listed).trimmed() + " listed)";
    report << heading;

    const ScoreDistribution &d = tally.distribution();
    report << QByteArray() << QByteArrayLiteral("Scores:");
    report << count(d.below) + "  below 0";
    report << count(d.zero) + "  0";
    report << count(d.above) + "  above 0";
    report << "  lowest " + signedNumber(d.lowest) + ", highest " + signedNumber(d.highest);

    section(report,
            "Explanation lines (times given):", countedWithAlignedValues(tally.explanationLines()));
    section(report, "Rules of the score list (times fired):", counted(tally.rules()));
    QList<QByteArray> unfired;
    // Two blanks of indent, in line with the "(none)" that section() writes for an empty list.
    for (const QByteArray &rule : tally.unfiredRules())
        unfired << "  " + rule;
    section(report, "Rules that fired for no article:", unfired);
    return report;
}

// One table for all sections, told apart by the first column. Counts are plain digits without
// padding or separators, unlike in the text report. Rules that never fired have no section of
// their own: they are the "rule" rows with count 0.
QList<QByteArray> tallyCsv(const ScoreTally &tally)
{
    QList<QByteArray> lines{"Section;Count;Text"};
    const auto add = [&lines](const char *section, int32_t count, const QByteArray &text) {
        lines << text::csvText(section) + ';' + QByteArray::number(count) + ';' +
                     text::csvText(text);
    };
    const ScoreDistribution &d = tally.distribution();
    add("score", d.below, "below 0");
    add("score", d.zero, "0");
    add("score", d.above, "above 0");
    for (const LineCount &line : tally.explanationLines())
        add("explanation", line.count, line.line);
    for (const LineCount &rule : tally.rules())
        add("rule", rule.count, rule.line);
    return lines;
}

QByteArray tallyJson(const QByteArray &groupName, int32_t listed, const ScoreTally &tally)
{
    // Shared by explanations and rules, which differ only in the key of the text. JSON strings are
    // Unicode, so the raw bytes are decoded first.
    const auto counts = [](const std::vector<LineCount> &lines, const QString &textKey) {
        QJsonArray list;
        for (const LineCount &line : lines)
            list.append(QJsonObject{{textKey, text::decodeText(line.line)},
                                    {QStringLiteral("count"), line.count}});
        return list;
    };
    const ScoreDistribution &d = tally.distribution();
    QJsonObject scores{{QStringLiteral("below0"), d.below},
                       {QStringLiteral("zero"), d.zero},
                       {QStringLiteral("above0"), d.above}};
    // A default QJsonValue is null, so the key is present even when no article was tallied.
    scores[QStringLiteral("lowest")] = d.lowest ? QJsonValue(*d.lowest) : QJsonValue();
    scores[QStringLiteral("highest")] = d.highest ? QJsonValue(*d.highest) : QJsonValue();
    QJsonArray unfired;
    for (const QByteArray &rule : tally.unfiredRules())
        unfired.append(text::decodeText(rule));
    const QJsonObject root{
        {QStringLiteral("group"), text::groupNameText(groupName)},
        {QStringLiteral("listed"), listed},
        {QStringLiteral("tested"), tally.articles()},
        {QStringLiteral("scores"), scores},
        {QStringLiteral("explanations"), counts(tally.explanationLines(), QStringLiteral("line"))},
        {QStringLiteral("rules"), counts(tally.rules(), QStringLiteral("rule"))},
        {QStringLiteral("unfired"), unfired},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace scores
