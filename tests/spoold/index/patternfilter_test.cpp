// What a pattern requires of the index: the expressions for plain syntax,
// "nothing" for what the reader does not follow, and, over a table of
// patterns and texts, that every text the matcher matches is a candidate of
// a real index (the one rule that must never break).

#include "regex/compiledpattern.h"
#include "spoold/index/indexdb.h"
#include "spoold/index/patternfilter.h"
#include "spoold/index/trigramtext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using spoold::index::ByteFolding;
using spoold::index::FileState;
using spoold::index::IndexDb;
using spoold::index::PatternFilter;

namespace {

QByteArray term(const char *three)
{
    const auto &folding = ByteFolding::matcher();
    return spoold::index::trigramTerm(spoold::index::trigramOf(
        folding.fold(std::uint8_t(three[0])), folding.fold(std::uint8_t(three[1])),
        folding.fold(std::uint8_t(three[2]))));
}

TEST(ByteFolding, FoldsAsciiLettersOnlyAndKeepsNulOutOfTerms)
{
    const auto &folding = ByteFolding::matcher();
    EXPECT_EQ(folding.fold('A'), folding.fold('a'));
    EXPECT_EQ(folding.fold('Z'), folding.fold('z'));
    EXPECT_NE(folding.fold('a'), folding.fold('b'));
    EXPECT_NE(folding.fold(0xe9), folding.fold(0xc9)); // no locale: Latin-1 keeps its case
    EXPECT_NE(folding.fold(0), 0);
}

TEST(PatternFilter, RequiresTheTrigramsOfLiteralRuns)
{
    const struct
    {
        const char *pattern;
        QByteArray expected;
    } cases[] = {
        {"abc", term("abc")},
        {"ABCD", "(" + term("abc") + " AND " + term("bcd") + ")"},
        {"ab.cde", term("cde")},
        {"x[0-9]+abcd", "(" + term("abc") + " AND " + term("bcd") + ")"},
        {"foo|barn", "(" + term("foo") + " OR (" + term("bar") + " AND " + term("arn") + "))"},
        {"(?:abc|def)ghi",
         "((" + term("abc") + " OR " + term("def") + ") AND " + term("ghi") + ")"},
        {"ab+c", ""}, // "ab" and "bc": shorter than a trigram
        {"abb+cd", "(" + term("abb") + " AND " + term("bcd") + ")"},
        {"abc?d", ""},
        {"a\\.b\\x41", "(" + term("a.b") + " AND " + term(".bA") + ")"},
        {"\\Qa.b\\E", term("a.b")},
        {"a{2}bc", term("abc")}, // a repeated byte ends a run and starts the next
        {"x{,3}y", "(" + term("x{,") + " AND " + term("{,3") + " AND " + term(",3}") + " AND " +
                       term("3}y") + ")"}, // not a count: literal braces
        {"^Subject: spam$", "(" + term("sub") + " AND " + term("ubj") + " AND " + term("bje") +
                                " AND " + term("jec") + " AND " + term("ect") + " AND " +
                                term("ct:") + " AND " + term("t: ") + " AND " + term(": s") +
                                " AND " + term(" sp") + " AND " + term("spa") + " AND " +
                                term("pam") + ")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PatternFilter::of(c.pattern).expression(), c.expected) << c.pattern;
}

TEST(PatternFilter, RequiresNothingWhereItCannotFollow)
{
    for (const char *pattern :
         {"",        "ab",        "abc|",     "(abc)*",      "(abc)?",       "(a)\\1bcd",
          "(?=abc)", "(?i)abc",   "(?-i)abc", "(?x) a b c",  "(*UTF8)abc",   "\\p{L}abc",
          "[abc",    "abc)",      "x\\",      "\\x{100}abc", "(?<name>abc)", "\\gabc",
          "\\cAabc", "abc\\Q\\E*"}) {
        const PatternFilter filter = PatternFilter::of(pattern);
        EXPECT_FALSE(filter.filters()) << pattern << " -> " << filter.expression().constData();
    }
}

// Long patterns cost bounded work: beyond a size they are not read, and
// the query asks for a bounded number of trigrams, the first ones of an
// AND; an alternation that does not fit requires nothing.
TEST(PatternFilter, BoundsThePatternAndTheTermsOfItsQuery)
{
    const auto terms = [](const PatternFilter &filter) {
        return filter.expression().count('"') / 2;
    };
    EXPECT_FALSE(
        PatternFilter::of("abc." + QByteArray("x").repeated(PatternFilter::kMaxPatternBytes))
            .filters());
    EXPECT_FALSE(PatternFilter::of(QByteArray("abc.").repeated(250'000)).filters());
    EXPECT_FALSE(PatternFilter::of(QByteArray("abc.").repeated(2'500'000)).filters());

    const PatternFilter many = PatternFilter::of(QByteArray("abc.").repeated(4000));
    EXPECT_EQ(terms(many), 64);
    const PatternFilter longRun =
        PatternFilter::of("needle" + QByteArray("(?:abcd|efgh)").repeated(100));
    EXPECT_EQ(terms(longRun), 64);
    EXPECT_TRUE(longRun.expression().startsWith("((" + term("nee") + " AND "))
        << longRun.expression().constData();

    QByteArray wide;
    for (int i = 0; i < 30; ++i)
        wide +=
            (i ? "|" : "") + QByteArray("word") + char('a' + i % 26) + char('a' + i / 26) + "xyz";
    EXPECT_FALSE(PatternFilter::of(wide).filters())
        << PatternFilter::of(wide).expression().constData();
    EXPECT_FALSE(PatternFilter::of("needle|" + wide).filters());
    EXPECT_EQ(PatternFilter::of("(?:" + wide + ")|needle").filters(), false);
    EXPECT_EQ(PatternFilter::of("needle.*(?:" + wide + ")").expression(),
              "(" + term("nee") + " AND " + term("eed") + " AND " + term("edl") + " AND " +
                  term("dle") + ")");
}

// Every text the case-insensitive matcher finds the pattern in is a
// candidate of an index holding all the texts, each in a bucket of its own.
TEST(PatternFilter, EveryMatchingTextIsACandidate)
{
    const QList<QByteArray> texts = {
        "Subject: Hello World\r\n\r\nbody text",
        "From: J\xfcrgen M\xfcller <j@example.org>\r\n\r\n",
        QByteArray("nul\0byte abc\x01"
                   "def",
                   17),
        "no empty line at all: zorblaxian",
        "Message-ID: <abc.123@news.example>\r\n\r\nSEE abcdef and GHI",
        "header only\r\n\r\n",
        "x{,3}y a.b Ab+c abbbcd aaabc foo barn",
        "\r\n\r\nbody after an empty header: CAFÉ caf\xc9",
    };
    const QList<QByteArray> patterns = {
        "zorblaxian",
        "ZORBLAXIAN",
        "j\xfcrgen",
        "J\xdcRGEN",
        "m\xfcller",
        "abc\\x01def",
        "abc.def",
        "<abc\\.123@",
        "see abcdef",
        "ab+c",
        "abb+cd",
        "a{2}bc",
        "x{,3}y",
        "foo|barn",
        "(?:hello|nothing) world",
        "^header only",
        "only\\r\\n\\r\\n$",
        "caf\xc9",
        "caf\xe9",
        "body after",
        "n\\x75l",
        "\\Qa.b\\E",
        "abc\\x00",
        "empty header: caf",
        "r\\n\\r\\nb",
    };
    QTemporaryDir dir;
    QString remade;
    QString error;
    std::unique_ptr<IndexDb> index = IndexDb::openForWriting(
        QFile::encodeName(dir.filePath(QStringLiteral("index.db"))), &remade, &error);
    ASSERT_TRUE(index) << error.toStdString();
    const int group = index->groupId("test.group");
    ASSERT_TRUE(index->begin(&error));
    for (int i = 0; i < texts.size(); ++i) {
        const int number = (i + 1) * IndexDb::kBucketNumbers;
        ASSERT_TRUE(index->addTrigrams(group, IndexDb::bucketOf(number), texts[i], &error));
        ASSERT_TRUE(index->record(group, number, FileState{texts[i].size(), 0, 0, 0, 0}, &error));
    }
    ASSERT_TRUE(index->commit(&error));

    int filtered = 0;
    for (const QByteArray &pattern : patterns) {
        regex::CompiledPattern compiled;
        regex::CompiledPattern::Error compileError;
        ASSERT_TRUE(compiled.compile(
            pattern, {regex::Caseless, false, regex::CompiledPattern::Engine::Interpreter, false},
            &compileError))
            << pattern.constData();
        const PatternFilter filter = PatternFilter::of(pattern);
        std::vector<int> candidates;
        if (filter.filters()) {
            ++filtered;
            ASSERT_TRUE(index->candidates(group, 1, 1000, filter.expression(), 1 << 30, &candidates,
                                          &error))
                << error.toStdString();
        }
        for (int i = 0; i < texts.size(); ++i) {
            int vector[30];
            const bool matches = compiled.match(texts[i], vector) >= 0;
            const int number = (i + 1) * IndexDb::kBucketNumbers;
            if (matches && filter.filters()) {
                EXPECT_NE(std::find(candidates.begin(), candidates.end(), number), candidates.end())
                    << "pattern " << pattern.constData() << " text " << i;
            }
        }
    }
    EXPECT_GT(filtered, 15); // the table exercises the filter, not only the fallback
}

} // namespace
