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
// ("bytetrigram"): a document is the list of its distinct trigrams, three
// bytes each, worked out beforehand by TrigramCollector (so that texts are
// folded and split on many threads and the database's writer only stores),
// and a query names one trigram as six hex digits, so that no byte of an
// article or a pattern ever has to pass through FTS5's query syntax.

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

// Trigrams are numbers below this.
constexpr std::uint32_t kTrigramCount = 1u << 24;

// Calls `take(trigram, end)` for each trigram of `text` folded as the
// matcher folds, repeats included (`end`: the index just behind it), until
// `take` answers false.
template <typename Take> void forEachTrigram(const char *text, qsizetype length, Take take)
{
    if (length < 3)
        return;
    const ByteFolding &folding = ByteFolding::matcher();
    std::uint32_t trigram =
        trigramOf(0, folding.fold(std::uint8_t(text[0])), folding.fold(std::uint8_t(text[1])));
    for (qsizetype i = 2; i < length; ++i) {
        trigram = ((trigram << 8) | folding.fold(std::uint8_t(text[i]))) & (kTrigramCount - 1);
        if (!take(trigram, i + 1))
            return;
    }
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
        if (m_seen.empty())
            m_seen.assign(kTrigramCount / 64, 0);
        m_set.clear();
        forEachTrigram(text, length, [&](std::uint32_t trigram, qsizetype end) {
            std::uint64_t &word = m_seen[trigram >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (trigram & 63);
            if (word & bit)
                return true;
            word |= bit;
            m_set.push_back(trigram);
            return take(trigram, end);
        });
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

using Trigrams = std::vector<std::uint32_t>;

// Gathers the distinct folded trigrams of texts. One per thread: its
// scratch space (2 MB, made on first use) has no lock.
class TrigramCollector
{
public:
    // Adds the trigrams of `text` that are not collected yet; trigrams
    // across two texts added one after the other are none of them.
    void add(const char *text, qsizetype length);
    void add(const Trigrams &trigrams);
    // Adds the trigrams of an article's `text` as add() does, and signs it
    // in the same pass over its bytes: `textSignature` and
    // `headerSignature` become what signature::ofText and ofHeader make.
    void addArticle(const QByteArray &text, QByteArray *textSignature, QByteArray *headerSignature);
    // What was collected since the last take(), in no particular order.
    Trigrams take();

private:
    void note(std::uint32_t trigram);

    std::vector<std::uint64_t> m_seen;
    Trigrams m_collected;
};

// The document of `trigrams` as the tokenizer reads it.
QByteArray trigramDocument(const Trigrams &trigrams);

// A short sign of the trigrams of a text (a Bloom filter of two bits per
// trigram): it may say a trigram is there that is not, never the other way
// round. A header's has kHeaderBytes, a whole text's kTextBytes (the
// articles of the demo spool hold about 370 and 1,000 distinct trigrams, so
// a trigram they lack passes about one time in 4 and in 2.5); a signature
// of any other length (none recorded) says every trigram may be there.
namespace signature {
constexpr qsizetype kHeaderBytes = 128;
constexpr qsizetype kTextBytes = 256;
// The signature of the header of an article's `text`: the text before its
// first empty line, none without one, as a search of the header reads it.
QByteArray ofHeader(const QByteArray &text);
// The signature of the whole text.
QByteArray ofText(const QByteArray &text);
bool mayHold(const QByteArray &signature, std::uint32_t trigram);
} // namespace signature

// Registers the "bytetrigram" tokenizer on `db`, which must have FTS5.
// False when it cannot (then the index cannot be used on that connection).
bool registerTrigramTokenizer(sqlite3 *db);

} // namespace spoold::index
