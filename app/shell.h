#pragma once

// The program's windows and the order in which they come and go: the about box
// first (the main window reads its version and hooks its picture), then the
// main window, then the message viewer.

#include "app/shellservices.h"
#include "app/zbAbout.h"

#include <QString>

#include <memory>

class TMainForm;
class TMsgShowForm;

namespace app {

class ZedoraShell
{
public:
    explicit ZedoraShell(const ShellServices &services);
    ~ZedoraShell();

    TzbAboutBox &aboutBox() const { return *m_aboutBox; }
    TMainForm &mainForm() const { return *m_mainForm; }
    TMsgShowForm &msgShowForm() const { return *m_msgShowForm; }

private:
    std::unique_ptr<TzbAboutBox> m_aboutBox;
    std::unique_ptr<TMainForm> m_mainForm;
    std::unique_ptr<TMsgShowForm> m_msgShowForm;
};

} // namespace app
