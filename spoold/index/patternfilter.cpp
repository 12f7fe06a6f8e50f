#include "spoold/index/patternfilter.h"

#include "spoold/index/trigramtext.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace spoold::index {

namespace {

// Bounds that keep a query small: more trigrams of one run add little, and
// a wider alternation or deeper nesting is read as "requires nothing".
constexpr int kMaxTrigramsPerRun = 12;
constexpr int kMaxBranches = 32;
constexpr int kMaxDepth = 32;
// The whole query asks for at most this many trigrams: FTS5's work and
// memory grow with the terms of a query.
constexpr int kMaxTerms = 64;

} // namespace

// What a part of a pattern requires: nothing (All), a trigram, or all or
// one of several requirements.
struct Requirement
{
    enum class Kind
    {
        All,
        Trigram,
        And,
        Or
    };
    Kind kind = Kind::All;
    std::uint32_t trigram = 0;
    std::vector<Requirement> parts;

    static Requirement all() { return {}; }
    bool isAll() const { return kind == Kind::All; }

    // A part that requires nothing adds nothing to an AND and is dropped. With no part left the
    // whole requires nothing, and a single part stands for itself without a wrapper. An And or Or
    // node therefore has no All node below it.
    static Requirement allOf(std::vector<Requirement> parts)
    {
        Requirement result{Kind::And, 0, {}};
        for (Requirement &part : parts) {
            if (!part.isAll())
                result.parts.push_back(std::move(part));
        }
        if (result.parts.empty())
            return all();
        if (result.parts.size() == 1)
            return std::move(result.parts.front());
        return result;
    }

    // `parts` must not be empty; alternation() passes at least one branch. In "abc|x" the second
    // branch is too short for a trigram and requires nothing, so a text may match without "abc"
    // and the whole requirement falls away.
    static Requirement oneOf(std::vector<Requirement> parts)
    {
        Requirement result{Kind::Or, 0, {}};
        for (Requirement &part : parts) {
            if (part.isAll())
                return all(); // a branch that requires nothing lets all through
            result.parts.push_back(std::move(part));
        }
        if (result.parts.size() == 1)
            return std::move(result.parts.front());
        return result;
    }

    // At most `*budget` trigrams of this requirement, each taken from the
    // budget: dropping a part of an AND requires less, which is safe; an OR
    // that does not fit whole requires nothing.
    Requirement bounded(int *budget) const
    {
        switch (kind) {
        case Kind::All:
            return all();
        case Kind::Trigram:
            if (*budget <= 0)
                return all();
            --*budget;
            return *this;
        case Kind::And: {
            std::vector<Requirement> kept;
            for (const Requirement &part : parts)
                kept.push_back(part.bounded(budget));
            return allOf(std::move(kept));
        }
        case Kind::Or: {
            const int before = *budget;
            std::vector<Requirement> kept;
            for (const Requirement &part : parts) {
                kept.push_back(part.bounded(budget));
                if (kept.back().isAll()) {
                    *budget = before;
                    return all();
                }
            }
            return oneOf(std::move(kept));
        }
        }
        return all();
    }

    // Only a requirement that is All as a whole renders as empty text; allOf() and oneOf() keep
    // All out of the inner nodes, where it would leave an operator without an operand.
    QByteArray render() const
    {
        switch (kind) {
        case Kind::All:
            return {};
        case Kind::Trigram:
            return trigramTerm(trigram);
        case Kind::And:
        case Kind::Or: {
            // The brackets keep the grouping, since AND binds tighter than OR in FTS5. "abcd|xyz"
            // becomes ((abc AND bcd) OR xyz), with each trigram written as trigramTerm() gives it.
            QByteArray text = "(";
            for (size_t i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    text += kind == Kind::And ? " AND " : " OR ";
                text += parts[i].render();
            }
            return text + ")";
        }
        }
        return {};
    }

