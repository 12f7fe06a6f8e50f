#include "app/shell.h"

#include "app/ZDMain.h"
#include "app/ZDShowMessage.h"
#include "widgets/accessiblenames.h"

namespace app {

ZedoraShell::ZedoraShell(const ShellServices &services)
{
    widgets::installAccessibleRoles();
    m_aboutBox = std::make_unique<TzbAboutBox>(services.launcher, services.programPath);
    m_mainForm = std::make_unique<TMainForm>(services, *m_aboutBox);
    m_msgShowForm = std::make_unique<TMsgShowForm>(services);
    m_mainForm->setMessageViewer(m_msgShowForm.get());
}

ZedoraShell::~ZedoraShell()
{
    // In the reverse order of creation; the main window no longer uses the
    // viewer once the program ends.
    m_msgShowForm.reset();
    m_mainForm.reset();
    m_aboutBox.reset();
}

} // namespace app
