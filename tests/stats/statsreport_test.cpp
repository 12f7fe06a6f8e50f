// The statistics report, the CSV export and the chart's ranking, built from
// connection fields set by hand.

#include "stats/statsmetrics.h"
#include "stats/statsreport.h"
#include "tests/support/scripteddispatch.h"
#include "text/zbStr.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace {

// A TCorvane on a scripted server whose info text is "Corvane test server".
std::unique_ptr<TCorvane> scriptedCorvane()
{
    // Create gets a function that builds the server, so the answers are scripted before the
    // connection asks for the first of them.
    auto corvane = TCorvane::Create([] {
        auto server = std::make_unique<platform::ScriptedDispatch>();
        server->answer(QStringLiteral("ControlGetPath"), "/srv/corvane/");
        server->answer(QStringLiteral("ControlGetVersion"), "1.2.3");
        server->answer(QStringLiteral("ControlGetInfo"), "Corvane test server");
        return server;
    });
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(corvane);
    return corvane;
}

// Leaves both separators at their defaults, which the expected lines show to be a comma for
// thousands and a point for decimals.
text::RegionalSettings english()
{
    text::RegionalSettings s;
    s.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    s.longTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

// Swaps the two separators against english(), so a figure formatted with the wrong settings reads
// differently in the expected lines.
text::RegionalSettings german()
{
    text::RegionalSettings s;
    s.thousandSeparator = '.';
    s.decimalSeparator = ',';
    s.shortDateFormat = QStringLiteral("dd.MM.yyyy");
    s.longTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

// A fixed moment handed to the reports in place of the clock. The single-digit minute and second
// show whether the time is padded with zeros.
const QDateTime Now(QDate(2026, 12, 16), QTime(19, 5, 9));

// The byte figures default to 0, the state after a quick run. Articles, smallest, largest and
// average size are 32-bit while the byte sum is 64-bit, which the huge group relies on.
TGroupInfo group(int32_t index, const char *name, int32_t articles, long double articlesPercent,
                 int64_t bytes = 0, int32_t bytesMin = 0, int32_t bytesMax = 0,
                 int32_t bytesAvg = 0, long double bytesPercent = 0)
{
    TGroupInfo g;
    g.Index = index;
    g.Name = name;
    g.ArticleCount = articles;
    g.ArticlesPercent = articlesPercent;
    g.Bytes = bytes;
    g.BytesMin = bytesMin;
    g.BytesMax = bytesMax;
    g.BytesAvg = bytesAvg;
    g.BytesPercent = bytesPercent;
    return g;
}

// One group of 1,234 articles after a quick run.
void oneGroup(TCorvane &c)
{
    // The numbers of the groups with the fewest and most articles are left unset. The expected
    // lines name alt.test for both, so they start at 0, the first group.
    c.Groups = {group(0, "alt.test", 1234, 100)};
    c.GroupCount = 1;
    c.ArticlesTotal = c.ArticlesMin = c.ArticlesMax = c.ArticlesAvg = 1234;
}

// Two groups after a detailed run; 21 of 80 articles is a share of 26.25.
void twoGroups(TCorvane &c)
{
    // The shares are worked out as long double, as 21 / 80 in whole numbers would be 0. 26.25 and
    // 73.75 both end in a 5, so the one-decimal report has to round them, to 26.3 and 73.8.
    c.Groups = {group(0, "de.test", 21, 21.0L / 80 * 100, 2100000, 1000, 200000, 100000, 70),
                group(1, "alt.x", 59, 59.0L / 80 * 100, 900000, 10, 90000, 15254, 30)};
    c.GroupCount = 2;
    c.ArticlesTotal = 80;
    c.ArticlesMin = 21;
    c.ArticlesMax = 59;
    // Fewest articles and most bytes belong to group 0, most articles and fewest bytes to group 1.
    // A report that took the wrong one of these positions would print the wrong name in brackets.
    c.ArticlesMaxGroup = 1;
    c.ArticlesAvg = 40;
    c.BytesTotal = 3000000;
    c.BytesMin = 900000;
    c.BytesMinGroup = 1;
    c.BytesMax = 2100000;
    c.BytesAvg = 1500000;
}

// One group past ten billion bytes: the count column grows by one digit.
void hugeGroup(TCorvane &c)
{
    // With its separators 12,345,678,901 takes 14 characters, one more than the usual 13. The
    // 2,000,000,000 still fits into the 32-bit fields, whose limit is 2,147,483,647.
    c.Groups = {group(0, "alt.binaries", 5, 100, 12345678901LL, 7, 2000000000, 2000000000, 100)};
    c.GroupCount = 1;
    c.ArticlesTotal = c.ArticlesMin = c.ArticlesMax = c.ArticlesAvg = 5;
    c.BytesTotal = c.BytesMin = c.BytesMax = c.BytesAvg = 12345678901LL;
}

// Leaves the connection as it was created, for the case of a server that has no groups.
void noGroups(TCorvane &) {}

// A figure right-aligned in the usual 13-character count column.
QByteArray n(const char *figure, int width = 13)
{
    // Puts blanks in front up to the width, so "80" gets 11 of them. A figure as long as the width
    // or longer gets none.
    return QByteArray(width - int(qstrlen(figure)), ' ') + figure;
}

// One report to check: how the connection is filled, the arguments for reportLines and the lines
// that must come out.
struct ReportCase
{
    // Also becomes the end of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    const char *name;
    std::function<void(TCorvane &)> fill;
    bool detailed;
    double elapsed;
    text::RegionalSettings settings;
    QList<QByteArray> lines;
};

// GoogleTest finds this by its name and argument type and prints the case's name in messages,
// instead of the raw bytes of the struct.
void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name;
}

class Report : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(Report, LinesInOrder)
{
    const ReportCase &param = GetParam();
    auto corvane = scriptedCorvane();
    param.fill(*corvane);
    // The fields must be filled before this call, since the report is built from what the
    // connection holds at that moment.
    const QList<QByteArray> lines =
        stats::reportLines(*corvane, param.detailed, param.elapsed, param.settings, Now);
    EXPECT_EQ(lines, param.lines);
}

// The text after "for" is the scripted answer to ControlGetInfo; the two have to be changed
// together.
const QByteArray Title = "Statistics for Corvane test server";

// The cases fix the rounding (0.04 seconds print as 0.0, 0.05 as 0.1, 1234.56 as 1.234,6) and the
// column width, where one long byte figure widens the articles lines too. The detailed flag alone
// decides about byte lines: the same two groups are reported with and without them. A server
// without groups still gets all totals, with empty brackets where a group name would stand, and
// the blank line before the time.
INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(
        ReportCase{"quickOneGroup",
                   oneGroup,
                   false,
                   0.04,
                   english(),
                   {Title, "16/12/2026 19:05:09", "", "            1 newsgroups",
                    "        1,234 articles total", "        1,234 articles min. (alt.test)",
                    "        1,234 articles max. (alt.test)", "        1,234 articles avg.", "",
                    "0 - alt.test", "        1,234 articles (100.0 %)", "",
                    "(Time needed: 0.0 seconds)"}},
        ReportCase{"detailedTwoGroupsGerman",
                   twoGroups,
                   true,
                   1234.56,
                   german(),
                   {Title,
                    "16.12.2026 19:05:09",
                    "",
                    n("2") + " newsgroups",
                    n("80") + " articles total",
                    n("21") + " articles min. (de.test)",
                    n("59") + " articles max. (alt.x)",
                    n("40") + " articles avg.",
                    n("3.000.000") + " bytes total",
                    n("900.000") + " bytes min. (alt.x)",
                    n("2.100.000") + " bytes max. (de.test)",
                    n("1.500.000") + " bytes avg.",
                    "",
                    "0 - de.test",
                    n("21") + " articles (26,3 %)",
                    n("2.100.000") + " bytes (70,0 %)",
                    n("1.000") + " bytes min.",
                    n("200.000") + " bytes max.",
                    n("100.000") + " bytes avg.",
                    "",
                    "1 - alt.x",
                    n("59") + " articles (73,8 %)",
                    n("900.000") + " bytes (30,0 %)",
                    n("10") + " bytes min.",
                    n("90.000") + " bytes max.",
                    n("15.254") + " bytes avg.",
                    "",
                    "(Time needed: 1.234,6 seconds)"}},
        ReportCase{"quickOfDetailedFieldsHasNoByteLines",
                   twoGroups,
                   false,
                   0,
                   english(),
                   {Title, "16/12/2026 19:05:09", "", n("2") + " newsgroups",
                    n("80") + " articles total", n("21") + " articles min. (de.test)",
                    n("59") + " articles max. (alt.x)", n("40") + " articles avg.", "",
                    "0 - de.test", n("21") + " articles (26.3 %)", "", "1 - alt.x",
                    n("59") + " articles (73.8 %)", "", "(Time needed: 0.0 seconds)"}},
        ReportCase{"serverWithoutGroups",
                   noGroups,
                   true,
                   0.05,
                   english(),
                   {Title, "16/12/2026 19:05:09", "", n("0") + " newsgroups",
                    n("0") + " articles total", n("0") + " articles min. ()",
                    n("0") + " articles max. ()", n("0") + " articles avg.",
                    n("0") + " bytes total", n("0") + " bytes min. ()", n("0") + " bytes max. ()",
                    n("0") + " bytes avg.", "", "(Time needed: 0.1 seconds)"}},
        ReportCase{"tenBillionBytesWidenEveryCount",
                   hugeGroup,
                   true,
                   2,
                   english(),
                   {Title,
                    "16/12/2026 19:05:09",
                    "",
                    n("1", 14) + " newsgroups",
                    n("5", 14) + " articles total",
                    n("5", 14) + " articles min. (alt.binaries)",
                    n("5", 14) + " articles max. (alt.binaries)",
                    n("5", 14) + " articles avg.",
                    "12,345,678,901 bytes total",
                    "12,345,678,901 bytes min. (alt.binaries)",
                    "12,345,678,901 bytes max. (alt.binaries)",
                    "12,345,678,901 bytes avg.",
                    "",
                    "0 - alt.binaries",
                    n("5", 14) + " articles (100.0 %)",
                    "12,345,678,901 bytes (100.0 %)",
                    n("7", 14) + " bytes min.",
                    n("2,000,000,000", 14) + " bytes max.",
                    n("2,000,000,000", 14) + " bytes avg.",
                    "",
                    "(Time needed: 2.0 seconds)"}}),
    [](const ::testing::TestParamInfo<ReportCase> &paramInfo) {
        // Names each test after its case, such as Cases/Report.LinesInOrder/quickOneGroup, where
        // GoogleTest would otherwise just number them.
        return std::string(paramInfo.param.name);
    });

