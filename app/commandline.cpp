/*
 * Decides before QApplication exists whether the program answers and exits, refuses to start or
 * opens its window. argumentsOf() turns argv into the list that both checks read.
 * answerInfoOptions() comes first, so help needs no display; missingDisplay() then weighs the
 * environment and the platform option. An empty optional from either means carry on.
 */
#include "app/commandline.h"

#include "zedoraversion.h"

#include <QCommandLineParser>

namespace app {

namespace {

const char HelpText[] =
    "Usage: zedora [options]\n"
    "Corvane Zedora: statistics, score rules, files and article search of the Corvane\n"
    "news and mail server, over its automation object on the D-Bus session bus.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays this help.\n"
    "  -v, --version  Displays version information.\n"
    "\n"
    "Qt's own options (-platform, -style, -reverse, ...) are accepted as well.\n"
    "zedora-cli does the pages' work from a terminal (zedora-cli --help).\n";

void print(std::FILE *out, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    // Flushed so that the text has left the stdio buffer when the caller gets its status.
    std::fflush(out);
}

} // namespace

std::optional<int> answerInfoOptions(const QStringList &arguments, std::FILE *out)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform"): read as such they
    // are merely unknown here, never a bundle of letters that holds a "v".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(
        QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("help-all")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    // Unknown options are Qt's, for QApplication to read.
    parser.parse(arguments);
    // Help is tested first, so `-h -v` prints the help alone.
    if (parser.isSet(help)) {
        print(out, QByteArray(HelpText));
        return 0;
    }
    if (parser.isSet(version)) {
        print(out, QByteArray("zedora ") + zedora::build::FileVersion + '\n');
        return 0;
    }
    return std::nullopt;
}

std::optional<QString> missingDisplay(const QStringList &arguments)
{
    // A variable that is set but empty counts as unset. A chosen platform is accepted by its
    // presence alone: `-platform offscreen` passes with no display named, while an empty DISPLAY
    // and nothing else yields the message.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
                                arguments.contains(QStringLiteral("-platform")) ||
                                arguments.contains(QStringLiteral("--platform"));
    if (platformChosen || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
    return QStringLiteral("no display: DISPLAY and WAYLAND_DISPLAY are unset; zedora-cli does the "
                          "same work from a terminal");
}

QStringList argumentsOf(int argc, char *argv[])
{
    // The program's name stays in front because QCommandLineParser skips the first element.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace app
