// zedora-cli article: one article's text, as the message viewer shows it.

#include "cli/clicommands.h"

namespace cli {

Command articleCommand()
{
    // The lambdas capture nothing, so the Command can be returned by value and run later.
    Command command;
    command.name = QStringLiteral("article");
    command.summary = QStringLiteral("Print one article's text.");
    command.description =
        QStringLiteral("Prints article ARTNO of newsgroup GROUP byte for byte as the server "
                       "gives it (header, empty line, body; CR LF line ends).");
    command.arguments = QStringLiteral("GROUP ARTNO");
    // Equal limits make both arguments mandatory, which is why run may index arguments[0] and
    // arguments[1].
    command.minArguments = command.maxArguments = 2;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("GROUP"),
                                     QStringLiteral("The newsgroup, its name exactly."));
        parser.addPositionalArgument(QStringLiteral("ARTNO"),
                                     QStringLiteral("The article number."));
        parser.addOption(
            {QStringLiteral("export"), QStringLiteral("The server's export form of the article.")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const QByteArray group = arguments[0].toLocal8Bit();
        // Parsed before the first use of the connection, so a mistyped number is reported without
        // contacting the server.
        const int32_t artNo = parseArticleNumber(arguments[1]);
        // This must come before GetArticle: it supplies the index and refreshes the number range
        // the fetch is checked against.
        const int32_t groupIndex = context.readGroup(group);
        const QByteArray text =
            context.corvane().GetArticle(groupIndex, artNo, parser.isSet(QStringLiteral("export")));
        // An empty text is taken as "no such article" and becomes an error, so a script never gets
        // success with no output.
        if (text.isEmpty())
            throw CliError(QStringLiteral("no article %1 in %2").arg(artNo).arg(arguments[0]));
        // Raw write, not writeLine: the CR LF line ends and 8-bit bytes must reach the output
        // unchanged.
        context.write(text);
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