// A plain test beside the parameterised ones. There is no clash, since those are registered under
// Cases/Report.
TEST(Report, LeavesTheRegionalSettingsAsItFoundThem)
{
    // A copy, not a reference: the report changes the settings and must put them back.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const text::RegionalSettings before = text::regionalSettings();
    auto corvane = scriptedCorvane();
    twoGroups(*corvane);
    // The returned lines do not matter here. Both calls run with the German settings, and the
    // comparison after them shows whether either left those in force for the rest of the program.
    stats::reportLines(*corvane, true, 1, german(), Now);
    stats::reportCsv(*corvane, german(), Now);
    EXPECT_EQ(text::regionalSettings(), before);
}

// A moment, the settings to write it with and the line expected for it.
struct DateCase
{
    QDateTime when;
    text::RegionalSettings settings;
    QByteArray line;
};

class DateLine : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(DateLine, ShortDateAndLongTime)
{
    EXPECT_EQ(stats::dateLine(GetParam().when, GetParam().settings), GetParam().line);
}

// At midnight the time is left out and the line ends after the date. Half a second past midnight
// still counts as midnight, while one second past brings back the full time, 00:00:01.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateLine,
    ::testing::Values(
        DateCase{Now, german(), "16.12.2026 19:05:09"},
        DateCase{QDateTime(QDate(2027, 1, 2), QTime(0, 0)), german(), "02.01.2027"},
        DateCase{QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0, 500)), english(), "02/01/2027"},
        DateCase{QDateTime(QDate(2027, 1, 2), QTime(0, 0, 1)), english(), "02/01/2027 00:00:01"}));

