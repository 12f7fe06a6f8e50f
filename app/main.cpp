// zedora: the desktop companion of the Corvane news and mail server.

#include "app/ZDMain.h"
#include "app/appinfo.h"
#include "app/commandline.h"
#include "app/shell.h"
#include "connection/corvaneobject.h"
#include "platform/dbusdispatch.h"
#include "stats/statshistory.h"
#include "widgets/dialogs.h"
#include "widgets/idlemonitor.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before QApplication: it needs a display, help and version do not.
    if (const std::optional<int> status =
            app::answerInfoOptions(app::argumentsOf(argc, argv), stdout))
        return *status;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zedora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zedora.png")));

    widgets::QtDialogs dialogs;
    app::ShellServices services;
    services.factory = connection::corvaneFactory();
    services.dialogs = &dialogs;
    services.launcher = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.programPath = QCoreApplication::applicationFilePath();
    services.settingsFile = app::settingsFilePath();
    services.historyFolder = stats::defaultHistoryFolder();

    app::ZedoraShell shell(services);
    shell.mainForm().show();
    shell.mainForm().AppEvents->start(1);
    return application.exec();
}
