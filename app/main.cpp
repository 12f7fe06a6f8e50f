// zedora: the desktop companion of the Corvane news and mail server.

#include "IdleMonitor.h"
#include "Shell.h"
#include "ZDMain.h"
#include "dbusdispatch.h"
#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zedora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/zedora.png")));

    platform::QtDialogs dialogs;
    TShellServices services;
    services.Factory = platform::defaultAutomationFactory();
    services.Dialogs = &dialogs;
    services.Launcher = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    services.ProgramPath = QCoreApplication::applicationFilePath();
    services.SettingsFile = SettingsFilePath();

    TZedoraShell shell(services);
    shell.MainForm().show();
    shell.MainForm().AppEvents->Start(1);
    return app.exec();
}
