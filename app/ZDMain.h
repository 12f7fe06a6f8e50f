#pragma once

// The main window: four tab pages (Statistics, Scores, View files, Search) over
// a status bar that shows whether the server is idle or busy, a progress bar
// and a one-line detail text. The window holds the one connection to the
// server. The pages' handlers live in ZDMainStats.cpp, ZDMainScores.cpp,
// ZDMainFiles.cpp and ZDMainSearch.cpp.

#include "FormStorage.h"
#include "ShellServices.h"
#include "automation.h"
#include "dialogs.h"
#include "zbCorvane.h"

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QAbstractButton;
class QListWidget;
class TIdleMonitor;
class QTimer;
class TMsgShowForm;
class TzbAboutBox;
namespace platform {
class IniProfile;
}
namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    TMainForm(const TShellServices &Services, TzbAboutBox &AboutBox, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The message viewer is created after the main window.
    void SetMessageViewer(TMsgShowForm *Viewer) { m_viewer = Viewer; }

    // The connection to the server; null while the server cannot be reached.
    TCorvane *Corvane() const { return m_corvane.get(); }

    // The progress handler of the connection: always answers "go on".
    bool ShowProgress(const QByteArray &Text, int32_t Total, int32_t Current);
    // Reloads the group table and lists the group names in `Box`, each item
    // carrying its group's index (Qt::UserRole).
    void FillGroupList(QListWidget *Box);
    // Fetches an article and shows it in the message viewer, asking first when
    // it is very long.
    void ShowArticle(int32_t GroupIndex, int32_t ArtNo);

    // Selects a page from code: the page-change work does not run.
    void SelectPage(QWidget *Page);

    // Runs an event handler. An error it raises ends the handler and its text
    // is shown in a message box; the program goes on.
    void Guarded(const std::function<void()> &Handler);
    void ShowException(const std::exception &Error);

    void RzToolbarButton2Click();
    void bExitClick();
    void bJokeClick();
    void AboutImageClick();
    void AppEventsIdle();
    void PagesChange();
    void StorageRestorePlacement();
    void StorageSavePlacement();
    void cbSearchWhatChange();

    TFormStorage Storage;
    TIdleMonitor *AppEvents;
    // The file-save dialog's settings, shared by the pages that save files.
    platform::SaveDialogOptions SaveDialog;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(const TShellServices &Services);
    void FormShow();
    void FormClose();
    bool Connect();
    void UserPageChange();
    void IdleTick();
    void OnClick(QAbstractButton *Button, void (TMainForm::*Handler)());
    void StorageSaveProperties(platform::IniProfile &Profile);
    void StorageRestoreProperties(const platform::IniProfile &Profile);
    void RestoreActivePage(const QString &Name);

    // Set-up of each page's controls, one per page file.
    void InitStatsPage();
    void InitFilesPage();
    void InitSearchPage();
    // Entry work of the pages that show the group list.
    void ScoresPageEnter();
    void SearchPageEnter();

    std::unique_ptr<Ui::TMainForm> ui;
    platform::DispatchFactory m_factory;
    platform::Dialogs &m_dialogs;
    TzbAboutBox &m_aboutBox;
    TMsgShowForm *m_viewer = nullptr;
    std::unique_ptr<TCorvane> m_corvane;
    int m_jokeCount = 0;
    bool m_selectingPage = false;
    bool m_idleFailing = false;

    // Losing the server: the status shows it, the user is told once per loss,
    // and the window tries to connect again now and then and at page changes.
    void GoOffline(const QString &Message);
    QTimer *m_reconnect = nullptr;
    bool m_offlineReported = false;
};
