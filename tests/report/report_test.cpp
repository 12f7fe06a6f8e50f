// The report page: its charts plot the history's figures, its growth table
// measures from the right runs, names of any bytes are escaped, an empty
// history still gives a page, and the page passes tidy and html5lib.

#include "report/htmlreport.h"
#include "report/svgchart.h"
#include "stats/statstrends.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr qint64 Day = 24 * 3600;
constexpr qint64 Start = 1767225600;

// A run every day for 40 days; "alt.<&\"x" grows by one a day.
QList<stats::RunRecord> fortyDays()
{
    QList<stats::RunRecord> runs;
    for (qint64 d = 0; d < 40; ++d) {
        stats::RunRecord run{Start + d * Day, d == 39, {}};
        const qint64 bytes = run.detailed ? 1 : -1;
        run.groups << stats::GroupRecord{"comp.big", 5000 + 10 * d, 1, 5000 + 10 * d, bytes * 9}
                   << stats::GroupRecord{"alt.<&\"x", 100 + d, 1, 100 + d, bytes * 7};
        for (int g = 0; g < 5; ++g)
            run.groups << stats::GroupRecord{"misc.g" + QByteArray::number(g), 10 - g, 1, 10,
                                             bytes};
        runs << run;
    }
    return runs;
}

report::ReportInput inputOf(QList<stats::RunRecord> runs)
{
    report::ReportInput input;
    input.serverPath = "/srv/corvane & co/";
    input.serverInfo = "corvane-spoold 1.0";
    input.madeAt = QDateTime::fromSecsSinceEpoch(Start + 40 * Day, Qt::UTC);
    input.runs = std::move(runs);
    input.snapshots = {{Start, {{QStringLiteral("Mail -> a<b"), 3, 30, 90}}},
                       {Start + Day, {{QStringLiteral("Mail -> a<b"), 0, 0, 0}}}};
    return input;
}

// The points of the series named `series` (as escaped in the page) in the
// chart labelled `chart`, as "time value".
QStringList pointsOf(const QString &page, const QString &chart, const QString &series)
{
    const qsizetype start = page.indexOf(QStringLiteral("aria-label=\"%1\"").arg(chart));
    const QString svg = page.mid(start, page.indexOf(QStringLiteral("</svg>"), start) - start);
    const qsizetype line = svg.indexOf(QStringLiteral("data-series=\"%1\"").arg(series));
    if (start < 0 || line < 0)
        return {};
    const QString group = svg.mid(line, svg.indexOf(QStringLiteral("</g>"), line) - line);
    static const QRegularExpression Point(
        QStringLiteral("data-time=\"([^\"]*)\" data-value=\"(\\d+)\""));
    QStringList points;
    for (const QRegularExpressionMatch &point : Point.globalMatch(group))
        points << point.captured(1) + QLatin1Char(' ') + point.captured(2);
    return points;
}

QString isoTime(qint64 time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

TEST(ReportPage, ChartsPlotTheHistorysFigures)
{
    const QList<stats::RunRecord> runs = fortyDays();
    const QString page = QString::fromUtf8(report::pageHtml(inputOf(runs)));
    // Five largest groups, each with every run's figure; bytes from the one
    // detailed run.
    EXPECT_EQ(page.count(QStringLiteral("<g class=\"series\"")), 5 + 5 + 2);
    for (const auto &[name, escaped] :
         {std::pair{QByteArray("comp.big"), QStringLiteral("comp.big")},
          std::pair{QByteArray("alt.<&\"x"), QStringLiteral("alt.&lt;&amp;&quot;x")}}) {
        QStringList expected;
        for (const stats::TrendPoint &point :
             stats::groupSeries(runs, name, stats::TrendMeasure::Articles))
            expected << isoTime(point.time) + QLatin1Char(' ') + QString::number(point.value);
        EXPECT_EQ(expected.size(), 40);
        EXPECT_EQ(pointsOf(page, QStringLiteral("Articles of the largest newsgroups"), escaped),
                  expected);
    }
    EXPECT_EQ(pointsOf(page, QStringLiteral("Bytes of the largest newsgroups"),
                       QStringLiteral("comp.big")),
              QStringList{isoTime(Start + 39 * Day) + QStringLiteral(" 9")});
    EXPECT_EQ(pointsOf(page, QStringLiteral("Files waiting in Mail -&gt; a&lt;b"),
                       QStringLiteral("Mail -&gt; a&lt;b")),
              (QStringList{isoTime(Start) + QStringLiteral(" 3"),
                           isoTime(Start + Day) + QStringLiteral(" 0")}));
    // No name reaches the page unescaped.
    EXPECT_FALSE(page.contains(QStringLiteral("alt.<&")));
    EXPECT_FALSE(page.contains(QStringLiteral("a<b")));
    EXPECT_TRUE(page.contains(QStringLiteral("/srv/corvane &amp; co/")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
}

TEST(ReportPage, GrowthIsMeasuredFromTheNewestRunAtLeastThatOld)
{
    const QString page = QString::fromUtf8(report::pageHtml(inputOf(fortyDays())));
    // comp.big grows by 10 a day: a day, a week and (30 days) a month.
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><th scope=\"row\">comp.big</th><td "
                                             "class=\"n\">5390</td><td class=\"n\">+10</td><td "
                                             "class=\"n\">+70</td><td class=\"n\">+300</td></tr>")))
        << page.toStdString();
    // Ten days of runs: no run is a month old.
    const QList<stats::RunRecord> tenDays = fortyDays().mid(30);
    const QString young = QString::fromUtf8(report::pageHtml(inputOf(tenDays)));
    EXPECT_TRUE(young.contains(QStringLiteral("<tr><th scope=\"row\">comp.big</th><td "
                                              "class=\"n\">5390</td><td class=\"n\">+10</td><td "
                                              "class=\"n\">+70</td><td class=\"n\">-</td></tr>")))
        << young.toStdString();
}

TEST(ReportPage, AnEmptyHistoryStillGivesAPage)
{
    report::ReportInput input;
    input.serverPath = "/srv/corvane/";
    input.madeAt = QDateTime::fromSecsSinceEpoch(Start, Qt::UTC);
    const QString page = QString::fromUtf8(report::pageHtml(input));
    EXPECT_TRUE(page.contains(QStringLiteral("No statistics run of this server is kept yet")));
    EXPECT_TRUE(page.contains(QStringLiteral("No queue snapshot of this server is kept yet")));
    EXPECT_TRUE(page.contains(QStringLiteral("Nothing is kept yet.")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>\n")));
}

// The validators that scripts/bootstrap installs find no error in the page.
TEST(ReportPage, TidyAndHtml5libFindNoError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.html"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(report::pageHtml(inputOf(fortyDays())));
    file.close();

    QProcess tidy;
    tidy.start(QStringLiteral("tidy"), {QStringLiteral("-errors"), QStringLiteral("-q"), path});
    ASSERT_TRUE(tidy.waitForFinished(60000)) << "tidy is missing: run scripts/bootstrap";
    const QByteArray told = tidy.readAllStandardOutput() + tidy.readAllStandardError();
    EXPECT_LT(tidy.exitCode(), 2) << told.toStdString();
    EXPECT_EQ(told, QByteArray());

    // Debian's Python, whose html5lib the package installs.
    QProcess html5lib;
    html5lib.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import sys, html5lib; html5lib.HTMLParser(strict=True)"
                                   ".parse(open(sys.argv[1], 'rb').read())"),
                    path});
    ASSERT_TRUE(html5lib.waitForFinished(60000));
    EXPECT_EQ(html5lib.exitCode(), 0) << html5lib.readAllStandardError().toStdString();
}
