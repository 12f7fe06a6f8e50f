#pragma once

// Deterministic generator of realistic news articles.
//
// The same (seed, index, newsgroup) always gives the same bytes, on every
// machine and in every run, so benchmarks, the demo spool and tests can
// regenerate any article instead of storing it.
//
// Shape of every article (all lines end with CR LF, the header block ends
// with an empty line):
//
//   Path: <three or four relay hosts>!not-for-mail
//   From: <display name> <<address>>          display name may hold Latin-1 bytes
//   Newsgroups: <newsgroup>
//   Subject: [Re: ]<subject>
//   Date: <RFC 822 date in one of several zones, English names>
//   Message-ID: <<unique id>@<host>>
//   References: <id>                          replies only, folded onto a
//    <id>                                     second line starting with a blank
//   Keywords: <words>,                        non-replies: folded the same way
//    <words>
//   Organization: ... / User-Agent: ...
//   X-Corvane-Info: score=N received=YYYYMMDDhhmmss   only with ArticleOptions::infoHeader
//
//   <body of 1024 to 4096 bytes: paragraphs wrapped at 72 columns, quoted
//    lines in replies, Latin-1 words now and then, a "-- " signature>
//
// Variety that searches and score rules can rely on (see ArticleFacts):
//   - the subject comes from subjectTopics() (uniform), 35 % are replies;
//   - the sender comes from senderNames() (uniform); about a quarter of the
//     names hold Latin-1 bytes (e.g. "J\xFCrgen");
//   - about 2 % of bodies hold the rare word rareWord() once;
//   - the score lies in -100..100.
// Generation costs about one pass over the output bytes (no allocation
// beyond the result), so a 100,000-article spool takes seconds.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QtGlobal>

namespace samples {

struct ArticleOptions
{
    // Add the line "X-Corvane-Info: score=N received=YYYYMMDDhhmmss" that
    // the server writes into the articles it stores.
    bool infoHeader = false;
};

// What an article is made of, without building its text.
struct ArticleFacts
{
    int topic = 0;         // index into subjectTopics()
    int sender = 0;        // index into senderNames()
    bool reply = false;    // subject begins with "Re: " and References is present
    bool rareWord = false; // body holds rareWord()
    int score = 0;         // -100..100, written into the info header
    QByteArray subject;    // value of the Subject line
    QByteArray from;       // value of the From line
    QByteArray messageId;  // value of the Message-ID line, with < >
    QByteArray date;       // value of the Date line
    QDateTime posted;      // the Date line as UTC
    QDateTime received;    // the info header's time (UTC), a little after posted
};

// The text of article `index` of `newsgroup` for `seed`.
QByteArray generateArticle(quint64 seed, int index, const QByteArray &newsgroup,
                           const ArticleOptions &options = {});

// The facts that generateArticle() builds the same article from.
ArticleFacts articleFacts(quint64 seed, int index, const QByteArray &newsgroup);

// The pools the facts index into.
const QList<QByteArray> &subjectTopics();
const QList<QByteArray> &senderNames();
QByteArray rareWord();

} // namespace samples
