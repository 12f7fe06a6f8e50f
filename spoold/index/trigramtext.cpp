#include "spoold/index/trigramtext.h"

#include "regex/compiledpattern.h"

#include <sqlite3.h>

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

// The tokenizer of one FTS5 table on one connection: only that
// connection's thread uses it, so its scratch space needs no lock.
class TrigramTokenizer
{
public:
    int tokenize(void *context, int flags, const char *text, int length,
                 int (*emitToken)(void *, int, const char *, int, int, int))
    {
        if (flags & FTS5_TOKENIZE_QUERY)
            return tokenizeQuery(context, text, length, emitToken);
        return tokenizeDocument(context, text, length, emitToken);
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

    // Each distinct trigram of the text once: the index keeps no positions,
    // so repeats would only cost time. The bitmap is made on the first
    // document only: a connection that only searches never needs the 2 MB.
    int tokenizeDocument(void *context, const char *text, int length,
                         int (*emitToken)(void *, int, const char *, int, int, int))
    {
        int rc = SQLITE_OK;
        m_distinct.forEach(text, length, [&](std::uint32_t trigram, qsizetype end) {
            const char token[3] = {char(trigram >> 16), char(trigram >> 8), char(trigram)};
            rc = emitToken(context, 0, token, 3, int(end - 3), int(end));
            return rc == SQLITE_OK;
        });
        return rc;
    }

    DistinctTrigrams m_distinct;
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

int tokenize(Fts5Tokenizer *tokenizer, void *context, int flags, const char *text, int length,
             int (*emitToken)(void *, int, const char *, int, int, int))
{
    return reinterpret_cast<TrigramTokenizer *>(tokenizer)->tokenize(context, flags, text, length,
                                                                     emitToken);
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
