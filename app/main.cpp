// zedora: the desktop companion of the Corvane news and mail server.

#include "app/ZDMain.h"
#include "app/appinfo.h"
#include "app/commandline.h"
#include "app/endsignals.h"
#include "app/scalableicons.h"
#include "app/shell.h"
#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "stats/statshistory.h"
#include "widgets/dialogs.h"
#include "widgets/idlemonitor.h"

#include <QApplication>
#include <QDesktopServices>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before any thread starts.
    app::EndSignals endSignals;
    // Before QApplication: it needs a display, help and version do not.
    const QStringList arguments = app::argumentsOf(argc, argv);
    if (const std::optional<int> status = app::answerInfoOptions(arguments, stdout))
        return *status;
    // Qt would abort with a long message of its own.
    if (const std::optional<QString> missing = app::missingDisplay(arguments)) {
        std::fprintf(stderr, "zedora: %s\n", qPrintable(*missing));
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zedora"));
    app::useScalableIcons();

    widgets::QtDialogs dialogs;
    app::ShellServices services;
    services.factory = connection::corvaneFactory();
    services.dialogs = &dialogs;
    services.launcher = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.programPath = QCoreApplication::applicationFilePath();
    services.settingsFile = app::settingsFilePath();
    services.historyFolder = stats::defaultHistoryFolder();

    // As at a close: an open dialog ends first, the main window saves its
    // settings as it closes, and the program ends with the last window.
    bool ending = false;
    endSignals.watch([&ending] {
        ending = true;
        QApplication::closeAllWindows();
    });

    app::ZedoraShell shell(services);
    shell.mainForm().show();
    if (ending) {
        // The signal came while the window was made (a dialog of its start
        // was open): the close saves the settings.
        shell.mainForm().close();
        return 0;
    }
    shell.mainForm().AppEvents->start(1);
    return application.exec();
}
