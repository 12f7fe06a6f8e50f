/*
 * Checks that generated articles depend only on seed, index and group, are well formed, and agree
 * with the facts reported for the same three inputs. The helpers cut an article into header and
 * body and pick out single header fields, which the tests compare with the matching facts. The
 * last test looks at the facts alone, over many indexes, to see how the generator spreads its
 * choices.
 */
#include "samples/articlegen.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace samples;

namespace {

struct Split
{
    QByteArray header;
    QByteArray body;
};

Split split(const QByteArray &text)
{
    const qsizetype p = text.indexOf("\r\n\r\n");
    if (p < 0)
        return {};
    // The header keeps the CR LF of its last line, so that each of its lines ends alike for
    // field(). "A: 1\r\n\r\nx" has the separator at 4 and gives "A: 1\r\n" and "x".
    return {text.left(p + 2), text.mid(p + 4)};
}

// The value of a header line that starts a line, or a null array.
QByteArray field(const QByteArray &header, const QByteArray &name)
{
    const QByteArray key = name + ": ";
    for (const QByteArray &line : header.split('\n')) {
        // Matching is exact in case. A continuation line is not joined on, so a folded field would
        // give its first line only.
        if (line.startsWith(key))
            return line.mid(key.size()).chopped(1); // drop the CR
    }
    return {};
}

// Looks from both sides: a CR needs an LF behind it, and an LF needs a CR before it. An empty text
// fails, as it lacks the final line end.
bool lineEndsAreCrLf(const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return text.endsWith("\r\n");
}

bool hasHighBytes(const QByteArray &s)
{
    // The cast is needed because char may be signed, and bytes above 127 would then compare as
    // negative.
    return std::any_of(s.begin(), s.end(), [](char c) { return quint8(c) > 127; });
}

struct Source
{
    quint64 seed;
    const char *group;
};

class Articles : public testing::TestWithParam<Source>
{
};

// One input changes at a time, so each must influence the bytes by itself. For the largest seed,
// seed + 1 wraps to 0, which is well defined for an unsigned type.
TEST_P(Articles, SameInputsGiveSameBytesAndOtherInputsOthers)
{
    const auto [seed, group] = GetParam();
    const QByteArray a = generateArticle(seed, 7, group);
    EXPECT_EQ(a, generateArticle(seed, 7, group));
    EXPECT_NE(a, generateArticle(seed, 8, group));
    EXPECT_NE(a, generateArticle(seed + 1, 7, group));
    EXPECT_NE(a, generateArticle(seed, 7, QByteArray(group) + ".x"));
}

TEST_P(Articles, EveryArticleIsWellFormedAndAgreesWithItsFacts)
{
    const auto [seed, group] = GetParam();
    QSet<QByteArray> ids;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const QByteArray text = generateArticle(seed, i, group);
        const ArticleFacts f = articleFacts(seed, i, group);
        ASSERT_TRUE(lineEndsAreCrLf(text));
        const Split s = split(text);
        // Also catches a missing blank line, for which split() returns two empty parts.
        ASSERT_FALSE(s.header.isEmpty());
        EXPECT_GE(s.body.size(), 1024);
        EXPECT_LE(s.body.size(), 4096);
        EXPECT_FALSE(s.header.contains("X-Corvane-Info"));

        EXPECT_FALSE(field(s.header, "Path").isEmpty());
        EXPECT_EQ(field(s.header, "Newsgroups"), group);
        EXPECT_EQ(field(s.header, "From"), f.from);
        EXPECT_EQ(field(s.header, "Subject"), f.subject);
        EXPECT_EQ(field(s.header, "Date"), f.date);
        EXPECT_EQ(field(s.header, "Message-ID"), f.messageId);
        EXPECT_EQ(f.subject.startsWith("Re: "), f.reply);
        EXPECT_EQ(s.body.contains(rareWord()), f.rareWord);
        EXPECT_LT(f.posted, f.received);
        EXPECT_TRUE(f.score >= -100 && f.score <= 100);

        // Exactly one header line is folded onto a continuation line.
        const QList<QByteArray> lines = s.header.split('\n');
        // The header ends with a line feed, so the last piece of the split is empty and does not
        // count as a continuation.
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const QByteArray &l) { return l.startsWith(' ') || l.startsWith('\t'); }),
                  1);
        ids.insert(f.messageId);
    }
    // The set drops duplicates, so 400 entries mean that no Message-ID came twice.
    EXPECT_EQ(ids.size(), 400);
}

INSTANTIATE_TEST_SUITE_P(Sources, Articles,
                         testing::Values(Source{1, "comp.misc"}, Source{42, "de.comm.news"},
                                         Source{0xFFFFFFFFFFFFFFFFULL, "internal.misc"}));

TEST(ArticleGen, InfoHeaderCarriesScoreAndReceivedTime)
{
    // The score may be negative, and the 14 digits are the received time as yyyyMMddhhmmss.
    static const QRegularExpression shape(QStringLiteral("^score=(-?\\d+) received=(\\d{14})$"));
    for (int i = 0; i < 50; ++i) {
        const ArticleFacts f = articleFacts(5, i, "alt.test");
        // The extra header appears on request only; the test above expects it to be absent by
        // default.
        const QByteArray value =
            field(split(generateArticle(5, i, "alt.test", {.infoHeader = true})).header,
                  "X-Corvane-Info");
        const auto m = shape.match(QString::fromLatin1(value));
        ASSERT_TRUE(m.hasMatch()) << value.constData();
        EXPECT_EQ(m.captured(1).toInt(), f.score);
        EXPECT_EQ(m.captured(2), f.received.toString(QStringLiteral("yyyyMMddhhmmss")));
    }
}

TEST(ArticleGen, PoolsAreAllUsedAndMatchOnlySomeArticles)
{
    QSet<int> topics, senders;
    int replies = 0, rare = 0, eightBitSenders = 0;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const ArticleFacts f = articleFacts(9, i, "comp.misc");
        topics.insert(f.topic);
        senders.insert(f.sender);
        replies += f.reply;
        rare += f.rareWord;
        eightBitSenders += hasHighBytes(f.from);
    }
    // As many different topics as the pool has entries means that each one was drawn at least once
    // in the 3000 articles.
    EXPECT_EQ(topics.size(), subjectTopics().size());
    EXPECT_EQ(senders.size(), senderNames().size());
    // Each trait must occur in some articles but not in all, so that a search for it has both hits
    // and misses.
    for (int count : {replies, rare, eightBitSenders}) {
        EXPECT_GT(count, 0);
        EXPECT_LT(count, n);
    }
}

} // namespace
