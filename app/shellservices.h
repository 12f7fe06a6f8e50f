#pragma once

// What the program's windows are given from outside: the way to the server,
// the dialogs, the launcher of links, the program file, the settings file, the
// folder of the statistics history and the screen that window placements are
// stored for. The program hands in the
// real ones; tests hand in their own.

#include "platform/automation.h"
#include "widgets/formstorage.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace widgets {
class Dialogs;
}

namespace app {

struct ShellServices
{
    platform::DispatchFactory factory;
    widgets::Dialogs *dialogs = nullptr;
    std::function<bool(const QUrl &)> launcher;
    QString programPath;
    QString settingsFile;
    QString historyFolder;
    std::function<widgets::ScreenFacts()> screen = &widgets::ScreenFacts::primary;
};

} // namespace app