// Unlike ReportCase it has no flag for a detailed run, because reportCsv gets none and tells from
// the connection's fields whether there are byte columns.
struct CsvCase
{
    const char *name;
    std::function<void(TCorvane &)> fill;
    text::RegionalSettings settings;
    QList<QByteArray> lines;
};

// Serves the same purpose as the PrintTo for ReportCase; GoogleTest picks between them by the
// argument type.
void PrintTo(const CsvCase &c, std::ostream *os)
{
    *os << c.name;
}

class Csv : public ::testing::TestWithParam<CsvCase>
{
};

// The whole list is compared, so the blank line between the overall block and the groups and the
// order of the columns are checked too.
TEST_P(Csv, LinesInOrder)
{
    auto corvane = scriptedCorvane();
    GetParam().fill(*corvane);
    EXPECT_EQ(stats::reportCsv(*corvane, GetParam().settings, Now), GetParam().lines);
}

// A quick run leaves no bytes: five overall fields and four per group.
void quickGroupsWithAwkwardNames(TCorvane &c)
{
    // One name holds the field separator and the other holds quotes. 1 and 7 of 8 articles are
    // 12.5 and 87.5 percent, which must come out with two decimals as 12.50 and 87.50.
    c.Groups = {group(0, "semi;colon", 1, 12.5), group(1, "say \"hi\"", 7, 87.5)};
    c.GroupCount = 2;
    c.ArticlesTotal = 8;
    c.ArticlesMin = 1;
    c.ArticlesMax = 7;
    c.ArticlesMaxGroup = 1;
    c.ArticlesAvg = 4;
}

