#include "regex/perlre.h"
#include "regex/typedpattern.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

constexpr int Caseless = 1;

struct RewriteCase
{
    const char *typed; // UTF-8 source text, as typed
    QByteArray pattern;
};

TEST(TypedPatternTest, RewritesTheTable)
{
    const RewriteCase cases[] = {
        // ASCII, escapes of bytes included, comes out as it went in.
        {"muller", "muller"},
        {"M\\xfcller", "M\\xfcller"},
        {"(?i)a[b-d\\]^]\\Qx.[y\\E{2}\\c[", "(?i)a[b-d\\]^]\\Qx.[y\\E{2}\\c["},
        {"[\\xe0-\\xff]+\\x{fc}", "[\\xe0-\\xff]+\\x{fc}"},
        // A typed character: its Latin-1 byte and UTF-8 bytes, both cases.
        {"müller", "m(?:\\xfc|\\xdc|\\xc3\\xbc|\\xc3\\x9c)ller"},
        {"Ü+", "(?:\\xdc|\\xfc|\\xc3\\x9c|\\xc3\\xbc)+"},
        {"\\é", "(?:\\xe9|\\xc9|\\xc3\\xa9|\\xc3\\x89)"},
        // Without a Latin-1 byte, or a case partner: what there is.
        {"€", "(?:\\xe2\\x82\\xac)"},
        {"ẞ", "(?:\\xdf|\\xe1\\xba\\x9e|\\xc3\\x9f)"},
        // Classes: single bytes beside the UTF-8 sequences.
        {"[aö]", "(?:[a\\xd6\\xf6]|\\xc3[\\x96\\xb6])"},
        // A negated class takes no byte of a sequence it refuses.
        {"[^ü-]", "(?!\\xc3[\\x9c\\xbc])(?<!\\xc3(?=[\\x9c\\xbc]))[^\\-\\xdc\\xfc]"},
        {"[^€]", "(?!\\xe2\\x82\\xac)(?<!\\xe2(?=\\x82[\\xac])|\\xe2\\x82(?=[\\xac]))"
                 "[\\x00-\\xff]"},
        {"[à-â]", "(?:[\\xc0-\\xc2\\xe0-\\xe2]|\\xc3[\\x80-\\x82\\xa0-\\xa2])"},
        // Quotes close around the alternation; comments keep their text.
        {"\\Qa.ü\\E.", "\\Qa.\\E(?:\\xfc|\\xdc|\\xc3\\xbc|\\xc3\\x9c)."},
        {"\\Qü.\\E", "(?:\\xfc|\\xdc|\\xc3\\xbc|\\xc3\\x9c)\\Q.\\E"},
        {"(?#für)x", "(?#f\xc3\xbcr)x"},
        // Left for PCRE to refuse as it was written.
        {"[ü", "[\xc3\xbc"},
    };
    for (const RewriteCase &c : cases)
        EXPECT_EQ(regex::typedPattern(QString::fromUtf8(c.typed)), c.pattern) << c.typed;
}

// A typed word in any case form finds the word in any case form, stored in
// Latin-1 or in UTF-8.
TEST(TypedPatternTest, FindsTheTextAsShownInEitherEncoding)
{
    const QString forms[] = {QStringLiteral("jürgen müller"), QStringLiteral("Jürgen Müller"),
                             QStringLiteral("JÜRGEN MÜLLER")};
    const QString typedPatterns[] = {QStringLiteral("ürgen m[üa]ller"), QStringLiteral("Ü"),
                                     QStringLiteral("\\Qen MÜ\\E"), QStringLiteral("\\bmü"),
                                     QStringLiteral("m[a-ü]ller")};
    for (const QString &typed : typedPatterns) {
        TPerlre matcher(true, Caseless);
        matcher.SetPattern(regex::typedPattern(typed));
        for (const QString &form : forms) {
            EXPECT_TRUE(matcher.Match("From: " + form.toLatin1() + "\r\n"))
                << qPrintable(typed) << " / Latin-1 " << qPrintable(form);
            EXPECT_TRUE(matcher.Match("From: " + form.toUtf8() + "\r\n"))
                << qPrintable(typed) << " / UTF-8 " << qPrintable(form);
        }
    }
    // Other letters stay apart.
    TPerlre matcher(true, Caseless);
    const std::pair<QString, QString> misses[] = {
        {QStringLiteral("m[ü]ller"), QStringLiteral("muller")},
        {QStringLiteral("m[ü]ller"), QStringLiteral("möller")},
        {QStringLiteral("m[^ü]ller"), QStringLiteral("müller")},
        {QStringLiteral("m[^ü]ller"), QStringLiteral("MÜLLER")},
        {QStringLiteral("[^€]€"), QStringLiteral("€")},
    };
    for (const auto &[typed, text] : misses) {
        matcher.SetPattern(regex::typedPattern(typed));
        // "€" has no Latin-1 byte.
        if (const QByteArray latin1 = text.toLatin1(); !latin1.contains('?')) {
            EXPECT_FALSE(matcher.Match(latin1)) << qPrintable(typed);
        }
        EXPECT_FALSE(matcher.Match(text.toUtf8())) << qPrintable(typed);
    }
}

} // namespace
