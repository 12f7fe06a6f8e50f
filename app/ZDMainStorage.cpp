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

QObject *findComponent(QObject *root, const QString &name)
{
    const QList<QObject *> all = root->findChildren<QObject *>();
    for (QObject *object : all) {
        if (object->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return object;
    }
    return nullptr;
}

QList<widgets::PercentSplitter *> storedSplitters(Ui::TMainForm &ui)
{
    return {ui.SSplitter1,    ui.SSplitter2,    ui.SSplitter3,
            ui.ViewSplitter1, ui.ViewSplitter2, ui.SearchSplitter1};
}

} // namespace

void TMainForm::StorageSaveProperties(platform::IniProfile &Profile)
{
    const QString section = Storage.iniSection;
    const QWidget *page = ui->Pages->currentWidget();
    Profile.writeString(section, QStringLiteral("Pages_ActivePage"),
                        page ? page->objectName() : QStringLiteral("(null)"));
    for (const widgets::PercentSplitter *splitter : storedSplitters(*ui))
        Profile.writeInt(section, splitter->objectName() + QStringLiteral("_Percent"),
                         splitter->percent());

    m_searchPage->saveSettings(Profile, section);
    m_statsPage->saveSettings(Profile, section);
}

void TMainForm::StorageRestoreProperties(const platform::IniProfile &Profile)
{
    const QString section = Storage.iniSection;
    auto stored = [&](const QString &key) {
        return trimControls(Profile.readString(section, key));
    };

    if (Profile.hasKey(section, QStringLiteral("Pages_ActivePage")))
        RestoreActivePage(stored(QStringLiteral("Pages_ActivePage")));

    for (widgets::PercentSplitter *splitter : storedSplitters(*ui)) {
        const QString key = splitter->objectName() + QStringLiteral("_Percent");
        if (Profile.hasKey(section, key))
            splitter->applyPercent(wholeNumber(stored(key)));
    }

    m_searchPage->restoreSettings(Profile, section);
    m_statsPage->restoreSettings(Profile, section);
}

void TMainForm::RestoreActivePage(const QString &Name)
{
    if (Name.isEmpty())
        return;
    if (Name == QLatin1String("(null)")) {
        SelectPage(nullptr);
        return;
    }
    QObject *component = nullptr;
    if (const qsizetype dot = Name.indexOf(QLatin1Char('.')); dot >= 0) {
        // "<window>.<component>": a component of another open window.
        const QString windowName = Name.left(dot);
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto window = std::find_if(windows.cbegin(), windows.cend(), [&](const QWidget *w) {
            return w->objectName().compare(windowName, Qt::CaseInsensitive) == 0;
        });
        if (window == windows.cend())
            return;
        component = findComponent(*window, Name.mid(dot + 1));
        if (!component)
            return;
    } else {
        component = findComponent(this, Name);
        if (!component) {
            SelectPage(nullptr);
            return;
        }
    }
    auto *page = qobject_cast<QWidget *>(component);
    if (page && ui->Pages->indexOf(page) >= 0)
        SelectPage(page);
}

void TMainForm::StorageRestorePlacement()
{
    m_searchPage->restoreScope();
}

void TMainForm::StorageSavePlacement()
{
    m_searchPage->keepScope();
}
