#pragma once

// The main window: four tab pages (Statistics, Scores, View files, Search) over
// a status bar that shows whether the server is idle or busy, a progress bar
// and a one-line detail text. The window holds the one connection to the
// server. The pages' handlers live in ZDMainStats.cpp, ZDMainScores.cpp,
// ZDMainFiles.cpp and ZDMainSearch.cpp.

#include "app/ShellServices.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"
#include "search/articlesearch.h"
#include "widgets/dialogs.h"
#include "widgets/formstorage.h"

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QListWidget;
namespace widgets {
class IdleMonitor;
}
class QTimer;
class TMsgShowForm;
class StatsChart;
class TzbAboutBox;
namespace platform {
class IniProfile;
}
namespace widgets {
class FileListBox;
class FindBar;
} // namespace widgets
namespace Ui {
class TMainForm;
}

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    TMainForm(const ShellServices &Services, TzbAboutBox &AboutBox, QWidget *parent = nullptr);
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
    // it is very long; Find, when given, marks its hits in the text.
    using HitFinder = std::function<QList<text::TextHit>(const QByteArray &Text)>;
    void ShowArticle(int32_t GroupIndex, int32_t ArtNo, const HitFinder &Find = {});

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

    // Scores page (ZDMainScores.cpp).
    void lbScoreGroupsClick();
    void lbScoreArticlesClick();
    void lbScoreArticlesDblClick();
    // Runs the score test over every listed article of the group and shows
    // which rules fire; bStopTally ends it early.
    void bScoreTallyClick();
    void bStopTallyClick();
    bool ScoreTallyRunning() const { return m_tallyRunning; }
    // View files page (ZDMainFiles.cpp): the entry builder run when the page
    // is entered, the handlers of its controls, the file list box and the
    // find bar over "File contents".
    void ViewFilesPageEnter();
    void lbViewDirClick();
    void lbViewFilesClick();
    void bIOSaveClick();
    void bIODeleteClick();
    widgets::FileListBox *FileList() const { return m_fileList; }
    widgets::FindBar *FileFindBar() const { return m_fileFind; }

    widgets::FormStorage Storage;
    widgets::IdleMonitor *AppEvents;
    // The file-save dialog's settings, shared by the pages that save files.
    widgets::SaveDialogOptions SaveDialog;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate(const ShellServices &Services);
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
    void InitScoresPage();
    // Entry work of the pages that show the group list.
    void ScoresPageEnter();
    void SearchPageEnter();
    // The server's base directory as a local path; empty without a server.
    QString ViewServerPath() const;

    // Statistics page (ZDMainStats.cpp): the report of a quick or detailed run,
    // its saving as text or CSV and its posting, and the chart beside it with
    // its visibility kept in the settings file.
    void bGetStatsClick(QObject *Sender);
    void bSaveStatsClick();
    void bSaveCSVClick();
    void bPostClick();
    void StatsChartSave(platform::IniProfile &Profile);
    void StatsChartRestore(const platform::IniProfile &Profile);
    StatsChart *m_statsChart = nullptr;
    QAbstractButton *m_statsChartButton = nullptr;
    // Search page (ZDMainSearch.cpp).
    void bSearchClick();
    void bStopSearchClick();
    void lbSearchMatchesDblClick();
    void bSGClick(QObject *Sender);
    // Writes the matches of the last search as CSV lines (group, number,
    // summary, Message-ID) or as a list of Message-IDs, through the save dialog.
    void SaveSearchMatches(bool MessageIdsOnly);
    bool SearchRunning() const;
    struct TSearchPage;
    void AddToSearchHistory(const QString &Text);
    void FlushSearchMatches();
    void SearchEnded();
    // A close while a search runs stops it and closes once it has ended.
    bool DeferCloseForSearch();
    std::shared_ptr<TSearchPage> m_searchPage;

    std::unique_ptr<Ui::TMainForm> ui;
    platform::DispatchFactory m_factory;
    widgets::Dialogs &m_dialogs;
    TzbAboutBox &m_aboutBox;
    TMsgShowForm *m_viewer = nullptr;
    std::unique_ptr<TCorvane> m_corvane;
    int m_jokeCount = 0;
    bool m_selectingPage = false;
    bool m_idleFailing = false;

    // Scores page: the group whose articles lbScoreArticles lists (-1: none),
    // the rule tally's controls and its run state.
    bool SelectedScoreArticle(int32_t &GroupIndex, int32_t &ArtNo) const;
    bool TallyProgress(int32_t Done, int32_t Total);
    void ShowTallyReport(const QList<QByteArray> &Lines);
    void SetTallyRunning(bool Running);
    int32_t m_scoreArticlesGroup = -1;
    QAction *m_scoreTallyAction = nullptr; // the tally button's and the context menu's
    QAbstractButton *m_bStopTally = nullptr;
    QWidget *m_tallyView = nullptr;
    bool m_tallyRunning = false;
    bool m_tallyStop = false;
    bool m_closeAfterTally = false;
    widgets::FileListBox *m_fileList = nullptr; // View files page
    widgets::FindBar *m_fileFind = nullptr;     // View files page
    // Losing the server: the status shows it, the user is told once per loss,
    // and the window tries to connect again now and then and at page changes.
    void GoOffline(const QString &Message);
    QTimer *m_reconnect = nullptr;
    bool m_offlineReported = false;
};