// The headings as raw strings, so the quotes need no backslashes. The detailed heading is the
// quick one with byte columns added at its end, so the first columns keep their places in both
// kinds of run.
const QByteArray QuickOverall =
    R"("newsgroups";"articles total";"articles min.";"articles max.";"articles avg.")";
// Built from QuickOverall, which must stand above it: constants of one file are set up from top to
// bottom.
const QByteArray DetailedOverall =
    QuickOverall + R"(;"bytes total";"bytes min.";"bytes max.";"bytes avg.")";
const QByteArray QuickGroups = R"("index";"name";"articles";"articles %")";
// Depends on QuickGroups in the same way and so has to follow it.
const QByteArray DetailedGroups =
    QuickGroups + R"(;"bytes";"bytes %";"bytes min.";"bytes max.";"bytes avg.")";

// Figures carry no thousands separators in any language, but percentages do use the decimal sign
// of the settings, as in 26,25. That cannot be taken for a field border, since fields are divided
// by semicolons. Shares have two decimals here against one in the report. 12345678901 is past the
// 4,294,967,295 that 32 bits can hold. Without groups both headings remain, with a row of zeros
// for the totals.
INSTANTIATE_TEST_SUITE_P(
    Cases, Csv,
    ::testing::Values(
        CsvCase{"quickNamesUnescaped",
                quickGroupsWithAwkwardNames,
                english(),
                {Title, "16/12/2026 19:05:09", QuickOverall, "2;8;1;7;4", "", QuickGroups,
                 R"(0;"semi;colon";1;12.50)", R"(1;"say "hi"";7;87.50)"}},
        CsvCase{"detailedGermanWithoutGrouping",
                twoGroups,
                german(),
                {Title, "16.12.2026 19:05:09", DetailedOverall,
                 "2;80;21;59;40;3000000;900000;2100000;1500000", "", DetailedGroups,
                 "0;\"de.test\";21;26,25;2100000;70,00;1000;200000;100000",
                 "1;\"alt.x\";59;73,75;900000;30,00;10;90000;15254"}},
        CsvCase{"bytesBeyond32Bits",
                hugeGroup,
                english(),
                {Title, "16/12/2026 19:05:09", DetailedOverall,
                 "1;5;5;5;5;12345678901;12345678901;12345678901;12345678901", "", DetailedGroups,
                 "0;\"alt.binaries\";5;100.00;12345678901;100.00;7;2000000000;2000000000"}},
        CsvCase{"serverWithoutGroups",
                noGroups,
                english(),
                {Title, "16/12/2026 19:05:09", QuickOverall, "0;0;0;0;0", "", QuickGroups}}),
    [](const ::testing::TestParamInfo<CsvCase> &paramInfo) {
        // Takes the test's name from the case, as for the report cases.
        return std::string(paramInfo.param.name);
    });

TEST(PostBody, EveryLineEndsWithCrLf)
{
    // The line break ends a line and does not merely stand between two, so the last line has one
    // as well and an empty line becomes a bare break. No lines at all give an empty body and not a
    // single break.
    EXPECT_EQ(stats::postBody({"a", "", "b"}), QByteArray("a\r\n\r\nb\r\n"));
    EXPECT_EQ(stats::postBody({}), QByteArray());
}

