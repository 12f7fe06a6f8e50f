#pragma once

// The View files page: the server's queues, mailboxes, logs and folders, a
// chosen file as text, saving it elsewhere and deleting it.

#include <QString>

#include <functional>

class PageHost;
class QLabel;
namespace Ui {
class TMainForm;
}
namespace widgets {
class FileListBox;
class FindBar;
} // namespace widgets

class FilesPage
{
public:
    FilesPage(Ui::TMainForm &ui, PageHost &host);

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

    Ui::TMainForm &ui;
    PageHost &m_host;
    widgets::FileListBox *m_fileList = nullptr;
    widgets::FindBar *m_findBar = nullptr;
    QLabel *m_queueAges = nullptr;
};
