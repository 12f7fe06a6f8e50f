#pragma once

// The View files page: the server's queues, mailboxes, logs and folders, a
// chosen file as text, saving it elsewhere and deleting it.

#include <QString>

#include <functional>

class QGroupBox;
class QFileSystemWatcher;
class QLabel;
class QTimer;
class QListWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
namespace widgets {
class FileListBox;
class FindBar;
class TextListBox;
} // namespace widgets

namespace app {

class PageHost;

class FilesPage
{
public:
    // The widgets of the window's form that the page works with.
    struct Controls
    {
        QWidget *tsFileView;
        QListWidget *lbViewDir;
        // The file list's box, where the page adds the queue's figures.
        QGroupBox *gbViewFiles;
        QVBoxLayout *gbViewFilesLayout;
        QListWidget *lbViewFiles;
        QToolButton *bIOSave;
        QToolButton *bIODelete;
        // The file text's box, where the page adds its find bar.
        QGroupBox *gbFileContents;
        QVBoxLayout *gbFileContentsLayout;
        widgets::TextListBox *lbFileView;
    };

    // `historyFolder`: where a snapshot of a queue shown is kept (queues/queuehistory.h).
    FilesPage(const Controls &controls, PageHost &host, QString historyFolder = {});

    // The handlers run when the user picks an entry or a file.
    void wireClicks(std::function<void()> dirPicked, std::function<void()> filePicked);

    // Builds the entries when the page is entered.
    void enter();
    void dirClick();
    void fileClick();
    void save();
    void remove();

    widgets::FileListBox *fileList() const { return m_fileList; }
    // Ctrl+F, F3 over "File contents".
    widgets::FindBar *findBar() const { return m_findBar; }

private:
    // The server's base directory as a local path; empty without a server.
    QString serverPath();
    // For a queue or mailbox, its files' figures over the list and each
    // file's age as its tooltip; nothing for other entries.
    void showQueueAges();
    void showFile(const QString &path);
    // Watches the shown folder and file.
    void watch();
    // Reads the shown folder and file again, keeping their places.
    void refresh();
    // Delete acts on the chosen file: enabled only while one is chosen.
    void updateDeleteButton();

    const Controls m_ui;
    PageHost &m_host;
    QString m_historyFolder;
    widgets::FileListBox *m_fileList = nullptr;
    widgets::FindBar *m_findBar = nullptr;
    QLabel *m_queueAges = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_refreshSoon = nullptr;
    QString m_shownFile; // the file whose text is shown; empty: none
};

} // namespace app
