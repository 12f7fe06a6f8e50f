// The main window's stored properties: the page shown and the splitter
// shares; the pages add their own (the search history, text and scope, the
// chart's visibility).

#include "app/ZDMain.h"

#include "app/searchpage.h"
#include "app/statspage.h"
#include "app/storedvalues.h"
#include "platform/profile.h"
#include "ui_ZDMain.h"
#include "widgets/percentsplitter.h"

#include <QApplication>

namespace {

// Searches the whole tree below root, not root itself, and ignores case. With duplicate names the
// first one found wins; the result is null when none matches.
QObject *findComponent(QObject *root, const QString &name)
{
    const QList<QObject *> all = root->findChildren<QObject *>();
    for (QObject *object : all) {
        if (object->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return object;
    }
    return nullptr;
}

// Saving and restoring both walk this list, so a splitter added here is stored and read back under
// the same key.
QList<widgets::PercentSplitter *> storedSplitters(Ui::TMainForm &ui)
{
    return {ui.SSplitter1,    ui.SSplitter2,    ui.SSplitter3,
            ui.ViewSplitter1, ui.ViewSplitter2, ui.SearchSplitter1};
}

// The save dialogs' folder, in a section of our own beside the window's.
QString saveDialogSection(const QString &windowSection)
{
    return windowSection + QStringLiteral(".SaveDialog");
}

} // namespace

void TMainForm::StorageSaveProperties(platform::IniProfile &profile)
{
    const QString section = Storage.iniSection;
    const QWidget *page = m_ui->Pages->currentWidget();
    // The "(null)" marker records that no page was current, which restoring can tell apart from a
    // key that was never written.
    profile.writeString(section, QStringLiteral("Pages_ActivePage"),
                        page ? page->objectName() : QStringLiteral("(null)"));
    // Each key is built from the object name, such as SSplitter1_Percent, so renaming a splitter
    // in the form orphans its stored share.
    for (const widgets::PercentSplitter *splitter : storedSplitters(*m_ui))
        profile.writeInt(section, splitter->objectName() + QStringLiteral("_Percent"),
                         splitter->percent());

    m_searchPage->saveSettings(profile, section);
    m_statsPage->saveSettings(profile, section);
    if (!m_saveFolder.isEmpty())
        profile.writeString(saveDialogSection(section), QStringLiteral("Folder"), m_saveFolder);
}

// Each value read here is applied only if its key exists; otherwise the window keeps what it
// already has.
void TMainForm::StorageRestoreProperties(const platform::IniProfile &profile)
{
    const QString section = Storage.iniSection;
    auto stored = [&](const QString &key) {
        return app::trimControls(profile.readString(section, key));
    };

    if (profile.hasKey(section, QStringLiteral("Pages_ActivePage")))
        restoreActivePage(stored(QStringLiteral("Pages_ActivePage")));
    if (profile.hasKey(saveDialogSection(section), QStringLiteral("Folder")))
        m_saveFolder = app::trimControls(
            profile.readString(saveDialogSection(section), QStringLiteral("Folder")));

    for (widgets::PercentSplitter *splitter : storedSplitters(*m_ui)) {
        const QString key = splitter->objectName() + QStringLiteral("_Percent");
        if (profile.hasKey(section, key))
            splitter->applyPercent(app::wholeNumber(stored(key)));
    }

    m_searchPage->restoreSettings(profile, section);
    m_statsPage->restoreSettings(profile, section);
}

// An empty name changes nothing, "(null)" deselects the page, and any other name must lead to a
// widget that is a page of this window.
void TMainForm::restoreActivePage(const QString &name)
{
    if (name.isEmpty())
        return;
    if (name == QLatin1String("(null)")) {
        selectPage(nullptr);
        return;
    }
    QObject *component = nullptr;
    // The first dot splits the name: "Main.tsStats" gives window "Main" and component "tsStats".
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0) {
        // "<window>.<component>": a component of another open window.
        const QString windowName = name.left(dot);
        // This list includes hidden windows and this window itself.
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto window = std::find_if(windows.cbegin(), windows.cend(), [&](const QWidget *w) {
            return w->objectName().compare(windowName, Qt::CaseInsensitive) == 0;
        });
        // An unknown window or component in a dotted name leaves the current page alone, whereas
        // an unknown plain name below deselects it.
        if (window == windows.cend())
            return;
        component = findComponent(*window, name.mid(dot + 1));
        if (!component)
            return;
    } else {
        component = findComponent(this, name);
        if (!component) {
            selectPage(nullptr);
            return;
        }
    }
    auto *page = qobject_cast<QWidget *>(component);
    // indexOf gives -1 for a widget that is not a page of Pages, so a component found in another
    // window selects nothing.
    if (page && m_ui->Pages->indexOf(page) >= 0)
        selectPage(page);
}

// Only the search scope takes part in the placement step; the page and splitter shares travel with
// the properties.
void TMainForm::StorageRestorePlacement()
{
    m_searchPage->restoreScope();
}

void TMainForm::StorageSavePlacement()
{
    m_searchPage->keepScope();
}
