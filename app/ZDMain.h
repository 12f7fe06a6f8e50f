#pragma once

// The main window: four tab pages (Statistics, Scores, View files, Search) over
// a status bar that shows whether the server is idle or busy, a progress bar
// and a one-line detail text. The window holds the one connection to the
// server and the component tree; each page's state and work live in a page
// object (statspage, scorespage, filespage, searchpage), and the window's
// event handlers forward to them.

#include "app/pagehost.h"
#include "app/shellservices.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"
#include "widgets/dialogs.h"
#include "widgets/formstorage.h"

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QListWidget;
class QTimer;
class TCorvane;
class TMsgShowForm;
class TzbAboutBox;
namespace app {
class StatsPage;
class TrendsButton;
class ScoresPage;
class FilesPage;
class SearchPage;
} // namespace app
namespace platform {
class IniProfile;
}
namespace widgets {
class FindBar;
class IdleMonitor;
} // namespace widgets
namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget, private app::PageHost
{
    Q_OBJECT
public:
    TMainForm(const app::ShellServices &services, TzbAboutBox &aboutBox, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The message viewer is created after the main window.
    void setMessageViewer(TMsgShowForm *viewer) { m_viewer = viewer; }

    // The connection to the server; null while the server cannot be reached.
    TCorvane *corvane() override { return m_corvane.get(); }

    // The progress handler of the connection: always answers "go on".
    bool ShowProgress(const QByteArray &Text, int32_t Total, int32_t Current);
    // Reloads the group table and lists the group names in `Box`, each item
    // carrying its group's index (Qt::UserRole).
    void FillGroupList(QListWidget *Box);
    // Fetches an article and shows it in the message viewer, asking first when
    // it is very long; `find`, when given, marks its hits in the text.
    void ShowArticle(int32_t GroupIndex, int32_t ArtNo, const app::HitFinder &find = {});

    // Selects a page from code: the page-change work does not run.
    void selectPage(QWidget *page);

    // Runs an event handler. An error it raises ends the handler and its text
    // is shown in a message box; the program goes on.
    void guarded(const std::function<void()> &handler) override;
    void showException(const std::exception &error);

    void RzToolbarButton2Click();
    void bExitClick();
    void bJokeClick();
    void AboutImageClick();
    void AppEventsIdle();
    void PagesChange();
    void StorageRestorePlacement();
    void StorageSavePlacement();

    // Statistics page.
    void bGetStatsClick(QObject *sender);
    void bSaveStatsClick();
    void bSaveCSVClick();
    void bPostClick();
    // Scores page.
    void lbScoreGroupsClick();
    void lbScoreArticlesClick();
    void lbScoreArticlesDblClick();
    void bScoreTallyClick();
    void bStopTallyClick();
    // View files page.
    void lbViewDirClick();
    void lbViewFilesClick();
    void bIOSaveClick();
    void bIODeleteClick();
    widgets::FindBar *fileFindBar() const;
    // Search page.
    void bSearchClick();
    void bStopSearchClick();
    void lbSearchMatchesDblClick();
    void bSGClick(QObject *sender);
    void cbSearchWhatChange();

    widgets::FormStorage Storage;
    widgets::IdleMonitor *AppEvents;
    // The file-save dialog's settings, shared by the pages that save files.
    widgets::SaveDialogOptions SaveDialog;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // PageHost: what the pages use of the window.
    QWidget &window() override { return *this; }
    TCorvane *connectForAction() override;
    TCorvane *corvaneForAction() override;
    void setProgress(int total, int current) override;
    void setDetail(const QString &text) override;
    widgets::Dialogs &dialogs() override { return m_dialogs; }
    widgets::SaveDialogOptions &saveDialog() override { return SaveDialog; }
    QString askSaveFile(QWidget *parent, const widgets::SaveDialogOptions &options) override;
    void showArticle(int32_t groupIndex, int32_t artNo, const app::HitFinder &find) override
    {
        ShowArticle(groupIndex, artNo, find);
    }
    void fillGroupList(QListWidget *box) override { FillGroupList(box); }
    void holdConnection(bool held) override;
    void serverStopped(const QString &message) override { goOffline(message); }

    void FormCreate(const app::ShellServices &services);
    void FormShow();
    void FormClose();
    bool connectToServer();
    void userPageChange();
    void idleTick();
    void onClick(QAbstractButton *button, void (TMainForm::*handler)());
    void wireHandlers();
    void StorageSaveProperties(platform::IniProfile &profile);
    void StorageRestoreProperties(const platform::IniProfile &profile);
    void restoreActivePage(const QString &name);

    // Losing the server: the status shows it, the user is told once per loss,
    // and the window tries to connect again now and then and at page changes.
    void goOffline(const QString &message);
    // Tells the user, in the words of the loss, that the server is gone.
    void reportOffline();
    // While the rule tally runs, the runs that walk the server (statistics,
    // a search) wait for it: true when one was refused, the user told why.
    bool refusedDuringTally();

    std::unique_ptr<Ui::TMainForm> m_ui;
    platform::DispatchFactory m_factory;
    widgets::Dialogs &m_dialogs;
    TzbAboutBox &m_aboutBox;
    TMsgShowForm *m_viewer = nullptr;
    std::unique_ptr<TCorvane> m_corvane;
    // Connections lost while a run held them (holdConnection), kept until it
    // lets go.
    int m_connectionHolds = 0;
    std::vector<std::unique_ptr<TCorvane>> m_lostConnections;
    std::unique_ptr<app::StatsPage> m_statsPage;
    std::unique_ptr<app::TrendsButton> m_trends;
    std::unique_ptr<app::ScoresPage> m_scoresPage;
    std::unique_ptr<app::FilesPage> m_filesPage;
    std::unique_ptr<app::SearchPage> m_searchPage;
    int m_jokeCount = 0;
    bool m_selectingPage = false;
    bool m_idleFailing = false;
    QTimer *m_reconnect = nullptr;
    bool m_offlineReported = false;
    QString m_offlineText; // what the user was told when the server went
    QString m_saveFolder;  // where the last file was saved; empty: none yet
};
