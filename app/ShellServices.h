#pragma once

// What the program's windows are given from outside: the way to the server,
// the dialogs, the launcher of links, the program file, the settings file and
// the screen that window placements are stored for. The program hands in the
// real ones; tests hand in their own.

#include "FormStorage.h"
#include "automation.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace platform {
class Dialogs;
}

struct TShellServices
{
    platform::DispatchFactory Factory;
    platform::Dialogs *Dialogs = nullptr;
    std::function<bool(const QUrl &)> Launcher;
    QString ProgramPath;
    QString SettingsFile;
    std::function<TScreenFacts()> Screen = &TScreenFacts::Primary;
};
