// The article list of a large group on the Scores page, the server's walk left
// out: sorting 100,000 summary lines in the user's collation and showing them
// in a text list box. The reference, measured in the same run, is the same
// sort comparing the lines with the collator directly, which builds both
// lines' keys at every comparison.
//
//   bench_scoresort [--lines N] [--locale NAME]

#include "connection/zbCorvane.h"
#include "samples/articlegen.h"
#include "scores/articlelist.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QCollator>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cstdio>

namespace {

std::vector<connection::ArticleItem> summaryLines(int count)
{
    std::vector<connection::ArticleItem> articles;
    articles.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray text = samples::generateArticle(20240601, i, "comp.lang.c");
        articles.push_back({TCorvane::ArticleSummary(TCorvane::ExtractHeader(text)), i + 1});
    }
    return articles;
}

double seconds(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption linesOption(QStringLiteral("lines"),
                                         QStringLiteral("Article lines to sort and show."),
                                         QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption localeOption(QStringLiteral("locale"),
                                          QStringLiteral("Collation locale (default: en_US)."),
                                          QStringLiteral("NAME"), QStringLiteral("en_US"));
    parser.addOptions({linesOption, localeOption});
    parser.addHelpOption();
    parser.process(app);
    const int count = parser.value(linesOption).toInt();
    const QCollator collator{QLocale(parser.value(localeOption))};

    const std::vector<connection::ArticleItem> listed = summaryLines(count);

    // The page's work after the walk: sort, hand the lines to the list box,
    // draw it once (the widest line is measured for the scroll range).
    widgets::TextListBox box;
    box.resize(800, 400);
    box.show();
    QCoreApplication::processEvents();
    std::vector<connection::ArticleItem> articles = listed;
    QElapsedTimer clock;
    clock.start();
    scores::sortArticles(articles, collator);
    const double sortSeconds = seconds(clock);
    QList<QByteArray> lines;
    QList<qint64> numbers;
    lines.reserve(count);
    numbers.reserve(count);
    for (const connection::ArticleItem &article : articles) {
        lines << article.Line;
        numbers << article.ArtNo;
    }
    box.setLines(std::move(lines), std::move(numbers));
    box.repaint();
    QCoreApplication::processEvents();
    const double shownSeconds = seconds(clock);

    // The reference: the collator's comparison in the sort.
    std::vector<connection::ArticleItem> reference = listed;
    QCollator direct(collator);
    direct.setCaseSensitivity(Qt::CaseInsensitive);
    clock.restart();
    std::sort(reference.begin(), reference.end(),
              [&direct](const connection::ArticleItem &a, const connection::ArticleItem &b) {
                  return direct.compare(QString::fromUtf8(a.Line), QString::fromUtf8(b.Line)) < 0;
              });
    const double compareSeconds = seconds(clock);

    std::printf("%d article lines, collation %s\n", count, qPrintable(collator.locale().name()));
    std::printf("%-40s %8.3f s\n", "sort by collation keys", sortSeconds);
    std::printf("%-40s %8.3f s\n", "sort by keys + list box filled and drawn", shownSeconds);
    std::printf("%-40s %8.3f s\n", "sort comparing with the collator (ref.)", compareSeconds);
    std::printf("ratio reference / keys: %.1f\n",
                sortSeconds > 0 ? compareSeconds / sortSeconds : 0);
    std::printf("target 1 s to sort and show: %s\n", shownSeconds < 1.0 ? "met" : "NOT MET");
    return 0;
}
