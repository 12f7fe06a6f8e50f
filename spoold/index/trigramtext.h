#pragma once

// How article bytes become the trigrams of the search index. Articles are
// 8-bit data in no particular encoding and the client's matcher compares
// case-insensitively byte by byte, so the index works on bytes too: each
// byte is folded to the smallest byte the matcher takes as equal to it
// (asked of regex/, which compiles and matches the matcher's patterns, so
// the two can never disagree), and every run of three folded bytes is a
// trigram. A trigram that occurs in a text is then in its index entry
// whatever case the text or the pattern uses.
//
// The trigrams reach SQLite's FTS5 through a tokenizer of our own
// ("bytetrigram"): a document gives each of its trigrams once, and a query
// names one trigram as six hex digits, so that no byte of an article or a
// pattern ever has to pass through FTS5's query syntax.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

struct sqlite3;

namespace spoold::index {

class ByteFolding
{
public:
    // The folding of the client's matcher (regex::byteFolding with
    // regex::Caseless) with the PCRE library this program runs with, NUL
    // merged into 0x01.
    static const ByteFolding &matcher();

    std::uint8_t fold(std::uint8_t byte) const { return m_fold[byte]; }
    // The table as bytes: stored with the index, so that an index made
    // under another folding is noticed and made anew.
    QByteArray table() const;

    explicit ByteFolding(const std::array<std::uint8_t, 256> &fold) : m_fold(fold) {}

private:
    std::array<std::uint8_t, 256> m_fold;
};

// The trigram of three folded bytes as one number (first byte highest).
inline std::uint32_t trigramOf(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    return (std::uint32_t(a) << 16) | (std::uint32_t(b) << 8) | c;
}

// The distinct trigrams of texts folded as the matcher folds: a bit per
// possible trigram (2 MiB, made on first use) and the list of the bits set,
// cleared after each text; a long list is given back rather than kept.
class DistinctTrigrams
{
public:
    // Calls `take(trigram, end)` for each distinct trigram of the text, in
    // the order they first occur (`end`: the index just behind it), until
    // `take` answers false. Answers how many it took.
    template <typename Take> size_t forEach(const char *text, qsizetype length, Take take)
    {
        static constexpr std::uint32_t kTrigramCount = 1u << 24;
        const ByteFolding &folding = ByteFolding::matcher();
        if (m_seen.empty())
            m_seen.assign(kTrigramCount / 64, 0);
        m_set.clear();
        if (length >= 3) {
            std::uint32_t trigram = trigramOf(0, folding.fold(std::uint8_t(text[0])),
                                              folding.fold(std::uint8_t(text[1])));
            bool taking = true;
            for (qsizetype i = 2; i < length && taking; ++i) {
                trigram =
                    ((trigram << 8) | folding.fold(std::uint8_t(text[i]))) & (kTrigramCount - 1);
                std::uint64_t &word = m_seen[trigram >> 6];
                const std::uint64_t bit = std::uint64_t(1) << (trigram & 63);
                if (word & bit)
                    continue;
                word |= bit;
                m_set.push_back(trigram);
                taking = take(trigram, i + 1);
            }
        }
        for (const std::uint32_t trigram : m_set)
            m_seen[trigram >> 6] = 0;
        const size_t taken = m_set.size();
        if (m_set.capacity() > kKeptSet)
            std::vector<std::uint32_t>().swap(m_set);
        return taken;
    }

private:
    static constexpr size_t kKeptSet = 64 * 1024;

    std::vector<std::uint64_t> m_seen;
    std::vector<std::uint32_t> m_set;
};

// A trigram as a query term of FTS5's syntax: six hex digits in quotes.
QByteArray trigramTerm(std::uint32_t trigram);

// Registers the "bytetrigram" tokenizer on `db`, which must have FTS5.
// False when it cannot (then the index cannot be used on that connection).
bool registerTrigramTokenizer(sqlite3 *db);

} // namespace spoold::index
