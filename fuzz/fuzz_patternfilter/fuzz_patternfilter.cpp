// The index's pattern filter on arbitrary patterns and texts, against the
// client's matcher: every text the pattern matches must be a candidate, i.e.
// its trigrams must satisfy the filter's expression. The input is one byte
// N, then N bytes of pattern, then the text.

#include "regex/compiledpattern.h"
#include "regex/perlre.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/trigramtext.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

// Evaluates the filter's expression (quoted trigram terms joined by AND and
// OR inside parentheses, as FTS5 reads them) against a text's trigrams.
class Evaluator
{
public:
    Evaluator(const QByteArray &expression, const std::set<QByteArray> &terms) : m_terms(terms)
    {
        for (const QByteArray &token :
             expression.simplified().replace("(", " ( ").replace(")", " ) ").split(' ')) {
            if (!token.isEmpty())
                m_tokens << token;
        }
    }

    bool holds()
    {
        const bool result = orList();
        if (m_at != m_tokens.size())
            std::abort(); // an expression this reader does not understand
        return result;
    }

private:
    bool orList()
    {
        bool result = andList();
        while (peek() == "OR") {
            ++m_at;
            result = andList() || result;
        }
        return result;
    }
    bool andList()
    {
        bool result = term();
        while (peek() == "AND") {
            ++m_at;
            result = term() && result;
        }
        return result;
    }
    bool term()
    {
        const QByteArray token = peek();
        ++m_at;
        if (token == "(") {
            const bool result = orList();
            if (peek() != ")")
                std::abort();
            ++m_at;
            return result;
        }
        if (token.size() != 8 || !token.startsWith('"') || !token.endsWith('"'))
            std::abort();
        return m_terms.count(token) > 0;
    }
    QByteArray peek() const { return m_at < m_tokens.size() ? m_tokens[m_at] : QByteArray(); }

    const std::set<QByteArray> &m_terms;
    QList<QByteArray> m_tokens;
    qsizetype m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t patternSize = std::min<size_t>(data[0], size - 1);
    const QByteArray pattern(reinterpret_cast<const char *>(data + 1), qsizetype(patternSize));
    const QByteArray text(reinterpret_cast<const char *>(data + 1 + patternSize),
                          qsizetype(size - 1 - patternSize));

    const spoold::index::PatternFilter filter = spoold::index::PatternFilter::of(pattern);
    if (!filter.filters())
        return 0;
    TPerlre matcher(true, regex::Caseless);
    try {
        matcher.SetPattern(pattern);
        if (!matcher.Match(text))
            return 0;
    } catch (const EPerlRe &) {
        return 0; // not a pattern, or one that gave up: nothing to compare
    }
    const spoold::index::ByteFolding &folding = spoold::index::ByteFolding::matcher();
    std::set<QByteArray> terms;
    for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
        terms.insert(spoold::index::trigramTerm(spoold::index::trigramOf(
            folding.fold(uint8_t(text[i])), folding.fold(uint8_t(text[i + 1])),
            folding.fold(uint8_t(text[i + 2])))));
    }
    if (!Evaluator(filter.expression(), terms).holds())
        std::abort(); // a text the pattern matches would not be a candidate
    return 0;
}
