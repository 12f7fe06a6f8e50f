#pragma once

// What every command of zedora-cli works with: standard output for results,
// standard error for errors and progress, the connection to the server (made
// when a command first needs it) and the exit statuses.

#include "cli/progressline.h"
#include "cli/stopsignals.h"
#include "cli/terminaltext.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace cli {

// Exit statuses, as grep has them.
enum ExitStatus
{
    ExitOk = 0,
    ExitNothingFound = 1, // a search that matched nothing, a queue with a file too old
    ExitError = 2,        // bad arguments, no server, a failed call or file
};

// A failure that ends the command with one line on standard error.
class CliError : public std::runtime_error
{
public:
    explicit CliError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class Context
{
public:
    // `stopSignals`: the program's, when a walk is to end cleanly on Ctrl+C.
    Context(std::FILE *out, std::FILE *err, platform::DispatchFactory factory,
            StopSignals *stopSignals = nullptr);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // The connection; connects on first use. Raises CliError with "Cannot
    // connect to the Corvane server: " and the reason when there is none.
    TCorvane &corvane();
    // Drops the connection: the next corvane() connects anew (a server that
    // was started again is found; nothing of the old one is kept).
    void disconnect() { m_corvane.reset(); }

    // Reloads the group table and answers the index of the group named
    // exactly `name`. Raises CliError when there is none.
    int32_t groupIndex(const QByteArray &name);
    // GroupIndex, then the group's article count and number range read
    // afresh: the range that fetching a single article is checked against.
    int32_t readGroup(const QByteArray &name);

    // Bytes as they are: an article, JSON (UTF-8 whatever the terminal).
    void write(const QByteArray &bytes);
    // Each line followed by a line feed, the line end of the terminal and of
    // the tools a result is piped into. 8-bit lines from the server are
    // written as the window shows them, in the terminal's encoding.
    void writeLines(const QList<QByteArray> &lines);
    void writeLine(const QByteArray &line);
    void writeLines(const QStringList &lines);
    // A message for the user on standard error, unless --quiet.
    void note(const QString &text);
    // A warning on standard error, --quiet or not: something the user must
    // not miss (a run that could not be kept).
    void warn(const QString &text);
    // A closing status line for a person watching: only on a terminal and
    // not with --quiet, like the progress line.
    void status(const QByteArray &text);

    // Progress of work about to start, shown only on a terminal and not with --quiet.
    std::unique_ptr<ProgressLine> startProgress() const;

    TerminalText &terminal() { return m_terminal; }
    StopSignals *stopSignals() const { return m_stopSignals; }

    // Writes what is buffered for standard output; false when it could not
    // be written (the reader has gone, the disk is full).
    bool flush();

    bool quiet = false;

private:
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_errIsTerminal;
    platform::DispatchFactory m_factory;
    TerminalText m_terminal;
    StopSignals *m_stopSignals;
    std::unique_ptr<TCorvane> m_corvane;
};

// The value of option `name`, which must be one of `choices`; CliError
// naming them when it is not.
QString oneOf(const QCommandLineParser &parser, const QString &name, const QStringList &choices);

// An article number given on the command line; CliError when it is none.
int32_t parseArticleNumber(const QString &text);

// -j, --threads N: the threads of a walk over articles, each reading a stream
// of its own; `what` says what they do ("Match", "Read").
QCommandLineOption threadsOption(const QString &what);
// Its value, 1 to run::kMaxWalkThreads; unset, as many as the machine has
// cores (run::walkThreads). CliError for any other value.
int threadsOf(const QCommandLineParser &parser);

} // namespace cli
