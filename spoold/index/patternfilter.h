#pragma once

// What a search pattern requires of an article's text, as a query of the
// trigram index. The index only filters: the client still matches every
// article the filter lets through, so a filter may let through more than
// matches, but never less. Hence the rule of this reader: it understands a
// plain part of PCRE's syntax (literal bytes and escapes, ".", classes,
// anchors, groups, alternation, quantifiers) and for anything else, or
// anything it is unsure of, it requires nothing, and every article is a
// candidate.
//
// From a run of three or more literal bytes that every match must contain,
// the filter asks for each of its trigrams (AND); from an alternation, for
// one of its branches (OR). Shorter runs, optional parts and unknown syntax
// ask for nothing.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace spoold::index {

struct Requirement;

class PatternFilter
{
public:
    // Patterns longer than this require nothing (they are not read).
    static constexpr qsizetype kMaxPatternBytes = 64 * 1024;

    // The filter of `pattern` as the client's matcher reads it:
    // case-insensitive, no other option. The query asks for a bounded
    // number of trigrams (the first ones of an AND); the reading takes time
    // linear in the pattern.
    static PatternFilter of(const QByteArray &pattern);

    // Whether the pattern lets the index rule articles out at all.
    bool filters() const { return !m_expression.isEmpty(); }
    // The FTS5 MATCH expression of the requirement, empty when nothing is
    // required. It holds for the whole text, and so for any part of it: a
    // search of the header or the body asks the same.
    const QByteArray &expression() const { return m_expression; }
    // Whether a text whose trigrams are among those `holds` answers true for
    // may match (true when nothing is required).
    bool admits(const std::function<bool(std::uint32_t trigram)> &holds) const;

private:
    QByteArray m_expression;
    std::shared_ptr<const Requirement> m_requirement;
};

} // namespace spoold::index
