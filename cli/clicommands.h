#pragma once

// The commands of zedora-cli and the front end that picks one: global options
// (--help, --version, --quiet), then a command name, then the command's own
// options and arguments, each command with a --help of its own.

#include "cli/clicontext.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace cli {

struct Command
{
    QString name;
    QString summary;     // one line in the list of commands
    QString description; // the text of the command's --help
    QString arguments;   // the usage of its arguments, e.g. "GROUP ARTNO"
    int minArguments = 0;
    int maxArguments = 0;
    // Declares the command's options and positional arguments.
    std::function<void(QCommandLineParser &)> declare;
    // Runs it; answers the exit status. Raises CliError (and the
    // connection's, the matcher's and the file errors) for a failure.
    std::function<int(Context &, const QCommandLineParser &, const QStringList &)> run;
};

Command articleCommand();
Command exporterCommand();
Command filesCommand();
Command historyCommand();
Command queuesCommand();
Command reportCommand();
Command scoresCommand();
Command searchCommand();
Command statsCommand();

// Every command, in the order of the help text.
std::vector<Command> allCommands();

// The exporter's answer to one scrape of /metrics, from a connection made for
// it: zedora_up and, when the server answered, its figures. The scrape keeps
// a snapshot of the queues; what keeping it has to tell goes to standard error
// unless it is `toldHistoryNote`, what the previous scrape told (updated).
QByteArray scrapeMetrics(Context &context, bool detailed, QString &toldHistoryNote);

// Runs the command line `arguments` (the program name first) and answers the
// exit status; help goes to `out`, errors to `err`.
int runCli(const QStringList &arguments, Context &context, std::FILE *out, std::FILE *err);

} // namespace cli
