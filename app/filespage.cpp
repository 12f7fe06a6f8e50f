#include "app/filespage.h"

#include "app/pagehost.h"
#include "connection/zbCorvane.h"
#include "fileview/fileview.h"
#include "platform/textfile.h"
#include "queues/queueages.h"
#include "queues/queuehistory.h"
#include "text/durationtext.h"
#include "widgets/dialogs.h"
#include "widgets/filelistbox.h"
#include "widgets/findbar.h"
#include "widgets/listclick.h"
#include "widgets/textlistbox.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace app {

namespace {

// How long after a change on disk the page reads again: a writer's burst of
// changes is read once.
constexpr int RefreshDelayMs = 200;

} // namespace

FilesPage::FilesPage(const Controls &controls, PageHost &host, QString historyFolder)
    : m_ui(controls), m_host(host), m_historyFolder(std::move(historyFolder))
{
    QWidget &window = host.window();
    m_fileList = new widgets::FileListBox(m_ui.lbViewFiles);
    m_queueAges = new QLabel(m_ui.gbViewFiles);
    m_queueAges->setObjectName(QStringLiteral("lQueueAges"));
    m_queueAges->hide();
    m_ui.gbViewFilesLayout->insertWidget(0, m_queueAges);
    // Logs and configuration files are laid out in columns.
    m_ui.lbFileView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_ui.bIOSave->setIcon(window.style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_ui.bIODelete->setIcon(window.style()->standardIcon(QStyle::SP_TrashIcon));
    m_ui.bIODelete->setEnabled(false);
    // Delete follows the choice in the file list, made by a click or a key;
    // where the page fills the list with its signals blocked, it updates
    // Delete itself.
    QObject::connect(m_ui.lbViewFiles, &QListWidget::itemSelectionChanged, &window,
                     [this] { updateDeleteButton(); });
    m_findBar = new widgets::FindBar(m_ui.lbFileView, m_ui.tsFileView, m_ui.gbFileContents);
    m_ui.gbFileContentsLayout->addWidget(m_findBar);

    // The folder and the file shown follow the disk: a file that comes or
    // goes, a log that grows, within a moment (changes in a burst are read
    // once); F5 reads both again at once.
    m_watcher = new QFileSystemWatcher(&window);
    m_refreshSoon = new QTimer(&window);
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(RefreshDelayMs);
    QObject::connect(m_refreshSoon, &QTimer::timeout, &window,
                     [this] { m_host.guarded([this] { refresh(); }); });
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshSoon,
                     qOverload<>(&QTimer::start));
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, m_refreshSoon,
                     qOverload<>(&QTimer::start));
    auto *readAgain = new QShortcut(QKeySequence(Qt::Key_F5), m_ui.tsFileView);
    readAgain->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(readAgain, &QShortcut::activated, &window,
                     [this] { m_host.guarded([this] { refresh(); }); });
}

void FilesPage::wireClicks(std::function<void()> dirPicked, std::function<void()> filePicked)
{
    new widgets::ListClick(m_ui.lbViewDir, std::move(dirPicked));
    new widgets::ListClick(m_ui.lbViewFiles, std::move(filePicked));
}

QString FilesPage::serverPath()
{
    const TCorvane *corvane = m_host.corvane();
    return corvane ? QFile::decodeName(corvane->ServerPath) : QString();
}

void FilesPage::enter()
{
    {
        const QSignalBlocker quiet(m_ui.lbViewDir);
        m_ui.lbViewDir->clear();
        m_queueAges->hide();
        // Without a server there is no base directory to show.
        if (!m_host.corvane()) {
            updateDeleteButton();
            return;
        }
        m_ui.lbViewDir->addItems(fileview::serverEntries(serverPath()));
        m_ui.lbViewDir->setCurrentRow(0);
    }
    // Also run while the window is created, where no handler catches: a
    // missing folder is reported and the entries stay.
    m_host.guarded([this] { dirClick(); });
}

void FilesPage::dirClick()
{
    const QListWidgetItem *entry = m_ui.lbViewDir->currentItem();
    if (!entry || !m_host.corvane())
        return;
    {
        // A new list selects nothing: no file is to be read meanwhile.
        const QSignalBlocker quiet(m_ui.lbViewFiles);
        m_fileList->setDirectory(fileview::entryDirectory(serverPath(), entry->text()));
    }
    updateDeleteButton();
    m_host.setDetail(QStringLiteral("%1 file(s)").arg(m_fileList->count()));
    m_ui.lbFileView->clear();
    m_shownFile.clear();
    watch();
    showQueueAges();
}

void FilesPage::updateDeleteButton()
{
    m_ui.bIODelete->setEnabled(!m_fileList->fileName().isEmpty());
}

void FilesPage::watch()
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_fileList->directory().isEmpty())
        m_watcher->addPath(m_fileList->directory());
    if (!m_shownFile.isEmpty())
        m_watcher->addPath(m_shownFile);
}

