#pragma once

// Which score rules fire in a group: the server's explanations of many score
// tests counted line by line, the scores in a small distribution, and the
// rules of the group's score list that no explanation names. The explanation
// is the server's free text; it is counted as text, so any server that
// answers the score test can be tallied.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

namespace scores {

struct LineCount
{
    QByteArray line;
    int32_t count = 0;

    bool operator==(const LineCount &) const = default;
};

struct ScoreDistribution
{
    int32_t below = 0; // scores below 0
    int32_t zero = 0;
    int32_t above = 0; // scores above 0
    std::optional<int32_t> lowest;
    std::optional<int32_t> highest;
};

class ScoreTally
{
public:
    // `scoreList` is the group's score list as the server gives it; each of
    // its non-blank lines is one rule.
    explicit ScoreTally(const QByteArray &scoreList = {});

    // Counts one article's score test.
    void add(int32_t score, const QByteArray &explanation);

    int32_t articles() const { return m_articles; }
    const ScoreDistribution &distribution() const { return m_distribution; }

    // Every distinct non-blank explanation line with the number of times it
    // came, most frequent first; equal counts in the order first seen. A line
    // is counted without the running total that ends it (" = 25"), so each
    // rule is one line however many rules fired before it.
    std::vector<LineCount> explanationLines() const;

    // Every rule of the score list, in list order, with the number of
    // explanation lines that name it. A line names the rule whose text it
    // contains; when it contains several, the longest (a rule that is part of
    // a longer rule's text does not count for it).
    std::vector<LineCount> rules() const;

    // The rules of the score list that no explanation line named.
    QList<QByteArray> unfiredRules() const;

private:
    QList<QByteArray> m_rules;
    QList<QByteArray> m_lines; // distinct, in the order first seen
    QList<int32_t> m_counts;   // of m_lines
    QHash<QByteArray, qsizetype> m_lineIndex;
    ScoreDistribution m_distribution;
    int32_t m_articles = 0;
};

// The tally as report lines for a fixed-pitch list: a heading naming the group
// and how many of `listed` articles were tallied, the distribution, the
// explanation lines and the rules with their counts, and the unfired rules.
QList<QByteArray> tallyLines(const QByteArray &groupName, int32_t listed, const ScoreTally &tally);

// The tally as CSV lines: a heading line, then one line per score class,
// explanation line and rule, each with its section, count and text.
QList<QByteArray> tallyCsv(const ScoreTally &tally);

// The tally as a JSON object: the group, the listed and tallied articles, the
// distribution, the explanation lines, the rules and the unfired rules.
QByteArray tallyJson(const QByteArray &groupName, int32_t listed, const ScoreTally &tally);

} // namespace scores