TEST(RankStatsBars, LargestFirstTiesInTableOrder)
{
    auto corvane = scriptedCorvane();
    // By articles the order is b, then a and c level at 5; by bytes it is c, b, a. Neither matches
    // the table, so a ranking that did not sort, or sorted by the wrong figure, would show.
    // GroupCount stays unset, so the bars follow from the list of groups.
    corvane->Groups = {group(0, "a", 5, 25, 10, 0, 0, 0, 10),
                       group(1, "b", 10, 50, 30, 0, 0, 0, 30),
                       group(2, "c", 5, 25, 60, 0, 0, 0, 60)};
    // Turns each bar into "name=value", so one comparison checks the order and the figures
    // together.
    auto names = [](const QList<stats::StatsBar> &bars) {
        QList<QByteArray> list;
        for (const stats::StatsBar &bar : bars)
            list << bar.name + '=' + QByteArray::number(bar.value);
        return list;
    };
    // a and c are level at 5 articles, and a comes first because it stands first in the table.
    EXPECT_EQ(names(stats::rankBars(*corvane, false)), (QList<QByteArray>{"b=10", "a=5", "c=5"}));
    EXPECT_EQ(names(stats::rankBars(*corvane, true)), (QList<QByteArray>{"c=60", "b=30", "a=10"}));
    // When ranking by bytes the percent has to be the share of bytes, 60, and not the 25 that c
    // has of the articles.
    EXPECT_DOUBLE_EQ(stats::rankBars(*corvane, true).front().percent, 60);
}

} // namespace

namespace {

// Two groups whose names differ only in encoding (Latin-1 and UTF-8) and one
// with a control byte: every format keeps them apart, in the one text form.
TEST(GroupNames, EveryFormatKeepsNamesThatDifferOnlyInEncoding)
{
    auto corvane = scriptedCorvane();
    // The byte e9 alone is not valid UTF-8 and must be shown as the text \xe9. The pair c3 a9 is
    // valid and stays as it is, and the tab becomes \x09. Decoding both names to the same letter
    // would merge two groups into one.
    corvane->Groups = {group(0, "caf\xe9", 1, 25), group(1, "caf\xc3\xa9", 2, 50),
                       group(2, "tab\tbed", 1, 25)};
    corvane->GroupCount = 3;
    corvane->ArticlesTotal = 4;
    const stats::RunInfo run{false, true, 1.0};
    // The lines are joined with line breaks so that the checks below can search for a name
    // together with what surrounds it.
    const QByteArray lines = stats::reportLines(*corvane, false, 1.0, english(), Now).join('\n');
    const QByteArray csv = stats::reportCsv(*corvane, english(), Now).join('\n');
    const QByteArray json = stats::reportJson(*corvane, run, Now);
    const QByteArray prometheus = stats::reportPrometheus(*corvane, run, Now);
    for (const QByteArray &form :
         {QByteArray("caf\\xe9"), QByteArray("caf\xc3\xa9"), QByteArray("tab\\x09bed")}) {
        // The text around the name ties the match to the whole name: in the report from the dash
        // to the end of the line, in the CSV from quote to quote.
        EXPECT_TRUE(lines.contains(" - " + form + '\n')) << form.toStdString();
        EXPECT_TRUE(csv.contains(";\"" + form + "\";")) << form.toStdString();
        // Prometheus uses the backslash as its own escape sign within label values, so the one in
        // \xe9 must appear doubled. The replacement works on a copy, since the loop's value is
        // constant and serves all three checks.
        EXPECT_TRUE(prometheus.contains("group=\"" + QByteArray(form).replace("\\", "\\\\") + '"'))
            << form.toStdString();
    }
    QStringList names;
    // The JSON is parsed and not searched, so its own escaping is already undone when the names
    // are compared.
    const QVariantList groups =
        QJsonDocument::fromJson(json)[QStringLiteral("groups")].toArray().toVariantList();
    for (const QVariant &g : groups)
        names << g.toMap()[QStringLiteral("name")].toString();
    // Names come in the order of the groups. The middle one is a real é after decoding, while the
    // other two hold a backslash and the letters after it as plain text.
    EXPECT_EQ(names, (QStringList{QStringLiteral("caf\\xe9"), QStringLiteral("caf\u00e9"),
                                  QStringLiteral("tab\\x09bed")}));
}

} // namespace
