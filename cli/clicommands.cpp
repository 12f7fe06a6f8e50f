/*
 * Turns a command line into the run of one command and an exit status. runCli parses the global
 * options up to the first positional argument, looks that name up in allCommands and hands the
 * rest to runCommand, which parses it with a new parser that the command has declared its options
 * on. Both parsers are given the same help and quiet options, so these work on either side of the
 * command's name. What runCommand catches while the command runs becomes one error line and
 * ExitError.
 */
#include "cli/clicommands.h"

#include "cli/helpwrap.h"
#include "platform/textfile.h"
#include "regex/perlre.h"

#include <QCoreApplication>

namespace cli {

namespace {

const QString ProgramName = QStringLiteral("zedora-cli");

// -h and --help; --help-all is the same for a command (it has no more to show)
// and is kept out of its list.
struct HelpOptions
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Displays this help.")};
    QCommandLineOption helpAll{QStringLiteral("help-all"),
                               QStringLiteral("Displays this help and the help of every "
                                              "command.")};

    // These are ordinary options, not those of addHelpOption, so the callers decide when help is
    // printed, with what text and to which stream.
    explicit HelpOptions(QCommandLineParser &parser, bool listHelpAll)
    {
        // The flag has to be set before addOption, because the parser keeps its own copy of the
        // option.
        if (!listHelpAll)
            helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(help);
        parser.addOption(helpAll);
    }
    // Has an answer only once the parser has parsed.
    bool asked(const QCommandLineParser &parser) const
    {
        return parser.isSet(help) || parser.isSet(helpAll);
    }
};

QCommandLineOption quietOption()
{
    return QCommandLineOption({QStringLiteral("q"), QStringLiteral("quiet")},
                              QStringLiteral("No progress and no messages on standard error "
                                             "(errors still are reported)."));
}

void print(Context &context, std::FILE *stream, const QString &text)
{
    const QByteArray bytes = context.terminal().encode(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Help, fitted to the width of where it goes.
void printHelp(Context &context, std::FILE *stream, const QString &text)
{
    print(context, stream, wrapHelp(text, helpColumns(stream)));
}

// The parser's error, an unknown option named as it was typed: with its
// dashes, which QCommandLineParser's text leaves out.
QString parseErrorText(const QCommandLineParser &parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    // Names of one letter get one dash, longer ones two: the unknown names "x" and "colour" give
    // "Unknown options '-x', '--colour'".
    QStringList typed;
    for (const QString &name : unknown)
        typed << QStringLiteral("'%1%2'").arg(
            name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    return QStringLiteral("Unknown option%1 %2")
        .arg(typed.size() == 1 ? QString() : QStringLiteral("s"), typed.join(QStringLiteral(", ")));
}

// One line: the program's name, the command's name if any, the message.
void printError(Context &context, std::FILE *err, const QString &command, const QString &message)
{
    QString line = ProgramName + QStringLiteral(": ");
    if (!command.isEmpty())
        line += command + QStringLiteral(": ");
    line += message;
    // A message of several lines would otherwise break the rule of one line per error.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    print(context, err, line + QLatin1Char('\n'));
}

QString commandList()
{
    QString list = QStringLiteral("\nCommands:\n");
    // The width of -8 pads the name on the right, so a name of five letters gets three blanks and
    // the summaries line up. A longer name is not cut.
    for (const Command &command : allCommands())
        list += QStringLiteral("  %1  %2\n").arg(command.name, -8).arg(command.summary);
    // arg() applies to this literal alone, before it is appended, so a percent sign in a summary
    // is left as it is.
    list += QStringLiteral(
                "\nRun \"%1 COMMAND --help\" for the options of a command.\n"
                "Exit status: 0 success, 1 a search matched nothing (queues: a file older than\n"
                "--older-than), 2 an error.\n")
                .arg(ProgramName);
    return list;
}

// QCommandLineParser's usage line names the program as it was called (a path,
// perhaps) and no command; the help shows the program's name and the command.
QString helpText(const QCommandLineParser &parser, const QString &commandName)
{
    QString help = parser.helpText();
    // Everything before " [options]" is replaced: "Usage: /opt/bin/zedora-cli [options]" becomes
    // "Usage: zedora-cli COMMAND [options]" with the command's name. A text of another form is
    // left unchanged.
    const qsizetype options = help.indexOf(QStringLiteral(" [options]"));
    if (help.startsWith(QStringLiteral("Usage: ")) && options > 0) {
        QString usage = QStringLiteral("Usage: ") + ProgramName;
        if (!commandName.isEmpty())
            usage += QLatin1Char(' ') + commandName;
        help.replace(0, options, usage);
    }
    return help;
}

// The parser of a command's options, declared.
void declareCommand(const Command &command, QCommandLineParser &parser)
{
    parser.setApplicationDescription(command.description);
    parser.addOption(quietOption());
    // A command without options may leave `declare` empty; calling an empty std::function would
    // throw.
    if (command.declare)
        command.declare(parser);
}

// Needs no parsing, since the help text comes from the declared options alone. It declares them
// just as runCommand does, so --help-all and the command's own --help agree.
QString commandHelp(const Command &command)
{
    QCommandLineParser parser;
    // Needed for its constructor, which adds the two options to the parser.
    const HelpOptions help(parser, false);
    declareCommand(command, parser);
    return helpText(parser, command.name);
}

int runCommand(const Command &command, const QStringList &arguments, bool helpAsked,
               Context &context, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    const HelpOptions help(parser, false);
    declareCommand(command, parser);
    // A second, equal option rather than the one declareCommand added; isSet looks options up by
    // name, so it finds the same one.
    const QCommandLineOption quiet = quietOption();
    // parse() takes the first entry for the program's name and skips it, so one is put before the
    // arguments.
    if (!parser.parse(QStringList{ProgramName} + arguments)) {
        printError(context, err, command.name,
                   parseErrorText(parser) +
                       QStringLiteral(" (see \"%1 %2 --help\")").arg(ProgramName, command.name));
        return ExitError;
    }
    // Comes before the count of arguments, so that --help works without the ones a command
    // requires, but after parsing, so an unknown option is an error even beside --help.
    if (helpAsked || help.asked(parser)) {
        printHelp(context, out, helpText(parser, command.name));
        return ExitOk;
    }
    // Quiet holds when given before or after the command's name.
    context.quiet = context.quiet || parser.isSet(quiet);
    const QStringList positional = parser.positionalArguments();
    // Both bounds are included. A command that takes "GROUP ARTNO", with both bounds at 2, answers
    // a single argument with "expected GROUP ARTNO".
    if (positional.size() < command.minArguments || positional.size() > command.maxArguments) {
        printError(context, err, command.name,
                   QStringLiteral("expected %1 (see \"%2 %3 --help\")")
                       .arg(command.arguments.isEmpty() ? QStringLiteral("no arguments")
                                                        : command.arguments,
                            ProgramName, command.name));
        return ExitError;
    }
    // The handler for std::exception has to stay last: placed earlier, it would take the errors
    // derived from it before their own handlers, and a server error would lose its prefix.
    try {
        return command.run(context, parser, positional);
    } catch (const CliError &error) {
        printError(context, err, command.name, QString::fromStdString(error.what()));
    } catch (const platform::AutomationError &error) {
        printError(context, err, command.name, QStringLiteral("server error: ") + error.message());
    } catch (const platform::FileError &error) {
        printError(context, err, command.name, QString::fromUtf8(error.what()));
    } catch (const EPerlRe &error) {
        printError(context, err, command.name, QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        printError(context, err, command.name, QString::fromUtf8(error.what()));
    }
    // Reached only through one of the handlers above.
    return ExitError;
}

} // namespace

std::vector<Command> allCommands()
{
    return {statsCommand(),  historyCommand(), searchCommand(),  scoresCommand(),  filesCommand(),
            queuesCommand(), reportCommand(),  articleCommand(), exporterCommand()};
}

int runCli(const QStringList &arguments, Context &context, std::FILE *out, std::FILE *err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The work of Zedora's pages from a terminal: statistics, search, scores, "
                       "the server's files and articles of the Corvane server."));
    const HelpOptions help(parser, true);
    // -v as corvane-spoold and zedora have it; -V, the letter of earlier
    // versions, still works.
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    QCommandLineOption oldVersion(QStringLiteral("V"));
    oldVersion.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(oldVersion);
    const QCommandLineOption quiet = quietOption();
    parser.addOption(quiet);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("The command to run (see below)."),
                                 QStringLiteral("COMMAND [OPTIONS] [ARGUMENTS]"));
    // Everything from the command's name on is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // The parser expects a program name, so an empty list is given one and then ends as "no
    // command given".
    if (!parser.parse(arguments.isEmpty() ? QStringList{ProgramName} : arguments)) {
        printError(context, err, {}, parseErrorText(parser));
        return ExitError;
    }
    // Version is looked at before help and before the command, so it wins when given together with
    // them.
    if (parser.isSet(version) || parser.isSet(oldVersion)) {
        print(context, out,
              ProgramName + QStringLiteral(" ") + QStringLiteral(ZEDORA_CLI_VERSION) +
                  QLatin1Char('\n'));
        return ExitOk;
    }
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty()) {
        // --help-all is tested first, so it gives the longer text even when --help is given too.
        if (parser.isSet(help.helpAll)) {
            QString text = helpText(parser, {}) + commandList();
            for (const Command &command : allCommands())
                text += QLatin1Char('\n') + commandHelp(command);
            printHelp(context, out, text);
            return ExitOk;
        }
        if (parser.isSet(help.help)) {
            printHelp(context, out, helpText(parser, {}) + commandList());
            return ExitOk;
        }
        printError(context, err, {},
                   QStringLiteral("no command given (see \"%1 --help\")").arg(ProgramName));
        return ExitError;
    }
    // Starts the setting afresh from the global options; runCommand can then only turn it on, not
    // off.
    context.quiet = parser.isSet(quiet);
    for (const Command &command : allCommands()) {
        // The name has to match exactly, case included; abbreviations fall through to the error
        // below. Help asked for before the name is passed along, so "--help COMMAND" shows the
        // same text as "COMMAND --help".
        if (command.name == rest.first())
            return runCommand(command, rest.mid(1), help.asked(parser), context, out, err);
    }
    printError(context, err, {},
               QStringLiteral("unknown command \"%1\" (see \"%2 --help\")")
                   .arg(rest.first(), ProgramName));
    return ExitError;
}

} // namespace cli