void FilesPage::refresh()
{
    if (m_fileList->directory().isEmpty())
        return;
    // The list keeps the chosen file and its place.
    QListWidget *list = m_ui.lbViewFiles;
    const QListWidgetItem *current = list->currentItem();
    const QString chosen =
        current && current->isSelected() ? current->data(Qt::UserRole).toString() : QString();
    const int listTop = list->verticalScrollBar()->value();
    {
        const QSignalBlocker quiet(list);
        m_fileList->update();
        for (int row = 0; row < list->count() && !chosen.isEmpty(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == chosen) {
                list->setCurrentRow(row);
                break;
            }
        }
        list->verticalScrollBar()->setValue(listTop);
    }
    // The chosen file may have gone.
    updateDeleteButton();
    showQueueAges();
    // The text keeps its place, or follows the end when it was shown at the
    // end (a growing log, as less +F does). A file that went stays shown.
    if (!m_shownFile.isEmpty() && QFileInfo::exists(m_shownFile)) {
        QScrollBar *bar = m_ui.lbFileView->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        const int top = bar->value();
        const int row = m_ui.lbFileView->currentRow();
        showFile(m_shownFile);
        // The new lines laid out now, so that the range holds them.
        m_ui.lbFileView->doItemsLayout();
        if (row >= 0 && row < m_ui.lbFileView->count())
            m_ui.lbFileView->selectionModel()->setCurrentIndex(
                m_ui.lbFileView->lineModel()->index(row), QItemSelectionModel::NoUpdate);
        bar->setValue(atEnd ? bar->maximum() : top);
    }
    // A file written anew (renamed over) is a new file to watch.
    watch();
}

void FilesPage::showQueueAges()
{
    const QListWidgetItem *entry = m_ui.lbViewDir->currentItem();
    m_queueAges->setVisible(entry && queues::isQueueEntry(entry->text()));
    if (m_queueAges->isHidden())
        return;
    const std::vector<platform::FileStatus> files =
        platform::listFileStatus(m_fileList->directory());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    queues::QueueAges measured = queues::measureFiles(files, now);
    m_queueAges->setText(queues::queueSummary(measured, QLocale()));
    // The visit is a snapshot of the queue's backlog for the Trends view.
    if (const TCorvane *corvane = m_host.corvane(); corvane && !m_historyFolder.isEmpty()) {
        measured.entry = entry->text();
        const QString kept = queues::keepSnapshot(m_historyFolder, corvane->ServerPath,
                                                  queues::snapshotOf({measured}, now));
        if (!kept.isEmpty())
            m_host.setDetail(kept);
    }
    QHash<QString, qint64> ages;
    for (const platform::FileStatus &file : files)
        ages.insert(file.name, queues::fileAgeMSecs(file, now) / 1000);
    for (int row = 0; row < m_ui.lbViewFiles->count(); ++row) {
        QListWidgetItem *item = m_ui.lbViewFiles->item(row);
        const auto age = ages.constFind(item->data(Qt::UserRole).toString());
        const QString shown = age == ages.cend() ? QString() : text::readableDuration(*age);
        item->setData(widgets::FileListBox::SideTextRole, shown);
        item->setToolTip(shown.isEmpty() ? QString() : shown + QStringLiteral(" old"));
    }
}

void FilesPage::fileClick()
{
    const QString path = m_fileList->fileName();
    if (path.isEmpty())
        return;
    showFile(path);
    m_shownFile = path;
    watch();
}

void FilesPage::showFile(const QString &path)
{
    fileview::ViewFileText file = fileview::readViewFile(path);
    // The list keeps the text and shows its lines without copying them.
    m_ui.lbFileView->setText(std::exchange(file.text, {}));
    if (file.truncated)
        m_host.setDetail(
            QStringLiteral("Only the first %1 MB of %2 bytes are shown; the rest is not")
                .arg(fileview::MaxViewBytes >> 20)
                .arg(file.fileSize));
    else if (file.beingWritten)
        m_host.setDetail(QStringLiteral("The file is being written (another program holds it "
                                        "locked); shown as it stood when read"));
}

void FilesPage::save()
{
    widgets::SaveDialogOptions options = m_host.saveDialog();
    // The file's own name.
    options.fileName = QFileInfo(m_fileList->fileName()).fileName();
    const QString path = m_host.askSaveFile(&m_host.window(), options);
    if (path.isEmpty())
        return;
    platform::saveTextLines(path, m_ui.lbFileView->lines());
}

void FilesPage::remove()
{
    // Delete is disabled without a chosen file; a click that comes anyway
    // (the list changed a moment before) asks nothing and deletes nothing.
    if (m_fileList->fileName().isEmpty())
        return;
    const QListWidgetItem *chosen = m_ui.lbViewFiles->currentItem();
    // The question names the file as the list shows it, on a line of its own.
    if (!m_host.dialogs().askYesNo(&m_host.window(), QStringLiteral("Confirmation"),
                                   QStringLiteral("Really delete this file?\n") + chosen->text(),
                                   widgets::Dialogs::Icon::None, false))
        return;
    // A failed deletion is not reported: the list read again shows the file
    // still there.
    fileview::deleteViewFile(m_fileList->directory(), m_fileList->fileName());
    {
        const QSignalBlocker quiet(m_ui.lbViewFiles);
        m_fileList->update();
    }
    updateDeleteButton();
    showQueueAges();
}

} // namespace app