    bool admits(const std::function<bool(std::uint32_t)> &holds) const
    {
        switch (kind) {
        case Kind::All:
            return true;
        case Kind::Trigram:
            return holds(trigram);
        case Kind::And:
            return std::all_of(parts.begin(), parts.end(),
                               [&holds](const Requirement &part) { return part.admits(holds); });
        case Kind::Or:
            return std::any_of(parts.begin(), parts.end(),
                               [&holds](const Requirement &part) { return part.admits(holds); });
        }
        return true;
    }
};

namespace {

// Raised for syntax this reader does not follow: the pattern requires
// nothing then.
struct Unsupported
{
};

class PatternReader
{
public:
    explicit PatternReader(const QByteArray &pattern) : m_pattern(pattern) {}

    // alternation() stops at the end or at a ")" it did not open. At the outermost level such a
    // bracket belongs to no group.
    Requirement read()
    {
        Requirement result = alternation(0);
        if (m_at != m_pattern.size())
            throw Unsupported{}; // an unmatched ")"
        return result;
    }

private:
    struct Quantifier
    {
        bool present = false;
        int min = 1;
    };

    bool atEnd() const { return m_at >= m_pattern.size(); }
    // Past the end this returns a zero byte, which a pattern may also contain, so loops that
    // accept any byte check atEnd() as well.
    char peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_pattern.size() ? m_pattern[m_at + ahead] : '\0';
    }

    // An option setting holds to the end of the group it is in, across the
    // group's later branches, so the group gives back what it was handed.
    Requirement alternation(int depth)
    {
        if (depth > kMaxDepth)
            throw Unsupported{};
        const bool extended = m_extended;
        std::vector<Requirement> branches;
        branches.push_back(sequence(depth));
        while (!atEnd() && peek() == '|') {
            ++m_at;
            branches.push_back(sequence(depth));
        }
        m_extended = extended;
        if (int(branches.size()) > kMaxBranches)
            return Requirement::all();
        return Requirement::oneOf(std::move(branches));
    }

    // Reads the letters of "(?imsx-imsx" from `at` (after "(?") up to the
    // ")" or ":" that ends them; answers where that is and whether (?x) is on
    // after them, or -1 for anything but option letters. Case, lines and
    // dots change no literal byte a match must hold (the index folds case
    // anyway); extended syntax drops blanks and comments from the pattern.
    qsizetype optionLetters(qsizetype at, bool *extended) const
    {
        bool on = true;
        bool x = m_extended;
        for (; at < m_pattern.size(); ++at) {
            switch (m_pattern[at]) {
            case ')':
            case ':':
                *extended = x;
                return at;
            case '-':
                if (!on)
                    return -1;
                on = false;
                break;
            case '^':
                if (!on)
                    return -1;
                x = false; // back to the defaults
                break;
            case 'x':
                x = on;
                break;
            case 'i':
            case 'm':
            case 's':
            case 'n':
            case 'U':
            case 'J':
                break;
            default:
                return -1;
            }
        }
        return -1;
    }

