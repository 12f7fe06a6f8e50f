// The one text form of newsgroup names: lossless, distinct for distinct
// names, and read back to the same bytes.

#include "text/groupnames.h"

#include <gtest/gtest.h>

#include <QSet>

#include <random>

namespace {

struct NameCase
{
    QByteArray name;
    QString text;
};

class GroupNameText : public ::testing::TestWithParam<NameCase>
{
};

// Each direction is compared with the table by itself, so that two matching mistakes in writing
// and reading cannot cancel out.
TEST_P(GroupNameText, IsTheFormAndReadsBack)
{
    EXPECT_EQ(text::groupNameText(GetParam().name), GetParam().text);
    EXPECT_EQ(text::groupNameBytes(GetParam().text), GetParam().name);
}

// Control characters, backslashes and bytes that are not valid UTF-8 are escaped byte by byte.
// U+0085 is valid UTF-8 but a control character, so both its bytes are escaped. Escaping the
// backslash itself keeps a name that really contains \x41 from reading back as "A".
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupNameText,
    ::testing::Values(NameCase{"alt.test", QStringLiteral("alt.test")},
                      NameCase{"caf\xc3\xa9", QStringLiteral("caf\u00e9")},
                      NameCase{"caf\xe9", QStringLiteral("caf\\xe9")},
                      NameCase{"a\\b", QStringLiteral("a\\x5cb")},
                      NameCase{"x\\x41", QStringLiteral("x\\x5cx41")},
                      NameCase{"tab\there\n", QStringLiteral("tab\\x09here\\x0a")},
                      NameCase{"del\x7f", QStringLiteral("del\\x7f")},
                      NameCase{"c1\xc2\x85", QStringLiteral("c1\\xc2\\x85")},
                      NameCase{"overlong\xc0\xaf", QStringLiteral("overlong\\xc0\\xaf")},
                      NameCase{"surrogate\xed\xa0\x80", QStringLiteral("surrogate\\xed\\xa0\\x80")},
                      NameCase{"emoji\xf0\x9f\x98\x80", QStringLiteral("emoji\U0001F600")},
                      NameCase{"cut\xe2\x82", QStringLiteral("cut\\xe2\\x82")}));

// A backslash that starts no complete escape stands for itself, as in \b, \x4 and \XE9. Capital
// hex digits are read after a small x, although the written form has small ones.
TEST(GroupNameText, HandTypedTextReadsAsItself)
{
    EXPECT_EQ(text::groupNameBytes(QStringLiteral("a\\b\\x4")), QByteArray("a\\b\\x4"));
    EXPECT_EQ(text::groupNameBytes(QStringLiteral("\\XE9\\xE9")), QByteArray("\\XE9\xe9"));
}

TEST(GroupNameText, DistinctNamesHaveDistinctFormsThatReadBack)
{
    std::mt19937 random(4711);
    QSet<QString> forms;
    QSet<QByteArray> names;
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 7, so short names repeat; the sets count each once.
        QByteArray name(qsizetype(random() % 8), '\0');
        // Mostly the bytes of escapes and of UTF-8, so that they meet often.
        const QByteArray likely = "\\xc3\xa9";
        // The five likely bytes are a backslash, "x", "c", "3" and the single byte A9.
        for (char &byte : name)
            byte = random() % 4 == 0 ? char(random() % 256) : likely[qsizetype(random() % 5)];
        const QString form = text::groupNameText(name);
        ASSERT_EQ(text::groupNameBytes(form), name) << form.toStdString();
        names.insert(name);
        forms.insert(form);
    }
    // Two names sharing a form would leave fewer forms than names.
    EXPECT_EQ(forms.size(), names.size());
}

} // namespace
