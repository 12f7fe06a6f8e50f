// Binary articles: which articles the index reads for their trigrams and
// which it records as always candidates, and an index of a group of
// binary articles that stays small and never misses one.

#include "samples/binaryarticles.h"
#include "spoold/index/articlescreen.h"
#include "spoold/index/indexdb.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/spoolindexer.h"
#include "spoold/store/spoolstore.h"
#include "tests/support/testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using spoold::index::ArticleScreen;
using spoold::index::IndexDb;
using spoold::index::PatternFilter;
using spoold::index::SpoolIndexer;
using spoold::store::SpoolStore;

namespace {

// Appends numbered lines until the size is reached, so the result can exceed it by less than one
// line. The number wraps at 5000, which keeps the variety of trigrams bounded however long the
// text grows.
QByteArray textArticle(qsizetype bytes)
{
    const QByteArray line = "The quick brown fox jumps over the lazy dog near the river bank, "
                            "and number ";
    QByteArray text = "Subject: long text\r\n\r\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += line + QByteArray::number(i % 5000) + "\r\n";
    return text;
}

// Appends whole lines only, so a multi-byte UTF-8 character is never cut in two at the end. The
// line must not be empty, as the loop ends only when the text grows.
QByteArray repeated(const QByteArray &line, qsizetype bytes)
{
    QByteArray text;
    while (text.size() < bytes)
        text += line;
    return text;
}

// Large texts and 8-bit encodings must pass while printable noise must not, so neither size nor
// high bytes alone can decide the verdict. For accepted articles the count of distinct trigrams
// must also lie within the limit.
TEST(ArticleScreen, BinaryArticlesAreAlwaysCandidates)
{
    QByteArray printable(1024 * 1024, Qt::Uninitialized);
    const QByteArray random = samples::randomBinaryArticle(7, printable.size());
    // Maps each random byte to one of the 95 characters from space to tilde: 200 % 95 is 10, which
    // gives '*'. The unsigned cast matters where char is signed, as a negative remainder would
    // land below the space.
    for (qsizetype i = 0; i < printable.size(); ++i)
        printable[i] = char(' ' + std::uint8_t(random[i]) % 95);
    const struct
    {
        const char *what;
        QByteArray text;
        bool indexable;
    } cases[] = {
        {"a short article", "Subject: hi\r\n\r\nhello\r\n", true},
        {"a text of 8 MB", textArticle(8 * 1024 * 1024), true},
        {"Latin-1 text",
         repeated("Gr\xfc\xdf"
                  "e aus K\xf6ln, Caf\xe9 na\xefve \xe0 la carte\r\n",
                  200000),
         true},
        {"UTF-8 text",
         repeated("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc"
                  "\xd0\xb8\xd1\x80\r\n",
                  200000),
         true},
        {"random bytes of 8 MB", samples::randomBinaryArticle(1, 8 * 1024 * 1024), false},
        {"random bytes of 2 kB", samples::randomBinaryArticle(2, 2048), false},
        {"random bytes under the size judged", samples::randomBinaryArticle(3, 500), true},
        {"yEnc-like of 400 kB", samples::yencLikeArticle(4, 400 * 1024), false},
        {"random printable bytes of 1 MB", printable, false},
    };
    // One screen serves all cases, so what it counted for one article must not leak into the
    // verdict on the next.
    ArticleScreen screen;
    for (const auto &c : cases) {
        int distinct = -1;
        EXPECT_EQ(screen.indexable(c.text, &distinct), c.indexable) << c.what;
        if (c.indexable) {
            EXPECT_LE(distinct, ArticleScreen::kMaxDistinctTrigrams) << c.what;
        }
    }
}

// Twelve random articles of 8 MB and a hundred yEnc-like ones of 400 kB
// in a group beside text articles: the index of them is small, the binary
// ones are candidates of every search (a marker inside one is found), and
// the text ones are still filtered.
TEST(ArticleScreen, AGroupOfBinaryArticlesKeepsTheIndexSmall)
{
    QTemporaryDir dir;
    const SpoolStore store(dir.path());
    const auto put = [&dir](int number, const QByteArray &text) {
        return writeFile(dir.filePath(QStringLiteral("groups/alt.binaries.test/%1").arg(number)),
                         text);
    };
    // Comes to about 142 MB at the sizes asked for, 12 times 8 MiB and 100 times 400 KiB, which
    // limits the index file to about 142 kB.
    qint64 binaryBytes = 0;
    for (int number = 1; number <= 12; ++number) {
        const QByteArray article = samples::randomBinaryArticle(
            quint64(number), 8 * 1024 * 1024, number == 5 ? "needleword" : QByteArray());
        binaryBytes += article.size();
        ASSERT_TRUE(put(number, article));
    }
    for (int number = 13; number <= 112; ++number) {
        const QByteArray article = samples::yencLikeArticle(quint64(number), 400 * 1024);
        binaryBytes += article.size();
        ASSERT_TRUE(put(number, article));
    }
    // 200 and 300 fall in different buckets of 16 numbers, 192 to 207 and 288 to 303, so a search
    // can let one through without the other.
    ASSERT_TRUE(put(200, "Subject: plain\r\n\r\nzorblaxian words\r\n"));
    ASSERT_TRUE(put(300, "Subject: plain\r\n\r\nother words\r\n"));

    SpoolIndexer indexer(store, nullptr);
    QString error;
    ASSERT_TRUE(indexer.buildNow({}, &error)) << error.toStdString();
    const auto index = IndexDb::openForReading(SpoolIndexer::indexPath(store), &error);
    ASSERT_TRUE(index) << error.toStdString();
    const auto candidates = [&](const QByteArray &pattern) {
        std::vector<int> numbers;
        EXPECT_TRUE(index->candidates(index->groupId("alt.binaries.test"), 1, 1000,
                                      PatternFilter::of(pattern).expression(), &numbers, &error))
            << error.toStdString();
        return numbers;
    };
    // Only article 5 holds the word, yet 1 to 112 all come back. They are listed by their own
    // numbers: 113 to 127, in the same bucket as 112, are not.
    std::vector<int> binaries(112);
    std::iota(binaries.begin(), binaries.end(), 1);
    EXPECT_EQ(candidates("needleword"), binaries);
    // A trigram match admits the whole bucket: 200 / 16 is 12, so 192 to 207 come back, though
    // only 200 has a file.
    std::vector<int> withText = binaries;
    for (int number = 192; number <= 207; ++number)
        withText.push_back(number);
    EXPECT_EQ(candidates("zorblaxian"), withText);
    EXPECT_EQ(index->articleCount(), 114);
    // A thousandth of what it indexes.
    EXPECT_LT(QFileInfo(QFile::decodeName(SpoolIndexer::indexPath(store))).size(),
              binaryBytes / 1000);
}

} // namespace
