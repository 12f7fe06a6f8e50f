// zedora-cli scores: a group's score list, or the score test of one article,
// as the Scores page shows them.

#include "cli/clicommands.h"

#include "scores/articlelist.h"
#include "scores/scoretest.h"
#include "scores/tallywalk.h"
#include "text/textlines.h"

#include <QCollator>
#include <QLocale>

namespace cli {

namespace {

// The group's articles as the Scores page lists them, read on `threads`
// threads.
std::vector<connection::ArticleItem> listedArticles(Context &context, int32_t groupIndex,
                                                    int threads)
{
    TCorvane &corvane = context.corvane();
    // This progress line ends with the function, so it is gone before printTally starts its own
    // for the tests.
    std::unique_ptr<ProgressLine> progress = context.startProgress();
    const bool listed = scores::listArticles(
        corvane, groupIndex, QCollator(QLocale()),
        {.onProgress = [&progress](const QByteArray &text, int64_t done,
                                   int64_t total) { progress->showCount(done, total, text); }},
        threads);
    if (!listed)
        throw CliError(QStringLiteral("cannot read the articles of the newsgroup"));
    // listArticles returns only success or failure and leaves the list in the server object. The
    // caller gets a vector of its own here, which later calls on the server object cannot change
    // under its loop.
    return corvane.Articles;
}

// Works in two passes: the first lists the group's articles and keeps only their numbers, the
// second runs the score test on those numbers and gathers the result in one outcome. The outcome
// is printed once, at the end or when an error cuts the tests short.
int printTally(Context &context, int32_t groupIndex, const QString &format, int threads)
{
    std::vector<int32_t> numbers;
    for (const connection::ArticleItem &article : listedArticles(context, groupIndex, threads))
        numbers.push_back(article.ArtNo);
    std::unique_ptr<ProgressLine> progress = context.startProgress();
    // Declared outside the try block and filled by reference, so that the catch block can still
    // read what was counted before the error.
    scores::TallyOutcome outcome;
    // Shared by the normal and the error path. The progress line is cleared first so that it does
    // not mix with the output. The caller has checked the format, so whatever is neither json nor
    // csv is text.
    const auto print = [&] {
        progress->clear();
        if (format == QLatin1String("json"))
            context.write(scores::tallyJson(outcome.groupName, outcome.listed, outcome.tally));
        else
            context.writeLines(format == QLatin1String("csv") ? scores::tallyCsv(outcome.tally)
                                                              : outcome.report);
    };
    try {
        scores::tallyListedArticles(
            context.corvane(), groupIndex, std::move(numbers), outcome,
            {.onProgress = [&progress](const QByteArray &, int64_t done, int64_t total) {
                progress->showCount(done, total, "articles tested");
            }});
    } catch (...) {
        // What was counted before an error is printed with it, as on the page.
        if (!outcome.report.isEmpty())
            print();
        // The same exception goes on to the caller, so the command still fails although a partial
        // tally was printed.
        throw;
    }
    // Unlike the error path, this prints even an empty report, because here the tests ran to their
    // end.
    print();
    return ExitOk;
}

} // namespace

// One command with four outputs, told apart by the options and by the number of arguments. The
// checks run from the most specific case to the plainest: --articles, then --tally, then a group
// alone for its score list, and what remains is the test of one article. Each case returns, so the
// later ones can rely on the earlier ones not applying.
Command scoresCommand()
{
    Command command;
    command.name = QStringLiteral("scores");
    command.summary = QStringLiteral("Print a group's score list or test one article's score.");
    command.description = QStringLiteral(
        "Without ARTNO, prints the server's score list of newsgroup GROUP. With ARTNO, runs the "
        "server's score test on that article and prints its explanation, an empty line and "
        "\"Score: N\". With --articles, prints the group's articles as the Scores page lists "
        "them, each line led by its number and a tab. With --tally, runs the score test on "
        "every article and prints which rules fired how often, as the report, CSV or JSON.");
    command.arguments = QStringLiteral("GROUP [ARTNO]");
    command.minArguments = 1;
    command.maxArguments = 2;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("GROUP"),
                                     QStringLiteral("The newsgroup, its name exactly."));
        parser.addPositionalArgument(QStringLiteral("ARTNO"),
                                     QStringLiteral("An article number of the group."),
                                     QStringLiteral("[ARTNO]"));
        parser.addOption({QStringLiteral("articles"),
                          QStringLiteral("List the group's articles: number, tab, summary.")});
        parser.addOption({QStringLiteral("tally"),
                          QStringLiteral("Test every article's score and count the rules that "
                                         "fire.")});
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("With --tally: text (the report, default), csv or json."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
        parser.addOption(threadsOption(QStringLiteral("With --articles or --tally: read")));
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const QByteArray group = arguments[0].toLocal8Bit();
        const bool listArticles = parser.isSet(QStringLiteral("articles"));
        const bool tally = parser.isSet(QStringLiteral("tally"));
        // GROUP is always there, as minArguments is 1, so a size above 1 means that ARTNO was
        // given.
        if ((listArticles || tally) && arguments.size() > 1)
            throw CliError(QStringLiteral("--articles and --tally take no ARTNO"));
        if (listArticles && tally)
            throw CliError(QStringLiteral("give either --articles or --tally"));
        if (listArticles) {
            // Article 42 with the line "x" becomes "42", a tab and "x". The lines are gathered
            // first and written in one call, after the listing has ended its progress line.
            QList<QByteArray> lines;
            for (const connection::ArticleItem &article :
                 listedArticles(context, context.groupIndex(group), threadsOf(parser)))
                lines << QByteArray::number(article.ArtNo) + '\t' + article.Line;
            context.writeLines(lines);
            return int(ExitOk);
        }
        const QString format =
            oneOf(parser, QStringLiteral("format"),
                  {QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")});
        // The option has a default, so its value cannot tell whether it was typed; isSet can. Even
        // an explicit "--format text" is refused without --tally.
        if (parser.isSet(QStringLiteral("format")) && !tally)
            throw CliError(QStringLiteral("--format goes with --tally"));
        if (tally)
            return printTally(context, context.groupIndex(group), format, threadsOf(parser));
        if (arguments.size() == 1) {
            const int32_t groupIndex = context.groupIndex(group);
            context.writeLines(text::splitTextLines(context.corvane().GetScoreList(groupIndex)));
            return int(ExitOk);
        }
        // The number is parsed before the group is read, so a mistyped one fails without that
        // work.
        const int32_t artNo = parseArticleNumber(arguments[1]);
        const int32_t groupIndex = context.readGroup(group);
        TCorvane &corvane = context.corvane();
        // The server scores an empty text as well; a score for an article
        // that is not there would be a wrong answer given as a right one.
        if (corvane.GetArticle(groupIndex, artNo, false).isEmpty())
            throw CliError(QStringLiteral("no article %1 in %2").arg(artNo).arg(arguments[0]));
        // TestScore gives two results: the score as its return value and the explanation through
        // this reference. scoreTestLines joins both into the printed lines.
        QByteArray explanation;
        const int32_t score = corvane.TestScore(groupIndex, artNo, explanation);
        context.writeLines(scores::scoreTestLines(explanation, score));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
