// The main window's stored properties: the page shown, the splitter shares,
// the search history, text and scope.

#include "app/ZDMain.h"

#include "platform/profile.h"
#include "ui_ZDMain.h"
#include "widgets/percentsplitter.h"

#include <QApplication>

namespace {

// A hand-edited history count beyond this reads no further entries.
constexpr int MaxHistoryEntries = 4096;

// Without leading and trailing blanks and control characters.
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// A whole number, or 0 for any other text.
int wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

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

QString historySection(const widgets::FormStorage &storage)
{
    return storage.IniSection + QStringLiteral(".cbSearch_Items");
}

} // namespace

void TMainForm::StorageSaveProperties(platform::IniProfile &Profile)
{
    const QString section = Storage.IniSection;
    const QWidget *page = ui->Pages->currentWidget();
    Profile.writeString(section, QStringLiteral("Pages_ActivePage"),
                        page ? page->objectName() : QStringLiteral("(null)"));
    for (const widgets::PercentSplitter *splitter : storedSplitters(*ui))
        Profile.writeInt(section, splitter->objectName() + QStringLiteral("_Percent"),
                         splitter->Percent());

    const QString history = historySection(Storage);
    Profile.eraseSection(history);
    if (const int count = ui->cbSearch->count(); count > 0) {
        Profile.writeInt(history, QStringLiteral("Count"), count);
        for (int i = 0; i < count; ++i)
            Profile.writeString(history, QStringLiteral("Item%1").arg(i),
                                ui->cbSearch->itemText(i));
    }

    Profile.writeString(section, QStringLiteral("cbSearch_Text"),
                        trimControls(ui->cbSearch->currentText()));
    Profile.writeInt(section, QStringLiteral("cbSearchWhat_Tag"),
                     ui->cbSearchWhat->property("Tag").toInt());
    StatsChartSave(Profile);
}

void TMainForm::StorageRestoreProperties(const platform::IniProfile &Profile)
{
    const QString section = Storage.IniSection;
    auto stored = [&](const QString &key) {
        return trimControls(Profile.readString(section, key));
    };

    if (Profile.hasKey(section, QStringLiteral("Pages_ActivePage")))
        RestoreActivePage(stored(QStringLiteral("Pages_ActivePage")));

    for (widgets::PercentSplitter *splitter : storedSplitters(*ui)) {
        const QString key = splitter->objectName() + QStringLiteral("_Percent");
        if (Profile.hasKey(section, key))
            splitter->ApplyPercent(wholeNumber(stored(key)));
    }

    const QString history = historySection(Storage);
    const int count =
        std::min(wholeNumber(trimControls(Profile.readString(history, QStringLiteral("Count")))),
                 MaxHistoryEntries);
    if (count > 0) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << Profile.readString(history, QStringLiteral("Item%1").arg(i));
        // Replacing the items of an editable combo box would change its text.
        const QString text = ui->cbSearch->currentText();
        ui->cbSearch->clear();
        ui->cbSearch->addItems(items);
        ui->cbSearch->setEditText(text);
    }

    if (Profile.hasKey(section, QStringLiteral("cbSearch_Text")))
        ui->cbSearch->setEditText(stored(QStringLiteral("cbSearch_Text")));
    if (Profile.hasKey(section, QStringLiteral("cbSearchWhat_Tag")))
        ui->cbSearchWhat->setProperty("Tag",
                                      wholeNumber(stored(QStringLiteral("cbSearchWhat_Tag"))));
    StatsChartRestore(Profile);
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
    const int tag = ui->cbSearchWhat->property("Tag").toInt();
    ui->cbSearchWhat->setCurrentIndex(tag >= 0 && tag < ui->cbSearchWhat->count() ? tag : -1);
}

void TMainForm::StorageSavePlacement()
{
    ui->cbSearchWhat->setProperty("Tag", ui->cbSearchWhat->currentIndex());
}
