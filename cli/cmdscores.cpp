// zedora-cli scores: a group's score list, or the score test of one article,
// as the Scores page shows them.

#include "clicommands.h"

#include "textlines.h"

TCliCommand ScoresCommand()
{
    TCliCommand command;
    command.Name = QStringLiteral("scores");
    command.Summary = QStringLiteral("Print a group's score list or test one article's score.");
    command.Description = QStringLiteral(
        "Without ARTNO, prints the server's score list of newsgroup GROUP. With ARTNO, runs the "
        "server's score test on that article and prints its explanation, an empty line and "
        "\"Score: N\".");
    command.Arguments = QStringLiteral("GROUP [ARTNO]");
    command.MinArguments = 1;
    command.MaxArguments = 2;
    command.Declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("GROUP"),
                                     QStringLiteral("The newsgroup, its name exactly."));
        parser.addPositionalArgument(QStringLiteral("ARTNO"),
                                     QStringLiteral("An article number of the group."),
                                     QStringLiteral("[ARTNO]"));
    };
    command.Run = [](TCliContext &context, const QCommandLineParser &,
                     const QStringList &arguments) {
        const QByteArray group = arguments[0].toLocal8Bit();
        if (arguments.size() == 1) {
            const int32_t index = context.GroupIndex(group);
            context.writeLines(platform::splitTextLines(context.Corvane().GetScoreList(index)));
            return int(ExitOk);
        }
        const int32_t artNo = ParseArticleNumber(arguments[1]);
        const int32_t index = context.ReadGroup(group);
        TCorvane &corvane = context.Corvane();
        // The server scores an empty text as well; a score for an article
        // that is not there would be a wrong answer given as a right one.
        if (corvane.GetArticle(index, artNo, false).isEmpty())
            throw ECliError(QStringLiteral("no article %1 in %2").arg(artNo).arg(arguments[0]));
        QByteArray explanation;
        const int32_t score = corvane.TestScore(index, artNo, explanation);
        QList<QByteArray> lines = platform::splitTextLines(explanation);
        lines << QByteArray() << "Score: " + QByteArray::number(score);
        context.writeLines(lines);
        return int(ExitOk);
    };
    return command;
}
