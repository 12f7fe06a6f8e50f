#include "spoold/index/trigramtext.h"

#include "regex/compiledpattern.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace spoold::index {

namespace {

// The client's matcher's folding (case-insensitive, as the search compiles
// its pattern). NUL shares its class with 0x01: FTS5 terms are safer without
// a NUL byte, and a merged class only lets more articles through, never
// fewer.
std::array<std::uint8_t, 256> matcherFolding()
{
    std::array<std::uint8_t, 256> fold = regex::byteFolding(regex::Caseless);
    for (auto &folded : fold) {
        if (folded == 0)
            folded = 1;
    }
    return fold;
}

// The tokenizer of the index's tables. A document is a list of distinct
// trigrams (see trigramDocument()), so it only hands them on.
class TrigramTokenizer
{
public:
    static int tokenize(void *context, int flags, const char *text, int length,
                        int (*emitToken)(void *, int, const char *, int, int, int))
    {
        if (flags & FTS5_TOKENIZE_QUERY)
            return tokenizeQuery(context, text, length, emitToken);
        int rc = SQLITE_OK;
        for (int i = 0; i + 3 <= length && rc == SQLITE_OK; i += 3)
            rc = emitToken(context, 0, text + i, 3, i, i + 3);
        return rc;
    }

private:
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // A query term is one trigram in six hex digits; anything else gives no
    // term (the index builds no such query).
    static int tokenizeQuery(void *context, const char *text, int length,
                             int (*emitToken)(void *, int, const char *, int, int, int))
    {
        if (length != 6)
            return SQLITE_OK;
        char token[3];
        for (int i = 0; i < 3; ++i) {
            const int high = hexValue(text[2 * i]);
            const int low = hexValue(text[2 * i + 1]);
            if (high < 0 || low < 0)
                return SQLITE_OK;
            token[i] = char(high * 16 + low);
        }
        return emitToken(context, 0, token, 3, 0, length);
    }
};

int createTokenizer(void *, const char **, int, Fts5Tokenizer **out)
{
    *out = reinterpret_cast<Fts5Tokenizer *>(new (std::nothrow) TrigramTokenizer);
    return *out ? SQLITE_OK : SQLITE_NOMEM;
}

void deleteTokenizer(Fts5Tokenizer *tokenizer)
{
    delete reinterpret_cast<TrigramTokenizer *>(tokenizer);
}

int tokenize(Fts5Tokenizer *, void *context, int flags, const char *text, int length,
             int (*emitToken)(void *, int, const char *, int, int, int))
{
    return TrigramTokenizer::tokenize(context, flags, text, length, emitToken);
}

fts5_api *fts5Of(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

const ByteFolding &ByteFolding::matcher()
{
    static const ByteFolding folding(matcherFolding());
    return folding;
}

QByteArray ByteFolding::table() const
{
    return QByteArray(reinterpret_cast<const char *>(m_fold.data()), int(m_fold.size()));
}

void TrigramCollector::note(std::uint32_t trigram)
{
    std::uint64_t &word = m_seen[trigram >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (trigram & 63);
    if (word & bit)
        return;
    word |= bit;
    m_collected.push_back(trigram);
}

void TrigramCollector::add(const char *text, qsizetype length)
{
    if (m_seen.empty())
        m_seen.assign(kTrigramCount / 64, 0);
    forEachTrigram(text, length, [this](std::uint32_t trigram, qsizetype) {
        note(trigram);
        return true;
    });
}

void TrigramCollector::add(const Trigrams &trigrams)
{
    if (m_seen.empty())
        m_seen.assign(kTrigramCount / 64, 0);
    for (const std::uint32_t trigram : trigrams)
        note(trigram);
}

Trigrams TrigramCollector::take()
{
    for (const std::uint32_t trigram : m_collected)
        m_seen[trigram >> 6] = 0;
    Trigrams collected;
    collected.swap(m_collected);
    return collected;
}

QByteArray trigramDocument(const Trigrams &trigrams)
{
    QByteArray document(qsizetype(trigrams.size()) * 3, Qt::Uninitialized);
    char *at = document.data();
    for (const std::uint32_t trigram : trigrams) {
        *at++ = char(trigram >> 16);
        *at++ = char(trigram >> 8);
        *at++ = char(trigram);
    }
    return document;
}

namespace signature {

namespace {

// The two bits of a trigram in a signature of 2^`log2Bits` bits: the top
// bits of two multiplicative hashes.
std::array<std::uint32_t, 2> bitsOf(std::uint32_t trigram, int log2Bits)
{
    return {(trigram * 0x9e3779b1u) >> (32 - log2Bits), (trigram * 0x85ebca77u) >> (32 - log2Bits)};
}

int log2BitsOf(qsizetype bytes)
{
    return bytes == kHeaderBytes ? 10 : bytes == kTextBytes ? 11 : 0;
}

// Sets the bits of `trigram` in the signature `bits` of 2^`log2Bits` bits.
void sign(std::uint8_t *bits, std::uint32_t trigram, int log2Bits)
{
    for (const std::uint32_t bit : bitsOf(trigram, log2Bits))
        bits[bit >> 3] = std::uint8_t(bits[bit >> 3] | (1u << (bit & 7)));
}

std::uint8_t *bitsIn(QByteArray &signature)
{
    return reinterpret_cast<std::uint8_t *>(signature.data());
}

// A trigram's bits are set as often as it occurs: the same signature as of
// the distinct trigrams, without collecting them.
QByteArray of(const char *text, qsizetype length, qsizetype bytes)
{
    static_assert(kHeaderBytes * 8 == 1 << 10 && kTextBytes * 8 == 1 << 11);
    QByteArray signature(bytes, '\0');
    std::uint8_t *bits = bitsIn(signature);
    const int log2Bits = log2BitsOf(bytes);
    forEachTrigram(text, length, [bits, log2Bits](std::uint32_t trigram, qsizetype) {
        sign(bits, trigram, log2Bits);
        return true;
    });
    return signature;
}

// The length of the header of an article's `text`: up to its first empty
// line, none without one.
qsizetype headerLength(const QByteArray &text)
{
    return std::max<qsizetype>(text.indexOf("\r\n\r\n"), 0);
}

} // namespace

QByteArray ofHeader(const QByteArray &text)
{
    return of(text.constData(), headerLength(text), kHeaderBytes);
}

QByteArray ofText(const QByteArray &text)
{
    return of(text.constData(), text.size(), kTextBytes);
}

bool mayHold(const QByteArray &signature, std::uint32_t trigram)
{
    const int log2Bits = log2BitsOf(signature.size());
    if (log2Bits == 0)
        return true;
    for (const std::uint32_t bit : bitsOf(trigram, log2Bits)) {
        if (!(std::uint8_t(signature[bit >> 3]) & (1u << (bit & 7))))
            return false;
    }
    return true;
}

} // namespace signature

void TrigramCollector::addArticle(const QByteArray &text, QByteArray *textSignature,
                                  QByteArray *headerSignature)
{
    if (m_seen.empty())
        m_seen.assign(kTrigramCount / 64, 0);
    *textSignature = QByteArray(signature::kTextBytes, '\0');
    *headerSignature = QByteArray(signature::kHeaderBytes, '\0');
    std::uint8_t *textBits = signature::bitsIn(*textSignature);
    std::uint8_t *headerBits = signature::bitsIn(*headerSignature);
    const int textLog2 = signature::log2BitsOf(signature::kTextBytes);
    const int headerLog2 = signature::log2BitsOf(signature::kHeaderBytes);
    // The header's trigrams are those that end within it.
    const qsizetype headerEnd = signature::headerLength(text);
    forEachTrigram(text.constData(), text.size(), [&](std::uint32_t trigram, qsizetype end) {
        signature::sign(textBits, trigram, textLog2);
        if (end <= headerEnd)
            signature::sign(headerBits, trigram, headerLog2);
        note(trigram);
        return true;
    });
}

QByteArray trigramTerm(std::uint32_t trigram)
{
    char term[9];
    std::snprintf(term, sizeof term, "\"%06x\"", unsigned(trigram & 0xffffff));
    return QByteArray(term, 8);
}

bool registerTrigramTokenizer(sqlite3 *db)
{
    fts5_api *api = fts5Of(db);
    if (!api || api->iVersion < 2)
        return false;
    static fts5_tokenizer tokenizer = {createTokenizer, deleteTokenizer, tokenize};
    return api->xCreateTokenizer(api, "bytetrigram", nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

} // namespace spoold::index
