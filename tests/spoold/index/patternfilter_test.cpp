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
using spoold::index::TrigramCollector;

namespace {

// The index term of the first three bytes of the argument, folded as the index folds them, so
// term("ABC") equals term("abc"). The casts keep bytes above 127 from turning negative where char
// is signed.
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

// The indexer signs an article and collects its trigrams in one pass: the
// same signatures as each made alone, the same trigrams as add() collects.
TEST(TrigramCollector, SignsAnArticleAsEachSignatureAlone)
{
    static const char withNul[] = "From: nul\0byte\r\n\r\n\xff\xfe WORKAROUND\r\n\r\nsecond\r\n";
    const QList<QByteArray> texts = {
        "",
        "ab",
        "Subject: Hello World\r\n\r\nbody text",
        "no empty line at all: zorblaxian",
        "\r\n\r\nbody after an empty header",
        "Subj\r\n\r\n",
        "a\r\n\r",
        QByteArray(withNul, sizeof withNul - 1),
    };
    for (const QByteArray &text : texts) {
        TrigramCollector alone;
        alone.add(text.constData(), text.size());
        spoold::index::Trigrams expected = alone.take();
        TrigramCollector together;
        QByteArray textSignature;
        QByteArray headerSignature;
        together.addArticle(text, &textSignature, &headerSignature);
        spoold::index::Trigrams collected = together.take();
        std::sort(expected.begin(), expected.end());
        std::sort(collected.begin(), collected.end());
        EXPECT_EQ(collected, expected) << text.constData();
        EXPECT_EQ(textSignature, spoold::index::signature::ofText(text)) << text.constData();
        EXPECT_EQ(headerSignature, spoold::index::signature::ofHeader(text)) << text.constData();
    }
}

TEST(PatternFilter, RequiresTheTrigramsOfLiteralRuns)
{
    const struct
    {
        QByteArray pattern;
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
        {QByteArray("abc\0defg", 8), term("abc")}, // the matcher ends the pattern at NUL
        // A POSIX name in a class, and a "[." that PCRE reads as two members
        // because a "]" comes before any ".]".
        {"[[:alpha:]]abc", term("abc")},
        {"[[.]abcd", "(" + term("abc") + " AND " + term("bcd") + ")"},
        {"\\Qa.b\\E", term("a.b")},
        {"a{2}bc", term("abc")}, // a repeated byte ends a run and starts the next
        {"x{,3}y", "(" + term("x{,") + " AND " + term("{,3") + " AND " + term(",3}") + " AND " +
                       term("3}y") + ")"}, // not a count: literal braces
        {"^Subject: spam$", "(" + term("sub") + " AND " + term("ubj") + " AND " + term("bje") +
                                " AND " + term("jec") + " AND " + term("ect") + " AND " +
                                term("ct:") + " AND " + term("t: ") + " AND " + term(": s") +
                                " AND " + term(" sp") + " AND " + term("spa") + " AND " +
                                term("pam") + ")"},
        // Option settings change no byte a match holds; (?x) drops blanks
        // and comments, up to the end of the group it is set in.
        {"(?i)abc", term("abc")},
        {"(?-i)abc", term("abc")},
        {"(?ms)^abc.", term("abc")},
        {"ab(?i)cd", "(" + term("abc") + " AND " + term("bcd") + ")"},
        {"(?x) a b c # comment", term("abc")},
        {"(?x)ab c +", term("abc")},
        {"(?x)ab\\ c", "(" + term("ab ") + " AND " + term("b c") + ")"},
        {"(?x:a b c)d e", "(" + term("abc") + " AND " + term("d e") + ")"},
        {"(a(?x) b c|d e f)g h",
         "((" + term("abc") + " OR " + term("def") + ") AND " + term("g h") + ")"},
        {"(?x)(?-x)a b", term("a b")},
        {"(?x)(?^)a b", term("a b")},
        {"(?m)^Subject:.*UUCP", "((" + term("sub") + " AND " + term("ubj") + " AND " + term("bje") +
                                    " AND " + term("jec") + " AND " + term("ect") + " AND " +
                                    term("ct:") + ") AND (" + term("uuc") + " AND " + term("ucp") +
                                    "))"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PatternFilter::of(c.pattern).expression(), c.expected) << c.pattern.constData();
}

TEST(PatternFilter, RequiresNothingWhereItCannotFollow)
{
    for (const char *pattern : {"",
                                "ab",
                                "abc|",
                                "(abc)*",
                                "(abc)?",
                                "(a)\\1bcd",
                                "(?=abc)",
                                "(?#c)abc",
                                "(?i)ab",
                                "(?x)abc{ 0}",
                                "(*UTF8)abc",
                                "\\p{L}abc",
                                "(?x)a\x85\x62\x63", // NEL, then "bc"
                                "(?i)?abc",
                                "(?w)abc",
                                "[abc",
                                "[[.]||]]]]", // an empty alternative after the class
                                "abc)",
                                "x\\",
                                "\\x{100}abc",
                                "(?<name>abc)",
                                "\\gabc",
                                "\\cAabc",
                                "abc\\Q\\E*"}) {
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
// candidate of an index holding all the texts, each in a bucket of its own,
// and every text whose header it finds the pattern in a candidate of a
// search of the header.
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
        "(?i)zorblaxian",
        "(?-i)Hello World",
        "(?m)^body text$",
        "(?s)header.only",
        "(?x) z o r b # the word\n l a x",
        "(?x)see\\ abc d e f",
        "(?x:a b c)\\x01def",
        "(a(?x) b c|n o t h i n g)def",
        "(?m)^Message-ID:.*abc\\.123",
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
        TrigramCollector collector;
        collector.add(texts[i].constData(), texts[i].size());
        ASSERT_TRUE(index->addTrigrams(group, IndexDb::bucketOf(number), collector.take(), &error));
        ASSERT_TRUE(index->record(group, number, FileState{texts[i].size(), 0, 0, 0, 0}, false,
                                  {spoold::index::signature::ofText(texts[i]),
                                   spoold::index::signature::ofHeader(texts[i])},
                                  &error));
    }
    ASSERT_TRUE(index->commit(&error));

    int filtered = 0;
    int headerMatches = 0;
    for (const QByteArray &pattern : patterns) {
        regex::CompiledPattern compiled;
        regex::CompiledPattern::Error compileError;
        ASSERT_TRUE(compiled.compile(
            pattern, {regex::Caseless, false, regex::CompiledPattern::Engine::Interpreter, false},
            &compileError))
            << pattern.constData();
        const PatternFilter filter = PatternFilter::of(pattern);
        std::vector<int> candidates;
        std::vector<int> headerCandidates;
        if (filter.filters()) {
            ++filtered;
            ASSERT_TRUE(index->candidates(group, 1, 1000, filter.expression(), &candidates, &error))
                << error.toStdString();
            const auto admits = [&filter](const QByteArray &signature) {
                return filter.admits([&signature](std::uint32_t trigram) {
                    return spoold::index::signature::mayHold(signature, trigram);
                });
            };
            ASSERT_TRUE(
                index->keepCandidates(group, IndexDb::Signed::Text, admits, &candidates, &error))
                << error.toStdString();
            headerCandidates = candidates;
            ASSERT_TRUE(index->keepCandidates(group, IndexDb::Signed::Header, admits,
                                              &headerCandidates, &error))
                << error.toStdString();
        }
        for (int i = 0; i < texts.size(); ++i) {
            int vector[30];
            const int number = (i + 1) * IndexDb::kBucketNumbers;
            // The header as a search of the header reads it: the text before
            // the first empty line, none without one.
            const QByteArray header =
                texts[i].left(std::max<qsizetype>(0, texts[i].indexOf("\r\n\r\n")));
            const auto holds = [number](const std::vector<int> &numbers) {
                return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
            };
            if (compiled.match(texts[i], vector) >= 0 && filter.filters()) {
                EXPECT_TRUE(holds(candidates))
                    << "pattern " << pattern.constData() << " text " << i;
            }
            if (compiled.match(header, vector) >= 0 && filter.filters()) {
                ++headerMatches;
                EXPECT_TRUE(holds(headerCandidates))
                    << "header: pattern " << pattern.constData() << " text " << i;
            }
        }
    }
    EXPECT_GT(filtered, 15); // the table exercises the filter, not only the fallback
    EXPECT_GT(headerMatches, 5);
}

} // namespace
