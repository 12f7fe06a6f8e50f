// zedora-cli: the work of Zedora's pages from a terminal and from cron.

#include "cli/clicommands.h"
#include "cli/terminaltext.h"
#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before any thread starts: they all inherit its signal mask.
    cli::StopSignals stopSignals;
    // Qt keeps the types it registers at run time (QDBusMessage, QDBusError)
    // in a registry made at the first registration. Made here, before the
    // first bus connection starts Qt's D-Bus thread, it is destroyed after
    // that thread at exit; made by the thread, it went first, and a reply the
    // thread still handled then (a slow answer to one of Qt's own calls at
    // connecting) printed "Trying to construct an instance of an invalid
    // type" after the command's own message on standard error.
    qRegisterMetaType<QDBusMessage>();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zedora-cli"));
    int status = cli::ExitError;
    {
        cli::Context context(stdout, stderr, connection::corvaneFactory(), &stopSignals);
        // The arguments in the locale's encoding, not Qt's UTF-8 of them.
        const cli::TerminalText terminal;
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << terminal.decode(QByteArray(argv[i]));
        status = cli::runCli(arguments, context, stdout, stderr);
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
