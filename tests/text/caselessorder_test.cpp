#include "text/caselessorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace {

// The order the match list had with qstricmp in every comparison.
std::vector<qsizetype> qstricmpOrder(const QList<QByteArray> &lines)
{
    std::vector<qsizetype> order(size_t(lines.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return qstricmp(lines[a].constData(), lines[b].constData()) < 0;
    });
    return order;
}

QList<QByteArray> inOrder(const QList<QByteArray> &lines, const std::vector<qsizetype> &order)
{
    QList<QByteArray> sorted;
    for (qsizetype i : order)
        sorted << lines[i];
    return sorted;
}

TEST(CaselessOrderTest, SortsLettersWithoutCaseAndKeepsEqualLinesInTheirOrder)
{
    const QList<QByteArray> lines = {
        "comp.misc: Zebra",
        "comp.misc: apple",
        "COMP.MISC: Apple",
        "comp.misc: apple",
        "comp.misc: [brackets]",
        "comp.misc: _under",
        "comp.misc: ~tilde",
        "J\xFCrgen",
        "j\xDCrgen",
        "j\xFCRGEN",
        QByteArray("same\0first", 10),
        QByteArray("SAME\0second", 11),
        "",
        "same!",
    };
    // Only ASCII letters fold, to lower case: "[" and "_", which lie between
    // the two cases, sort before every letter. A line ends at its first zero
    // byte.
    const QList<QByteArray> expected = {
        "",
        "comp.misc: [brackets]",
        "comp.misc: _under",
        "comp.misc: apple",
        "COMP.MISC: Apple",
        "comp.misc: apple",
        "comp.misc: Zebra",
        "comp.misc: ~tilde",
        "j\xDCrgen",
        "J\xFCrgen",
        "j\xFCRGEN",
        QByteArray("same\0first", 10),
        QByteArray("SAME\0second", 11),
        "same!",
    };
    EXPECT_EQ(inOrder(lines, text::caselessOrder(lines)), expected);
    EXPECT_EQ(text::caselessOrder(lines), qstricmpOrder(lines));
}

TEST(CaselessOrderTest, GivesTheOrderOfQstricmpOnGeneratedLines)
{
    // Short lines from a small alphabet, so that many compare equal or share
    // long prefixes: every letter in both cases, the bytes around the letters,
    // 8-bit bytes with their Latin-1 case partners, and a zero byte.
    const QByteArray alphabet("aAbBzZ@[`{_^~ \x7F\x80\xC9\xE9\xFF\x01", 21);
    std::mt19937 random(20261217);
    QList<QByteArray> lines;
    for (int i = 0; i < 3000; ++i) {
        QByteArray line;
        const int length = int(random() % 7);
        for (int c = 0; c < length; ++c)
            line += alphabet[qsizetype(random() % size_t(alphabet.size()))];
        if (random() % 10 == 0)
            line.insert(qsizetype(random() % size_t(line.size() + 1)), '\0');
        lines << line;
    }
    EXPECT_EQ(text::caselessOrder(lines), qstricmpOrder(lines));
}

int signOf(int value)
{
    return (value > 0) - (value < 0);
}

TEST(CaselessOrderTest, ComparesAsQstricmpWithoutKeysWholeOrInTwoParts)
{
    // Lines of a small alphabet and lengths around the eight bytes compared
    // at a time, so that many share prefixes and differ only in case.
    const QByteArray alphabet("aAbBzZ@[`{_^~ \x7F\x80\xC9\xE9\xFF\x01");
    std::mt19937 random(20261218);
    QList<QByteArray> lines;
    for (int i = 0; i < 200; ++i) {
        QByteArray line = i % 2 ? "comp.Misc: " : "COMP.misc: ";
        const int length = int(random() % 20);
        for (int c = 0; c < length; ++c)
            line += alphabet[qsizetype(random() % size_t(c < 10 ? 2 : alphabet.size()))];
        lines << line;
    }
    for (const QByteArray &a : lines) {
        for (const QByteArray &b : lines) {
            const int expected = signOf(qstricmp(a.constData(), b.constData()));
            ASSERT_EQ(signOf(text::caselessCompare(a, b)), expected)
                << a.toStdString() << " " << b.toStdString();
            const QByteArrayView va(a);
            const QByteArrayView vb(b);
            const qsizetype splitA = qsizetype(random() % size_t(a.size() + 1));
            const qsizetype splitB = qsizetype(random() % size_t(b.size() + 1));
            ASSERT_EQ(signOf(text::caselessCompare(va.first(splitA), va.sliced(splitA),
                                                   vb.first(splitB), vb.sliced(splitB))),
                      expected)
                << a.toStdString() << " " << b.toStdString() << " " << splitA << " " << splitB;
        }
    }
}

TEST(CaselessOrderTest, KeysCompareAsTheirLines)
{
    const QByteArray lines[] = {"abc", "ABD", "ab", "a\xE9", "A\xC9", "[", "Z", "z", ""};
    for (const QByteArray &a : lines) {
        for (const QByteArray &b : lines) {
            const int expected = qstricmp(a.constData(), b.constData());
            const QByteArray keyA = text::caselessSortKey(a);
            const QByteArray keyB = text::caselessSortKey(b);
            EXPECT_EQ(keyA < keyB, expected < 0) << a.toStdString() << " " << b.toStdString();
            EXPECT_EQ(keyA == keyB, expected == 0) << a.toStdString() << " " << b.toStdString();
        }
    }
}

} // namespace
