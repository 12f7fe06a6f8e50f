/*
 * Builds news articles from nothing but a seed, an index, a group name and an option. The first
 * three are hashed into the start state of a small random generator, with a different tag each for
 * facts, headers, body and message ID. The facts are computed first and steer the header lines and
 * the body; they can also be had without writing an article. The order of draws within a stream is
 * part of the result: a draw added, removed or moved changes what follows it. Text is held as raw
 * Latin-1 bytes, and lines end in CRLF.
 */
#include "samples/articlegen.h"

#include "inetdate/inetdate.h"

#include <array>
#include <string_view>

namespace samples {
namespace {

using namespace std::string_view_literals;

// SplitMix64: tiny, fast and of good quality for test data; the output
// sequence is fixed, which keeps articles identical across platforms.
class Rng
{
public:
    explicit Rng(quint64 state) : m_state(state) {}

    quint64 next()
    {
        // The state moves by a fixed odd step and wraps modulo 2^64; the mixing works on the copy
        // z, so the next state does not depend on it.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); the bias of the modulo is irrelevant for n this small.
    int below(int n) { return int(next() % quint64(n)); }
    // Both ends are included: between(3, 4) adds 0 or 1 to 3. `hi` must not lie below `lo`, as
    // below(0) would divide by zero.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }

    template <typename T, size_t N> const T &pick(const std::array<T, N> &a)
    {
        return a[size_t(below(int(N)))];
    }

private:
    quint64 m_state;
};

quint64 mix(quint64 a, quint64 b)
{
    Rng r(a ^ (b * 0xD6E8FEB86659FD93ULL));
    return r.next();
}

// FNV-1a: a hash of the group name that does not change between Qt versions.
quint64 groupHash(const QByteArray &group)
{
    // The cast to quint8 keeps bytes above 127 from being sign-extended where char is signed,
    // which would give another hash there. An empty name returns the start value.
    quint64 h = 0xCBF29CE484222325ULL;
    for (char c : group)
        h = (h ^ quint8(c)) * 0x100000001B3ULL;
    return h;
}

// Separate streams for facts and body keep the facts cheap to compute and
// independent of how the body is written.
quint64 articleState(quint64 seed, int index, const QByteArray &group, quint64 stream)
{
    // Each input is folded into the hash of those before it; `stream` comes last, so one article's
    // streams share the inner two steps and part at the end.
    return mix(mix(mix(seed, groupHash(group)), quint64(quint32(index))), stream);
}

// The position of an entry is the `topic` fact. Moving entries changes which subject a seed
// yields, and another count also changes the remainder that picks it.
constexpr std::array kTopics{
    "Spool directory grows after upgrade"sv,
    "Score rules for binary groups"sv,
    "Looking for a good offline newsreader"sv,
    "Expiry settings not applied to local groups"sv,
    "Mail gateway drops messages with long headers"sv,
    "How to filter crossposts to more than five groups"sv,
    "Pull feed stalls at night"sv,
    "Question about article numbering"sv,
    "Moderated group approval workflow"sv,
    "Character set trouble in Subject lines"sv,
    "Backup strategy for the news base directory"sv,
    "Killfile versus server side scoring"sv,
    "Slow group listing with many subscribers"sv,
    "FAQ posting schedule"sv,
    "Cancel messages and spam control"sv,
    "Connecting two servers by UUCP"sv,
    "Which regex flavour do the score rules use"sv,
    "Outgoing queue stuck on one article"sv,
    "Announcing a new local hierarchy"sv,
    "Disk quota for mailboxes"sv,
    "Thread view breaks on missing References"sv,
    "Time zone wrong in posted articles"sv,
    "Log files rotate too often"sv,
    "Importing an old mbox archive"sv,
    "Best practice for newsgroup naming"sv,
    "Keeping binaries out of text groups"sv,
    "Reader reports duplicate articles"sv,
    "Gateway between mailing list and group"sv,
    "Limits on article size"sv,
    "Weekly statistics of the busiest groups"sv,
    "Authentication for remote readers"sv,
    "Recovering a damaged overview file"sv,
};

// Display name and address; about a quarter carry Latin-1 letters.
struct Sender
{
    std::string_view name;
    std::string_view address;
};
// The `sender` fact is a position in this list. Some letters are octal escapes because a hex
// escape takes in all hex digits that follow: \xED before an a would be read as one longer number,
// while \355 stops after three digits.
constexpr std::array kSenders{
    Sender{"J\xFCrgen M\xFCller"sv, "juergen.mueller@example.de"sv},
    Sender{"Alice Thornbury"sv, "alice@thornbury.example.org"sv},
    Sender{"Fran\xE7ois Lef\xE8vre"sv, "flefevre@example.fr"sv},
    Sender{"Bob Hargreaves"sv, "bobh@example.co.uk"sv},
    Sender{"Carol Ngata"sv, "carol.ngata@example.net"sv},
    Sender{"Bj\xF6rn Str\xF6mberg"sv, "bjorn@example.se"sv},
    Sender{"David Okafor"sv, "dokafor@example.com"sv},
    Sender{"Elena Petrova"sv, "elena.p@example.net"sv},
    Sender{"Ana Mar\355a Pe\361a"sv, "ampena@example.es"sv},
    Sender{"Frank Delaney"sv, "fdelaney@example.ie"sv},
    Sender{"Grace Kimura"sv, "grace@kimura.example.jp"sv},
    Sender{"Henrik Aas"sv, "henrik.aas@example.no"sv},
    Sender{"Ren\xE9 Dub\xE9"sv, "rene.dube@example.ca"sv},
    Sender{"Ingrid Vollmer"sv, "ivollmer@example.at"sv},
    Sender{"Jamal Reyes"sv, "jreyes@example.com"sv},
    Sender{"Katarzyna Nowak"sv, "kasia@example.pl"sv},
    Sender{"S\xF8ren Dalgaard"sv, "sdalgaard@example.dk"sv},
    Sender{"Liam O'Connell"sv, "liam@example.ie"sv},
    Sender{"Mei Lin"sv, "mei.lin@example.org"sv},
    Sender{"Nils Bergstrand"sv, "nils@example.se"sv},
    Sender{"Zo\xEB Marchetti"sv, "zoe.m@example.it"sv},
    Sender{"Oscar Villanueva"sv, "oscar.v@example.mx"sv},
    Sender{"Priya Raman"sv, "priya@example.in"sv},
    Sender{"Quentin Moreau"sv, "qmoreau@example.fr"sv},
    Sender{"G\xFCnter Wei\xDF"sv, "gweiss@example.de"sv},
    Sender{"Rachel Stein"sv, "rstein@example.com"sv},
    Sender{"Samuel Achebe"sv, "sam.achebe@example.ng"sv},
    Sender{"Tomasz Zieli\xF1ski"sv, "tzielinski@example.pl"sv},
    Sender{"Ursula Brandt"sv, "ubrandt@example.ch"sv},
    Sender{"Victor Hallstr\xF6m"sv, "victor@example.fi"sv},
    Sender{"Wendy Carmichael"sv, "wendyc@example.com.au"sv},
    Sender{"Xavier Duval"sv, "xduval@example.be"sv},
    Sender{"Yusuf Demir"sv, "ydemir@example.com.tr"sv},
    Sender{"Zara Whitfield"sv, "zara@whitfield.example.org"sv},
    Sender{"news admin"sv, "usenet@news.example.net"sv},
    Sender{"Peter Lindqvist"sv, "plindqvist@example.se"sv},
    Sender{"Ma\xEBl Kervella"sv, "mael@example.fr"sv},
    Sender{"Hannah Becker"sv, "hbecker@example.de"sv},
    Sender{"Ian Fairbairn"sv, "ianf@example.co.uk"sv},
    Sender{"Joana Louren\xE7o"sv, "joana@example.pt"sv},
};

// clang-format off
constexpr std::array kWords{
    "the"sv, "server"sv, "article"sv, "group"sv, "spool"sv, "feed"sv, "reader"sv,
    "header"sv, "message"sv, "score"sv, "rule"sv, "directory"sv, "setting"sv,
    "after"sv, "before"sv, "when"sv, "which"sv, "because"sv, "although"sv,
    "is"sv, "was"sv, "seems"sv, "should"sv, "could"sv, "would"sv, "might"sv,
    "a"sv, "an"sv, "this"sv, "that"sv, "every"sv, "some"sv, "no"sv, "old"sv,
    "new"sv, "local"sv, "remote"sv, "slow"sv, "quick"sv, "broken"sv, "fine"sv,
    "and"sv, "or"sv, "but"sv, "so"sv, "then"sv, "not"sv, "only"sv, "also"sv,
    "in"sv, "on"sv, "at"sv, "with"sv, "from"sv, "into"sv, "over"sv, "per"sv,
    "day"sv, "night"sv, "week"sv, "hour"sv, "minute"sv, "queue"sv, "log"sv,
    "expiry"sv, "overview"sv, "thread"sv, "reply"sv, "post"sv, "cancel"sv,
    "moderator"sv, "gateway"sv, "mailbox"sv, "filter"sv, "pattern"sv,
    "I"sv, "we"sv, "you"sv, "they"sv, "it"sv, "nobody"sv, "everyone"sv,
    "think"sv, "tried"sv, "found"sv, "changed"sv, "restarted"sv, "checked"sv,
    "noticed"sv, "configured"sv, "removed"sv, "added"sv, "expected"sv,
    "number"sv, "size"sv, "limit"sv, "bytes"sv, "lines"sv, "files"sv,
    "problem"sv, "answer"sv, "question"sv, "idea"sv, "workaround"sv,
    "again"sv, "still"sv, "already"sv, "yesterday"sv, "today"sv, "soon"sv,
    "caf\xE9"sv, "na\xEFve"sv, "\374ber"sv, "r\xE9sum\xE9"sv, "fa\347ade"sv,
    "of"sv, "to"sv, "for"sv, "by"sv, "about"sv, "than"sv, "as"sv, "if"sv,
};
// clang-format on

constexpr std::array kPathHosts{
    "news.corvane.example"sv, "feeder1.example.net"sv, "transit.example.org"sv,
    "peer.example.de"sv,      "news-in.example.com"sv, "spool2.example.co.uk"sv,
};

constexpr std::array kOrganizations{
    "Corvane Users Group"sv,
    "Example Networks Ltd."sv,
    "University of Nowhere, Computing Centre"sv,
    "private site"sv,
    "Soci\xE9t\xE9 Exemple S.A."sv,
};

constexpr std::array kAgents{
    "tin/2.4.5"sv, "slrn/1.0.3"sv,         "Gnus/5.13"sv,
    "Pan/0.149"sv, "Thunderbird 102.10"sv, "XanaNews/1.21"sv,
};

// Zones the Date lines are written in, minutes east of UTC.
constexpr std::array kZones{60, 120, 0, -300, -240, 330, -480, 600};

// Stands in none of the word, topic or name lists, so a search for it can be checked against the
// `rareWord` facts.
constexpr std::string_view kRareWord = "Zorblaxian"sv;

constexpr qint64 kEpoch2000 = 946684800; // 2000-01-01 00:00:00 UTC
// Each index owns a half hour of its own, so the posting times rise with the index.
constexpr qint64 kSecondsPerArticle = 1800;

void append(QByteArray &out, std::string_view s)
{
    out.append(s.data(), qsizetype(s.size()));
}

QByteArray fromView(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The Date line's form; zoneMinutes east of UTC.
QByteArray rfc822Date(qint64 utcSecs, int zoneMinutes)
{
    // The clock is shifted by the zone while the QDateTime stays marked UTC, so its fields read as
    // local time. Bias counts the other way: 12:00 UTC with 60 minutes east becomes 13:00 with a
    // Bias of -60.
    const QDateTime wallClock =
        QDateTime::fromSecsSinceEpoch(utcSecs + qint64(zoneMinutes) * 60, Qt::UTC);
    return InetDateStr(wallClock, inetdate::TimeZoneState{.Bias = -zoneMinutes});
}

QByteArray compactUtc(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
}

// Computable for any index, so replies can refer to earlier articles.
QByteArray messageIdFor(quint64 seed, int index, const QByteArray &group)
{
    // The mask keeps 48 bits, at most twelve hex digits without padding. The index in the ID keeps
    // two articles of one group apart even if their hashes match.
    const quint64 h = articleState(seed, index, group, 0x1D);
    return '<' + QByteArray::number(h & 0xFFFFFFFFFFFFULL, 16) + '.' + QByteArray::number(index) +
           "@news.corvane.example>";
}

struct Internal
{
    ArticleFacts facts;
    int zoneMinutes = 0;
    int bodyTarget = 0;
};

Internal computeFacts(quint64 seed, int index, const QByteArray &group)
{
    Rng rng(articleState(seed, index, group, 0xFAC7));
    Internal in;
    ArticleFacts &f = in.facts;
    f.topic = rng.below(int(kTopics.size()));
    f.sender = rng.below(int(kSenders.size()));
    f.reply = rng.percent(35);
    f.rareWord = rng.percent(2);
    f.score = rng.between(-100, 100);
    in.zoneMinutes = rng.pick(kZones);
    // Sentences are added until the target is reached; the last sentence,
    // the one with the rare word and the signature add at most ~500 bytes,
    // which keeps the body within 1..4 KB.
    in.bodyTarget = rng.between(1100, 3500);

    f.subject = f.reply ? QByteArray("Re: ") : QByteArray();
    f.subject += fromView(kTopics[size_t(f.topic)]);
    const Sender &s = kSenders[size_t(f.sender)];
    f.from = fromView(s.name) + " <" + fromView(s.address) + '>';
    f.messageId = messageIdFor(seed, index, group);

    // Index 3 starts at 01:30:00 on the first day and the draw adds at most 1799 seconds, so it
    // stays before index 4 at 02:00:00.
    const qint64 posted =
        kEpoch2000 + qint64(index) * kSecondsPerArticle + rng.below(int(kSecondsPerArticle));
    const qint64 received = posted + rng.between(30, 7200);
    f.date = rfc822Date(posted, in.zoneMinutes);
    f.posted = QDateTime::fromSecsSinceEpoch(posted, Qt::UTC);
    f.received = QDateTime::fromSecsSinceEpoch(received, Qt::UTC);
    return in;
}

// Words into lines of at most 72 columns.
class Wrapper
{
public:
    // Starts at column 0 and counts only what goes through word(), so `out` must stand at the
    // start of a line and nothing else may append to it in mid-line.
    explicit Wrapper(QByteArray &out) : m_out(out) {}

    void word(std::string_view w)
    {
        // The 1 is the space before the word: from column 66 a word of 5 letters ends at 72 and
        // stays, one of 6 wraps. A word at column 0 is not wrapped, which avoids an empty line
        // before an overlong one.
        if (m_column > 0 && m_column + 1 + int(w.size()) > 72) {
            m_out.append("\r\n");
            m_column = 0;
        }
        if (m_column > 0) {
            m_out.append(' ');
            ++m_column;
        }
        append(m_out, w);
        m_column += int(w.size());
    }
    void endParagraph()
    {
        if (m_column > 0)
            m_out.append("\r\n");
        m_out.append("\r\n");
        m_column = 0;
    }

private:
    QByteArray &m_out;
    int m_column = 0;
};

void writeSentence(Rng &rng, Wrapper &w, bool withRareWord)
{
    static constexpr std::array kCapitals{"The"sv,       "This"sv, "Our"sv,     "My"sv,
                                          "Yesterday"sv, "Now"sv,  "Perhaps"sv, "So"sv};
    static constexpr std::array kEnds{"."sv, "."sv, "."sv, "?"sv, "!"sv};
    const int n = rng.between(6, 18);
    // The rare word replaces one of the n words after the capitalised one; -1 matches no position.
    const int rareAt = withRareWord ? rng.below(n) : -1;
    w.word(rng.pick(kCapitals));
    for (int i = 0; i < n; ++i) {
        std::string_view word = i == rareAt ? kRareWord : rng.pick(kWords);
        if (i + 1 < n) {
            w.word(word);
            continue;
        }
        // The end mark is joined to the word before wrapping, so that it cannot start a line by
        // itself. word() copies the bytes at once, so the view need not outlive `last`.
        QByteArray last = fromView(word);
        append(last, rng.pick(kEnds));
        w.word(std::string_view(last.constData(), size_t(last.size())));
    }
}

void writeBody(QByteArray &out, quint64 seed, int index, const QByteArray &group,
               const Internal &in)
{
    Rng rng(articleState(seed, index, group, 0xB0D7));
    const ArticleFacts &f = in.facts;
    const qsizetype start = out.size();
    const qsizetype target = start + in.bodyTarget;
    bool rarePending = f.rareWord;

    if (f.reply) {
        // The offset of 1 to 39 around the 40 senders never comes back to the author: sender 39
        // with offset 1 gives 0.
        const Sender &quoted = kSenders[size_t(
            (f.sender + 1 + rng.below(int(kSenders.size()) - 1)) % int(kSenders.size()))];
        out.append("On ");
        out.append(rfc822Date(f.posted.toSecsSinceEpoch() - rng.between(3600, 86400), 0));
        out.append(", ");
        append(out, quoted.name);
        out.append(" wrote:\r\n");
        const int quotedLines = rng.between(2, 5);
        for (int i = 0; i < quotedLines; ++i) {
            out.append("> ");
            for (int j = rng.between(5, 10); j > 0; --j) {
                append(out, rng.pick(kWords));
                out.append(j > 1 ? " " : "\r\n");
            }
        }
        out.append("\r\n");
    }

    Wrapper wrap(out);
    while (out.size() < target) {
        const int sentences = rng.between(2, 5);
        for (int i = 0; i < sentences && out.size() < target; ++i) {
            // The 50 percent draw happens only while the rare word is pending. Once written it is
            // not written again, and if the target is reached first, the check after this loop
            // adds a sentence that holds it.
            const bool rareHere = rarePending && rng.percent(50);
            writeSentence(rng, wrap, rareHere);
            rarePending = rarePending && !rareHere;
        }
        if (rarePending && out.size() >= target) {
            writeSentence(rng, wrap, true);
            rarePending = false;
        }
        wrap.endParagraph();
    }
    // The space after the dashes belongs to the usual signature separator; newsreaders look for
    // the line with it.
    out.append("-- \r\n");
    append(out, kSenders[size_t(f.sender)].name);
    out.append("\r\n");
}

void header(QByteArray &out, const char *name, const QByteArray &value)
{
    out.append(name);
    out.append(": ");
    out.append(value);
    out.append("\r\n");
}

} // namespace

const QList<QByteArray> &subjectTopics()
{
    // Built on the first call, once even with several threads, and kept until the program ends, so
    // the reference stays valid. Entry i belongs to a `topic` fact of i.
    static const QList<QByteArray> list = [] {
        QList<QByteArray> l;
        for (auto t : kTopics)
            l.append(fromView(t));
        return l;
    }();
    return list;
}

const QList<QByteArray> &senderNames()
{
    static const QList<QByteArray> list = [] {
        QList<QByteArray> l;
        for (const Sender &s : kSenders)
            l.append(fromView(s.name));
        return l;
    }();
    return list;
}

QByteArray rareWord()
{
    return fromView(kRareWord);
}

ArticleFacts articleFacts(quint64 seed, int index, const QByteArray &newsgroup)
{
    // Runs the same computation as generateArticle, so a caller can learn what an article holds
    // without parsing it.
    return computeFacts(seed, index, newsgroup).facts;
}

QByteArray generateArticle(quint64 seed, int index, const QByteArray &newsgroup,
                           const ArticleOptions &options)
{
    const Internal in = computeFacts(seed, index, newsgroup);
    const ArticleFacts &f = in.facts;
    // The headers have their own stream, and the optional info line draws nothing from it, so
    // switching that line on leaves all other bytes as they are.
    Rng rng(articleState(seed, index, newsgroup, 0x4EAD));

    QByteArray out;
    out.reserve(in.bodyTarget + 1024);

    out.append("Path: ");
    // Consecutive hosts of the list, so no relay appears twice.
    const int first = rng.below(int(kPathHosts.size()));
    // Writes 3 or 4 of the six hosts, counting down to `first`: a start of 5 with 3 hosts gives 1,
    // 0, 5.
    for (int hop = rng.between(3, 4) - 1; hop >= 0; --hop) {
        append(out, kPathHosts[size_t((first + hop) % int(kPathHosts.size()))]);
        out.append('!');
    }
    out.append("not-for-mail\r\n");
    header(out, "From", f.from);
    header(out, "Newsgroups", newsgroup);
    header(out, "Subject", f.subject);
    header(out, "Date", f.date);
    out.append("Organization: ");
    append(out, rng.pick(kOrganizations));
    out.append("\r\n");
    header(out, "Message-ID", f.messageId);
    if (f.reply) {
        // Two earlier articles, the second on a continuation line.
        const int parent = qMax(0, index - 1 - rng.below(20));
        // The parent lies 1 to 20 articles back and the root 1 to 50 before that: index 30 with
        // draws 4 and 9 gives 25 and 15. The clamp stops at article 0. Their IDs are computed, so
        // neither article needs to have been made.
        const int root = qMax(0, parent - 1 - rng.below(50));
        header(out, "References", messageIdFor(seed, root, newsgroup));
        out.append(' ');
        out.append(messageIdFor(seed, parent, newsgroup));
        out.append("\r\n");
    } else {
        out.append("Keywords: ");
        // The last comma is followed by a line break and a tab, so this header is always folded
        // and one more word follows the loop. Replies get their folded line from References, with
        // a space.
        for (int i = rng.between(2, 3); i > 0; --i) {
            append(out, rng.pick(kWords));
            out.append(i > 1 ? ", " : ",\r\n\t");
        }
        append(out, rng.pick(kWords));
        out.append("\r\n");
    }
    out.append("User-Agent: ");
    append(out, rng.pick(kAgents));
    out.append("\r\n");
    if (options.infoHeader) {
        out.append("X-Corvane-Info: score=");
        out.append(QByteArray::number(f.score));
        out.append(" received=");
        out.append(compactUtc(f.received));
        out.append("\r\n");
    }
    out.append("\r\n");
    writeBody(out, seed, index, newsgroup, in);
    return out;
}

} // namespace samples
