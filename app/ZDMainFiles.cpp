// The View files page of the main window: the server's queues, mailboxes, logs
// and folders, a chosen file as text, saving it elsewhere and deleting it.

#include "app/ZDMain.h"

#include "fileview/fileview.h"
#include "platform/textfile.h"
#include "ui_ZDMain.h"
#include "widgets/filelistbox.h"
#include "widgets/findbar.h"
#include "widgets/textlistbox.h"

#include <QEvent>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>

namespace {

// Runs a handler when the user picks an item of a list box, with the mouse
// or the keyboard, and also when the user clicks the item already picked (to
// read it again). Selecting from code runs nothing.
class ListClick : public QObject
{
public:
    ListClick(QListWidget *list, std::function<void()> handler)
        : QObject(list), m_list(list), m_handler(std::move(handler))
    {
        list->viewport()->installEventFilter(this);
        connect(list, &QListWidget::itemSelectionChanged, this, [this] {
            if (!m_list->selectedItems().isEmpty())
                m_handler();
        });
        connect(list, &QListWidget::itemPressed, this, [this](QListWidgetItem *item) {
            if (item == m_pressedOnSelected)
                m_handler();
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Seen before the list handles the press: was the item under the
        // mouse already the selected one?
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            QListWidgetItem *item = m_list->itemAt(press->position().toPoint());
            m_pressedOnSelected = item && item->isSelected() ? item : nullptr;
        }
        return false;
    }

private:
    QListWidget *m_list;
    std::function<void()> m_handler;
    QListWidgetItem *m_pressedOnSelected = nullptr;
};

} // namespace

void TMainForm::InitFilesPage()
{
    m_fileList = new widgets::FileListBox(ui->lbViewFiles);
    ui->bIOSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->bIODelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_fileFind = new widgets::FindBar(ui->lbFileView, ui->tsFileView, ui->gbFileContents);
    ui->gbFileContentsLayout->addWidget(m_fileFind);

    new ListClick(ui->lbViewDir, [this] { Guarded([this] { lbViewDirClick(); }); });
    new ListClick(ui->lbViewFiles, [this] { Guarded([this] { lbViewFilesClick(); }); });
    OnClick(ui->bIOSave, &TMainForm::bIOSaveClick);
    OnClick(ui->bIODelete, &TMainForm::bIODeleteClick);
}

QString TMainForm::ViewServerPath() const
{
    return m_corvane ? QFile::decodeName(m_corvane->ServerPath) : QString();
}

void TMainForm::ViewFilesPageEnter()
{
    {
        const QSignalBlocker quiet(ui->lbViewDir);
        ui->lbViewDir->clear();
        // Without a server there is no base directory to show.
        if (!m_corvane)
            return;
        ui->lbViewDir->addItems(fileview::ServerEntries(ViewServerPath()));
        ui->lbViewDir->setCurrentRow(0);
    }
    // Also run while the window is created, where no handler catches: a
    // missing folder is reported and the entries stay.
    Guarded([this] { lbViewDirClick(); });
}

void TMainForm::lbViewDirClick()
{
    const QListWidgetItem *entry = ui->lbViewDir->currentItem();
    if (!entry || !m_corvane)
        return;
    {
        // A new list selects nothing: no file is to be read meanwhile.
        const QSignalBlocker quiet(ui->lbViewFiles);
        m_fileList->setDirectory(fileview::EntryDirectory(ViewServerPath(), entry->text()));
    }
    ui->DetailStatus->setText(QStringLiteral("%1 file(s)").arg(m_fileList->count()));
    ui->lbFileView->clear();
}

void TMainForm::lbViewFilesClick()
{
    const QString path = m_fileList->fileName();
    if (path.isEmpty())
        return;
    fileview::ViewFileText file = fileview::ReadViewFile(path);
    ui->lbFileView->setLines(platform::splitTextLines(std::exchange(file.text, {})));
    if (file.truncated)
        ui->DetailStatus->setText(
            QStringLiteral("Only the first %1 MB of %2 bytes are shown; the rest is not")
                .arg(fileview::MaxViewBytes >> 20)
                .arg(file.fileSize));
}

void TMainForm::bIOSaveClick()
{
    const QString path = m_dialogs.getSaveFileName(this, SaveDialog);
    if (path.isEmpty())
        return;
    platform::saveTextLines(path, ui->lbFileView->lines());
}

void TMainForm::bIODeleteClick()
{
    if (!m_dialogs.askYesNo(this, QStringLiteral("Confirmation"),
                            QStringLiteral("Really delete this file?"),
                            widgets::Dialogs::Icon::None, false))
        return;
    // A failed deletion is not reported: the list read again shows the file
    // still there.
    fileview::DeleteViewFile(m_fileList->directory(), m_fileList->fileName());
    const QSignalBlocker quiet(ui->lbViewFiles);
    m_fileList->update();
}
