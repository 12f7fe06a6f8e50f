// zedora-cli: the work of Zedora's pages from a terminal and from cron.

#include "cli/clicommands.h"
#include "platform/dbusdispatch.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before any thread starts: they all inherit its signal mask.
    cli::StopSignals stopSignals;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zedora-cli"));
    int status = cli::ExitError;
    {
        cli::Context context(stdout, stderr, platform::defaultAutomationFactory(), &stopSignals);
        status = cli::RunCli(QCoreApplication::arguments(), context, stdout, stderr);
    }
    // A result that did not reach its reader (a full disk, a closed pipe) is
    // no success; a reader that has gone ends the program as it always did.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    cli::StopSignals::endIfOutputClosed();
    if (!written) {
        std::fputs("zedora-cli: cannot write the output\n", stderr);
        return cli::ExitError;
    }
    return status;
}