    // Moves past what extended syntax ignores: blanks and "#" comments.
    // Only the blanks of every PCRE build count; any other byte is read as
    // an atom.
    void skipIgnored()
    {
        while (m_extended && !atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++m_at;
            } else if (c == '#') {
                const qsizetype end = m_pattern.indexOf('\n', m_at);
                m_at = end < 0 ? m_pattern.size() : end + 1;
            } else {
                return;
            }
        }
    }

    Requirement sequence(int depth)
    {
        std::vector<Requirement> items;
        QByteArray run; // folded literal bytes every match holds in a row
        const auto flush = [&] {
            items.push_back(runRequirement(run));
            run.clear();
        };
        for (;;) {
            skipIgnored();
            if (atEnd() || peek() == '|' || peek() == ')')
                break;
            if (m_extended && std::uint8_t(peek()) >= 0x80) {
                // Blank to some PCRE builds (NEL), a byte to others: the
                // run ends either way, and nothing is asked of the byte.
                ++m_at;
                flush();
                continue;
            }
            if (peek() == '(' && peek(1) == '?') {
                // "(?x)": a setting, not a group; the run goes on across it.
                bool extended = false;
                const qsizetype end = optionLetters(m_at + 2, &extended);
                if (end >= 0 && m_pattern[end] == ')') {
                    m_at = end + 1;
                    m_extended = extended;
                    continue;
                }
            }
            std::optional<char> literal;
            QByteArray quoted;
            Requirement inner;
            bool isGroup = false;
            readAtom(depth, &literal, &quoted, &inner, &isGroup);
            const Quantifier quantifier = readQuantifier();
            if (!quoted.isEmpty()) {
                // \Q...\E: a quantifier applies to its last byte only.
                run += foldAll(quoted.left(quoted.size() - 1));
                literal = quoted.back();
            }
            if (literal) {
                const char folded = char(ByteFolding::matcher().fold(std::uint8_t(*literal)));
                if (!quantifier.present) {
                    run += folded;
                } else if (quantifier.min == 0) {
                    flush();
                } else {
                    // "ab+c": a match holds "ab" and "bc", not "abc".
                    run += folded;
                    flush();
                    run += folded;
                }
                continue;
            }
            flush();
            if (isGroup && (!quantifier.present || quantifier.min > 0))
                items.push_back(std::move(inner));
        }
        flush();
        return Requirement::allOf(std::move(items));
    }

    static QByteArray foldAll(const QByteArray &bytes)
    {
        QByteArray folded = bytes;
        for (char &c : folded)
            c = char(ByteFolding::matcher().fold(std::uint8_t(c)));
        return folded;
    }

    // Slides a window of three bytes over the run: "abcd" gives "abc" and "bcd". Runs under three
    // bytes give nothing. Stopping at the limit is sound, because leaving out a trigram only lets
    // more through.
    static Requirement runRequirement(const QByteArray &run)
    {
        std::vector<Requirement> trigrams;
        for (qsizetype i = 0; i + 2 < run.size() && int(trigrams.size()) < kMaxTrigramsPerRun;
             ++i) {
            trigrams.push_back({Requirement::Kind::Trigram,
                                trigramOf(std::uint8_t(run[i]), std::uint8_t(run[i + 1]),
                                          std::uint8_t(run[i + 2])),
                                {}});
        }
        return Requirement::allOf(std::move(trigrams));
    }

    // One atom: a literal byte, a \Q...\E text, a group's requirement, or
    // something that matches other than literally (nothing required).
    void readAtom(int depth, std::optional<char> *literal, QByteArray *quoted, Requirement *inner,
                  bool *isGroup)
    {
        const char c = peek();
        ++m_at;
        switch (c) {
        case '(':
            if (peek() == '*')
                throw Unsupported{}; // (*VERB) and start options
            {
                const bool outside = m_extended;
                if (peek() == '?') {
                    // "(?:" or options for the group "(?x-i:"; look-arounds,
                    // names and the rest are not followed.
                    bool extended = false;
                    const qsizetype end = optionLetters(m_at + 1, &extended);
                    if (end < 0 || m_pattern[end] != ':')
                        throw Unsupported{};
                    m_at = end + 1;
                    m_extended = extended;
                }
                *inner = alternation(depth + 1);
                m_extended = outside;
            }
            if (atEnd() || peek() != ')')
                throw Unsupported{};
            ++m_at;
            *isGroup = true;
            return;
        case '[':
            skipClass();
            return;
        case '.':
        case '^':
        case '$':
            return;
        case '*':
        case '+':
        case '?':
            throw Unsupported{}; // nothing to repeat
        case '{':
            // Extended syntax of newer PCRE builds takes blanks inside a
            // count too: a "{" that might count is not followed.
            if (quantifierAt(m_at - 1) || m_extended)
                throw Unsupported{};
            *literal = c;
            return;
        case '\\':
            readEscape(literal, quoted);
            return;
        default:
            *literal = c;
            return;
        }
    }

    void readEscape(std::optional<char> *literal, QByteArray *quoted)
    {
        if (atEnd())
            throw Unsupported{};
        const char c = peek();
        ++m_at;
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A backslash before a byte that is no ASCII letter or digit makes that byte literal, so
        // "\." is a dot.
        if (!alphanumeric) {
            *literal = c;
            return;
        }
        switch (c) {
        case 't':
            *literal = '\t';
            return;
        case 'n':
            *literal = '\n';
            return;
        case 'r':
            *literal = '\r';
            return;
        case 'f':
            *literal = '\f';
            return;
        case 'e':
            *literal = '\x1b';
            return;
        case 'a':
            *literal = '\x07';
            return;
        case 'x':
            *literal = char(readHex());
            return;
        case 'Q': {
            // Without a "\E" the quoted text runs to the end of the pattern. Inside it a backslash
            // has no special meaning.
            const qsizetype end = m_pattern.indexOf("\\E", m_at);
            const qsizetype stop = end < 0 ? m_pattern.size() : end;
            *quoted = m_pattern.mid(m_at, stop - m_at);
            m_at = end < 0 ? stop : end + 2;
            if (quoted->isEmpty())
                throw Unsupported{}; // "\Q\E*" would repeat what came before
            return;
        }
        // Classes of single characters and assertions: no literal.
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'h':
        case 'H':
        case 'v':
        case 'V':
        case 'N':
        case 'R':
        case 'X':
        case 'C':
        case 'b':
        case 'B':
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
            // Returning without a literal makes sequence() end the run and require nothing for
            // this atom.
            return;
        default:
            throw Unsupported{}; // back references, properties, \E alone, ...
        }
    }

    int readHex()
    {
        int value = 0;
        if (peek() == '{') {
            const qsizetype close = m_pattern.indexOf('}', m_at);
            // Allows at most two digits: in "{41}" the closing bracket lies 3 places after the
            // opening one. Longer forms are left unread.
            if (close < 0 || close - m_at > 3)
                throw Unsupported{};
            for (qsizetype i = m_at + 1; i < close; ++i) {
                const int digit = hexDigit(m_pattern[i]);
                if (digit < 0)
                    throw Unsupported{};
                value = value * 16 + digit;
            }
            m_at = close + 1;
            if (value > 0xff)
                throw Unsupported{}; // not a byte: PCRE refuses it without UTF-8
            return value;
        }
        // Takes up to two digits and leaves the rest as literals: "\x41b" gives 4, then 4 * 16 + 1
        // = 65, and "b" stays in the pattern. Without a digit the value is 0.
        for (int i = 0; i < 2 && hexDigit(peek()) >= 0; ++i, ++m_at)
            value = value * 16 + hexDigit(peek());
        return value;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Moves past a class "[...]", its leading "]" or "^]" and POSIX names
    // like [:alpha:] included.
    void skipClass()
    {
        if (peek() == '^')
            ++m_at;
        if (peek() == ']')
            ++m_at;
        while (!atEnd()) {
            const char c = peek();
            if (c == '\\') {
                if (peek(1) == 'Q' || peek(1) == 'E')
                    throw Unsupported{};
                m_at += 2;
            } else if (const qsizetype end = posixNameEnd(); end >= 0) {
                m_at = end;
            } else if (c == ']') {
                ++m_at;
                return;
            } else {
                ++m_at;
            }
        }
        throw Unsupported{}; // an unterminated class
    }

    // Where a POSIX name in a class ("[:alpha:]", "[.a.]", "[=a=]") that
    // starts here ends; -1 when none starts here. As PCRE reads them: a "]"
    // or another "[" of the same kind before the closing pair means the "["
    // is an ordinary member of the class ("[[.]" holds "[" and ".").
    qsizetype posixNameEnd() const
    {
        const char kind = peek(1);
        if (peek() != '[' || (kind != ':' && kind != '.' && kind != '='))
            return -1;
        for (qsizetype i = m_at + 2; i < m_pattern.size(); ++i) {
            const char c = m_pattern[i];
            const char next = i + 1 < m_pattern.size() ? m_pattern[i + 1] : '\0';
            if (c == '\\' && (next == ']' || next == '\\'))
                ++i;
            else if ((c == '[' && next == kind) || c == ']')
                return -1;
            else if (c == kind && next == ']')
                return i + 2;
        }
        return -1;
    }

    // Whether a quantifier "{n}", "{n,}" or "{n,m}" starts at `at`; any other
    // "{" is a literal byte in PCRE.
    bool quantifierAt(qsizetype at, int *min = nullptr, qsizetype *end = nullptr) const
    {
        qsizetype i = at + 1;
        const qsizetype digitsStart = i;
        int value = 0;
        while (i < m_pattern.size() && m_pattern[i] >= '0' && m_pattern[i] <= '9') {
            // The cap keeps a long row of digits from overflowing the int. Callers only need to
            // know whether the minimum is zero, and capping does not change that.
            value = std::min(value * 10 + (m_pattern[i] - '0'), 100000);
            ++i;
        }
        if (i == digitsStart || i >= m_pattern.size())
            return false;
        if (m_pattern[i] == ',') {
            ++i;
            while (i < m_pattern.size() && m_pattern[i] >= '0' && m_pattern[i] <= '9')
                ++i;
        }
        if (i >= m_pattern.size() || m_pattern[i] != '}')
            return false;
        if (min)
            *min = value;
        if (end)
            *end = i + 1;
        return true;
    }

    Quantifier readQuantifier()
    {
        skipIgnored(); // "a +" is "a+" in extended syntax
        Quantifier quantifier;
        const char c = peek();
        if (c == '?' || c == '*') {
            quantifier = {true, 0};
            ++m_at;
        } else if (c == '+') {
            quantifier = {true, 1};
            ++m_at;
        } else if (c == '{') {
            int min = 0;
            qsizetype end = 0;
            if (!quantifierAt(m_at, &min, &end))
                return quantifier;
            quantifier = {true, min};
            m_at = end;
        } else {
            return quantifier;
        }
        skipIgnored();
        if (peek() == '?' || peek() == '+')
            ++m_at; // lazy or possessive: the same requirement
        return quantifier;
    }

    const QByteArray &m_pattern;
    qsizetype m_at = 0;
    bool m_extended = false; // (?x): blanks and comments are no part of the pattern
};

} // namespace

PatternFilter PatternFilter::of(const QByteArray &whole)
{
    PatternFilter filter;
    // The matcher takes a C string and so ends the pattern at its first NUL:
    // the filter reads the same pattern, or it could require what follows.
    const qsizetype nul = whole.indexOf('\0');
    const QByteArray pattern = nul < 0 ? whole : whole.first(nul);
    // A longer pattern is not read at all: reading it would cost more than
    // the walk it could save.
    if (pattern.size() > kMaxPatternBytes)
        return filter;
    try {
        // The bounded requirement answers for the signatures as for the
        // query: the work of both stays bounded.
        int budget = kMaxTerms;
        auto requirement =
            std::make_shared<const Requirement>(PatternReader(pattern).read().bounded(&budget));
        filter.m_expression = requirement->render();
        if (!filter.m_expression.isEmpty())
            filter.m_requirement = std::move(requirement);
    } catch (const Unsupported &) {
        filter.m_expression.clear();
    }
    return filter;
}

bool PatternFilter::admits(const std::function<bool(std::uint32_t)> &holds) const
{
    return !m_requirement || m_requirement->admits(holds);
}

} // namespace spoold::index
