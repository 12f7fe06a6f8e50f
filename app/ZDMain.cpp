/*
 * Runs the main window: it owns the server connection, builds the four pages and forwards widget
 * events to them through guarded handlers. FormCreate sets everything up in a fixed order, ending
 * with the restored placement, the first connection attempt and the entry work of the current
 * page. Errors meet in showException, which turns a lost server into the offline state and shows
 * other errors in a message box. While offline, m_corvane is null, a timer keeps retrying, and
 * page changes and user actions may retry as well. Runs that hold the connection keep a lost one
 * alive until they let go.
 */
#include "app/ZDMain.h"

#include "app/ZDShowMessage.h"
#include "app/appinfo.h"
#include "app/filespage.h"
#include "app/scorespage.h"
#include "app/searchpage.h"
#include "app/statspage.h"
#include "app/trendsview.h"
#include "app/windowkeys.h"
#include "app/zbAbout.h"
#include "connection/zbCorvane.h"
#include "ui_ZDMain.h"
#include "widgets/accessiblenames.h"
#include "widgets/clicklabel.h"
#include "widgets/idlemonitor.h"
#include "widgets/textlistbox.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

namespace {

// Articles of this length or more are shown only after a question.
constexpr int LongMessageLength = 30000;

// Each page gets the widgets of the form it works with.
app::StatsPage::Controls statsControls(const Ui::TMainForm &ui)
{
    return {.bQuickStat = ui.bQuickStat,
            .bDetailStat = ui.bDetailStat,
            .bSaveStats = ui.bSaveStats,
            .bSaveCSV = ui.bSaveCSV,
            .bPost = ui.bPost,
            .RzToolbar2 = ui.RzToolbar2,
            .RzToolbar2Layout = ui.RzToolbar2Layout,
            .tsStatsBody = ui.tsStatsBody,
            .tsStatsBodyLayout = ui.tsStatsBodyLayout,
            .gbResults = ui.gbResults,
            .lbStats = ui.lbStats};
}

app::ScoresPage::Controls scoresControls(const Ui::TMainForm &ui)
{
    return {.lbScoreGroups = ui.lbScoreGroups,
            .lbScoreList = ui.lbScoreList,
            .gbScoreArticles = ui.gbScoreArticles,
            .gbScoreArticlesLayout = ui.gbScoreArticlesLayout,
            .lbScoreArticles = ui.lbScoreArticles,
            .lbArticleScore = ui.lbArticleScore};
}

app::FilesPage::Controls filesControls(const Ui::TMainForm &ui)
{
    return {.tsFileView = ui.tsFileView,
            .lbViewDir = ui.lbViewDir,
            .gbViewFiles = ui.gbViewFiles,
            .gbViewFilesLayout = ui.gbViewFilesLayout,
            .lbViewFiles = ui.lbViewFiles,
            .bIOSave = ui.bIOSave,
            .bIODelete = ui.bIODelete,
            .gbFileContents = ui.gbFileContents,
            .gbFileContentsLayout = ui.gbFileContentsLayout,
            .lbFileView = ui.lbFileView};
}

app::SearchPage::Controls searchControls(const Ui::TMainForm &ui)
{
    return {.bSGAll = ui.bSGAll,
            .bSGNone = ui.bSGNone,
            .RzToolbarButton4 = ui.RzToolbarButton4,
            .lbSearchGroups = ui.lbSearchGroups,
            .cbSearch = ui.cbSearch,
            .lIn = ui.lIn,
            .cbSearchWhat = ui.cbSearchWhat,
            .bSearch = ui.bSearch,
            .bStopSearch = ui.bStopSearch,
            .lbSearchMatches = ui.lbSearchMatches};
}

} // namespace

// setupUi has to run before FormCreate, which reaches into the generated widgets, hands them to
// the pages and already tries to connect.
TMainForm::TMainForm(const app::ShellServices &services, TzbAboutBox &aboutBox, QWidget *parent)
    : QWidget(parent), Storage(*this, *services.dialogs, app::applicationTitle()),
      AppEvents(new widgets::IdleMonitor(this)), m_ui(std::make_unique<Ui::TMainForm>()),
      m_factory(services.factory), m_dialogs(*services.dialogs), m_aboutBox(aboutBox)
{
    m_ui->setupUi(this);
    AppEvents->setObjectName(QStringLiteral("AppEvents"));
    SaveDialog.filter = QStringLiteral("Textfiles|*.txt|CSV-files|*.csv|All Files|*.*");
    SaveDialog.filterIndex = 1;
    SaveDialog.defaultExt = QStringLiteral(".txt");
    SaveDialog.overwritePrompt = true;
    FormCreate(services);
}

TMainForm::~TMainForm()
{
    // Saving belongs in the destructor body: the widgets and pages are members and are still alive
    // here, but not once the body has ended.
    Storage.saveOnDestroy();
}

// Qt does not support exceptions that leave a slot and travel through its event loop, so slots run
// their work through this function. The handler is called before guarded returns, which is why
// callers may pass lambdas that capture by reference.
void TMainForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showException(error);
    }
}

namespace {

// How often the window tries to reach a server it has lost.
constexpr int ReconnectIntervalMs = 10000;

} // namespace

void TMainForm::showException(const std::exception &error)
{
    // A server that went away is a state of the window, not an error of the
    // handler that met it.
    const auto *automation = dynamic_cast<const platform::AutomationError *>(&error);
    // The cast gives null for errors of other types; those, and automation errors with a server
    // that still answers, go on to the message box.
    if (automation && automation->serverUnreachable()) {
        goOffline(connection::unreachableText(automation->reach(), automation->busErrorName()));
        return;
    }
    m_dialogs.showMessage(this, app::applicationTitle(), QString::fromUtf8(error.what()),
                          widgets::Dialogs::Icon::Critical);
}

void TMainForm::goOffline(const QString &message)
{
    // A run further up the call stack may still be using this object. While there are holds it is
    // parked in m_lostConnections instead of being destroyed; holdConnection frees it after the
    // last release.
    if (m_corvane && m_connectionHolds > 0)
        m_lostConnections.push_back(std::move(m_corvane));
    m_corvane.reset();
    m_ui->MainStatus->setPalette(palette());
    m_ui->MainStatus->setText(QStringLiteral("Corvane OFFLINE"));
    m_ui->MainStatus->setToolTip(QString());
    // Each failed attempt comes back through here and starts the interval afresh; only a
    // successful connectToServer stops the timer.
    m_reconnect->start(ReconnectIntervalMs);
    // Stored before the report, which reads it, and kept afterwards so that a later user action
    // can be answered with the same words.
    m_offlineText = message;
    // Once per loss of the server; later failed attempts only keep the status.
    if (!std::exchange(m_offlineReported, true))
        reportOffline();
}

void TMainForm::reportOffline()
{
    // Empty until goOffline has been given a text, so there is nothing to tell.
    if (m_offlineText.isEmpty())
        return;
    m_dialogs.showMessage(this, app::applicationTitle(), m_offlineText,
                          widgets::Dialogs::Icon::Critical);
}

// Both the receiver and the member function are captured by value, since the connection outlives
// this call. A handler that needs to know its button cannot be wired this way; see wireHandlers
// for those.
void TMainForm::onClick(QAbstractButton *button, void (TMainForm::*handler)())
{
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { guarded([&] { (this->*handler)(); }); });
}

// The order matters: the storage callbacks are set before the placement is restored, the pages
// exist before wireHandlers uses them, and the access keys and accessible names come after the
// pages have added their widgets.
void TMainForm::FormCreate(const app::ShellServices &services)
{
    setWindowTitle(app::applicationTitle() + QLatin1Char(' ') + m_aboutBox.versionText());
    // The random numbers (the about box's picture) come from a generator that
    // the system seeds.
    connect(m_aboutBox.Image(), &widgets::ClickLabel::clicked, this,
            [this] { guarded([this] { AboutImageClick(); }); });

    resize(600, 400);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // A starting position in the middle of the free screen area, set before the stored
        // placement is restored further down.
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        setGeometry(centred);
    }
    Storage.iniFileName = services.settingsFile;
    Storage.screen = services.screen;
    Storage.saveProperties = [this](platform::IniProfile &p) { StorageSaveProperties(p); };
    Storage.restoreProperties = [this](const platform::IniProfile &p) {
        StorageRestoreProperties(p);
    };
    Storage.onRestorePlacement = [this] { StorageRestorePlacement(); };
    Storage.onSavePlacement = [this] { StorageSavePlacement(); };

    m_ui->RzToolbarButton2->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_ui->bExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_ui->bJoke->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    onClick(m_ui->RzToolbarButton2, &TMainForm::RzToolbarButton2Click);
    onClick(m_ui->bExit, &TMainForm::bExitClick);
    onClick(m_ui->bJoke, &TMainForm::bJokeClick);
    // The signal also fires when code changes the page. selectPage raises m_selectingPage for that
    // time, so that only a change by the user leads to a connection attempt and the page's entry
    // work.
    connect(m_ui->Pages, &QTabWidget::currentChanged, this, [this] {
        if (!m_selectingPage)
            guarded([this] { userPageChange(); });
    });
    connect(AppEvents, &widgets::IdleMonitor::idle, this, &TMainForm::idleTick);
    m_reconnect = new QTimer(this);
    // A tick that finds a connection does nothing, so an attempt never replaces a working
    // connection.
    connect(m_reconnect, &QTimer::timeout, this, [this] {
        if (!m_corvane)
            guarded([this] { connectToServer(); });
    });
    app::PageHost &host = *this;
    m_statsPage =
        std::make_unique<app::StatsPage>(statsControls(*m_ui), host, services.historyFolder);
    // The chart button is looked up by its object name once, at this point, so it has to exist by
    // now; if no child has that name, a null pointer is passed.
    m_trends = std::make_unique<app::TrendsButton>(
        host, services.historyFolder, *m_ui->RzToolbar2, *m_ui->RzToolbar2Layout,
        findChild<QWidget *>(QStringLiteral("bStatsChart")));
    m_filesPage =
        std::make_unique<app::FilesPage>(filesControls(*m_ui), host, services.historyFolder);
    m_searchPage = std::make_unique<app::SearchPage>(searchControls(*m_ui), host);
    m_scoresPage = std::make_unique<app::ScoresPage>(scoresControls(*m_ui), host);
    wireHandlers();
    // Once every page has added its widgets.
    app::setAccessKeys(*this);
    m_ui->Progress->setAccessibleName(QStringLiteral("Progress"));
    widgets::nameByCaptions(*this);
    app::WindowKeys::Actions keys;
    keys.pages = m_ui->Pages;
    // The first enabled stop button in the order search, tally, statistics is clicked, and only
    // that one; false says there was nothing to stop. Two of them are found by name at each key
    // press, so a missing one is simply passed over.
    keys.stop = [this] {
        for (QAbstractButton *stop : {static_cast<QAbstractButton *>(m_ui->bStopSearch),
                                      findChild<QAbstractButton *>(QStringLiteral("bStopTally")),
                                      findChild<QAbstractButton *>(QStringLiteral("bStopStats"))}) {
            if (stop && stop->isEnabled()) {
                stop->click();
                return true;
            }
        }
        return false;
    };
    keys.fileList = m_ui->lbViewFiles;
    // The key obeys the same condition as the button: what cannot be deleted by click cannot be
    // deleted by key.
    keys.deleteFile = [this] {
        if (m_ui->bIODelete->isEnabled())
            guarded([this] { bIODeleteClick(); });
    };
    keys.help = [this] {
        m_dialogs.showMessage(this, app::applicationTitle(), app::helpText(),
                              widgets::Dialogs::Icon::Information);
    };
    new app::WindowKeys(*this, std::move(keys));

    // Selecting from code runs no entry work, so the page that is current after the restore gets
    // it from the PagesChange call below, once the connection attempt is over.
    selectPage(m_ui->tsStats);
    m_ui->cbSearchWhat->setCurrentIndex(0);
    Storage.restoreFormPlacement();

    connectToServer();
    PagesChange();
}

// On failure goOffline has already updated the status and restarted the timer, so callers need
// only the result. On success the reported flag is cleared, which lets the next loss be told
// again.
bool TMainForm::connectToServer()
{
    connection::ConnectFailure failure;
    std::unique_ptr<TCorvane> corvane = TCorvane::Create(m_factory, &failure);
    if (!corvane) {
        goOffline(failure.userText());
        return false;
    }
    m_corvane = std::move(corvane);
    m_offlineReported = false;
    m_reconnect->stop();
    m_corvane->OnProgress = [this](const QByteArray &text, int32_t total, int32_t current) {
        return ShowProgress(text, total, current);
    };
    // This caption has no thread count, so it equals neither of the captions AppEventsIdle builds,
    // and the first successful idle check replaces it and sets the colour.
    m_ui->MainStatus->setText(QStringLiteral("Corvane BUSY"));
    m_ui->MainStatus->setToolTip(text::displayTextOf(m_corvane->ServerInfo));
    return true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Restoring the placement then would undo what the user has moved or resized since.
    if (!event->spontaneous()) {
        FormShow();
        Storage.restoreFormPlacement();
    }
    QWidget::showEvent(event);
}

void TMainForm::FormShow() {}

// The pages are asked in turn and the first one that defers ends the questions, so the ones after
// it are asked only at a later close request.
void TMainForm::closeEvent(QCloseEvent *event)
{
    // A rule tally or a search in progress holds the connection: it stops
    // first, and the window closes when it has.
    if (m_scoresPage->deferClose() || m_searchPage->deferClose() || m_statsPage->deferClose()) {
        event->ignore();
        return;
    }
    // The close request is accepted: the store saves, then the window's own
    // close work runs.
    Storage.saveFormPlacement();
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    Storage.saveFormPlacement();
    // From here on corvane() is null, and idle ticks return without asking the server.
    m_corvane.reset();
}

void TMainForm::RzToolbarButton2Click()
{
    m_aboutBox.exec();
}

void TMainForm::bExitClick()
{
    close();
}

void TMainForm::bJokeClick()
{
    // Counts 0 and 1 get their own texts, and from the third press on the text set here stays.
    QString text = QStringLiteral("Idiot");
    if (m_jokeCount == 0)
        text = QStringLiteral("Please don't press that button again.");
    else if (m_jokeCount == 1)
        text = QStringLiteral("Didn't I tell you???");
    m_dialogs.showMessage(this, app::applicationTitle(), text, widgets::Dialogs::Icon::None);
    ++m_jokeCount;
}

void TMainForm::AboutImageClick()
{
    const QString text = QRandomGenerator::global()->bounded(2) == 0
                             ? QStringLiteral("There's no use in clicking this image")
                             : QStringLiteral("What did you expect here?");
    m_dialogs.showMessage(&m_aboutBox, app::applicationTitle(), text, widgets::Dialogs::Icon::None);
}

void TMainForm::idleTick()
{
    // A server that stops answering is reported once, not at every idle
    // moment: a report at each one would open the next message box as soon as
    // the last one closed, and the window could never be used or closed again.
    try {
        AppEventsIdle();
        // One good pass ends the row of failures: three failing ticks in succession give one
        // message, but a failure after a good tick is told again.
        m_idleFailing = false;
    } catch (const std::exception &error) {
        // An unreachable server is passed to showException each time, because goOffline keeps its
        // own record of what was told; m_idleFailing covers only the other errors.
        const auto *automation = dynamic_cast<const platform::AutomationError *>(&error);
        // A lost server is reported once per loss; another error once in a row.
        if ((automation && automation->serverUnreachable()) || !std::exchange(m_idleFailing, true))
            showException(error);
    }
}

void TMainForm::AppEventsIdle()
{
    if (!m_corvane)
        return;
    QString caption;
    QPalette::ColorRole colour = QPalette::WindowText;
    if (m_corvane->IsIdle()) {
        caption = QStringLiteral("Corvane IDLE");
    } else {
        caption = QStringLiteral("Corvane BUSY (%1)").arg(m_corvane->ThreadCount());
        colour = QPalette::Highlight;
    }
    // Idle moments come often, so the label is touched only when its caption differs. The thread
    // count is part of the caption: going from BUSY (2) to BUSY (3) is a change, a second BUSY (3)
    // is not.
    if (m_ui->MainStatus->text() != caption) {
        QPalette palette = m_ui->MainStatus->palette();
        // The colour is taken from the window's palette, not the label's, since the label's text
        // colour may still be the highlight from the last busy state.
        palette.setColor(QPalette::WindowText, this->palette().color(colour));
        m_ui->MainStatus->setPalette(palette);
        m_ui->MainStatus->setText(caption);
    }
}

bool TMainForm::ShowProgress(const QByteArray &Text, int32_t Total, int32_t Current)
{
    m_ui->Progress->setTotalParts(Total);
    m_ui->Progress->setPartsComplete(Current);
    m_ui->DetailStatus->setText(text::displayTextOf(Text));
    // Drawn now: the caller's loop goes on without the event loop running.
    m_ui->Progress->repaint();
    m_ui->DetailStatus->repaint();
    return true;
}

void TMainForm::selectPage(QWidget *page)
{
    // The tab widget emits currentChanged from within setCurrentWidget, so raising the flag around
    // that one call is enough.
    m_selectingPage = true;
    // A tab widget always shows a page: "no page" falls back to the first,
    // whose entry work is nothing.
    m_ui->Pages->setCurrentWidget(page ? page : m_ui->tsStats);
    m_selectingPage = false;
}

// The entry work runs even if the attempt fails, so a page's enter must cope with corvane() being
// null.
void TMainForm::userPageChange()
{
    // Without a connection, entering a page tries once more to make one.
    if (!m_corvane)
        connectToServer();
    PagesChange();
}

void TMainForm::PagesChange()
{
    // Cleared before the page is entered, so that a detail text set by its entry work stays
    // visible.
    m_ui->DetailStatus->setText(QString());
    const QWidget *page = m_ui->Pages->currentWidget();
    if (page == m_ui->tsScores)
        m_scoresPage->enter();
    else if (page == m_ui->tsSearch)
        m_searchPage->enter();
    else if (page == m_ui->tsFileView)
        m_filesPage->enter();
}

// The pages receive this window as their host while they are being built, and m_scoresPage is
// created last, so it may still be null here. The box is cleared only after the reload: if
// LoadGroups raises an error, the old list stays.
void TMainForm::FillGroupList(QListWidget *Box)
{
    // A failed reload lists what the table holds; while the rule tally runs
    // the table its group numbers refer to stays as it is.
    if (m_corvane && !(m_scoresPage && m_scoresPage->tallyRunning()))
        m_corvane->LoadGroups();
    Box->clear();
    if (!m_corvane)
        return;
    for (const TGroupInfo &group : m_corvane->Groups) {
        auto *item = new QListWidgetItem(text::displayTextOf(group.Name));
        item->setData(Qt::UserRole, group.Index);
        Box->addItem(item);
    }
    if (Box->count() == 0)
        return;
    // A single-selection list selects its first group; a multi-selection list
    // only moves the focus there.
    const bool single = Box->selectionMode() == QAbstractItemView::SingleSelection;
    Box->setCurrentRow(0, single ? QItemSelectionModel::ClearAndSelect
                                 : QItemSelectionModel::NoUpdate);
}

// The viewer is handed in after construction; without it or without a connection the call does
// nothing. The length is counted in bytes: 29999 are shown at once, 30000 bring the question.
// Without a finder the text is shown with no hits marked.
void TMainForm::ShowArticle(int32_t GroupIndex, int32_t ArtNo, const app::HitFinder &find)
{
    if (!m_corvane || !m_viewer)
        return;
    const QByteArray text = m_corvane->GetArticle(GroupIndex, ArtNo, false);
    if (text.size() >= LongMessageLength &&
        !m_dialogs.askYesNo(this, app::applicationTitle(),
                            QStringLiteral("Message is rather long - continue?"),
                            widgets::Dialogs::Icon::Warning, true))
        return;
    m_viewer->ShowTextMessage(text, find ? find(text) : QList<text::TextHit>());
}

TCorvane *TMainForm::connectForAction()
{
    // The user asked for this action: its failure is told, also when the
    // loss of the server was told before.
    const bool toldBefore = m_offlineReported;
    if (!m_corvane && !connectToServer() && toldBefore)
        reportOffline();
    return m_corvane.get();
}

// Unlike connectForAction this makes no attempt to connect; it reports the loss at each call and
// returns null.
TCorvane *TMainForm::corvaneForAction()
{
    if (!m_corvane)
        reportOffline();
    return m_corvane.get();
}

// Unlike ShowProgress this does not force a repaint, so the new values appear when the event loop
// next runs.
void TMainForm::setProgress(int total, int current)
{
    m_ui->Progress->setTotalParts(total);
    m_ui->Progress->setPartsComplete(current);
}

QString TMainForm::askSaveFile(QWidget *parent, const widgets::SaveDialogOptions &options)
{
    // The caller's options are copied and only the folder is replaced. The last used folder counts
    // only while it still exists; after that come the documents folder and then the home folder.
    widgets::SaveDialogOptions asked = options;
    asked.folder = m_saveFolder;
    if (asked.folder.isEmpty() || !QFileInfo(asked.folder).isDir()) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        asked.folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    }
    QString path = m_dialogs.getSaveFileName(parent, asked);
    // An empty path means that no file was chosen, and the remembered folder stays as it was.
    if (!path.isEmpty())
        m_saveFolder = QFileInfo(path).absolutePath();
    return path;
}

void TMainForm::setDetail(const QString &text)
{
    m_ui->DetailStatus->setText(text);
}

// Holds are counted, so runs may overlap and each true needs its own false. With two holds, the
// first release leaves 1 and keeps lost connections; the second reaches 0 and destroys them.
void TMainForm::holdConnection(bool held)
{
    m_connectionHolds += held ? 1 : -1;
    if (m_connectionHolds == 0)
        m_lostConnections.clear();
}

// Must run after the pages are created, since it calls into three of them directly.
void TMainForm::wireHandlers()
{
    // Each of the design's components calls its handler; the handlers forward
    // to the pages.
    for (QAbstractButton *button : {m_ui->bQuickStat, m_ui->bDetailStat}) {
        // The button is passed along because both buttons share one handler, which tells quick
        // from detailed statistics by comparing it.
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { guarded([&] { bGetStatsClick(button); }); });
    }
    onClick(m_ui->bSaveStats, &TMainForm::bSaveStatsClick);
    onClick(m_ui->bSaveCSV, &TMainForm::bSaveCSVClick);
    onClick(m_ui->bPost, &TMainForm::bPostClick);

    connect(m_ui->lbScoreGroups, &QAbstractItemView::clicked, this,
            [this] { guarded([this] { lbScoreGroupsClick(); }); });
    connect(m_ui->lbScoreArticles, &QAbstractItemView::clicked, this,
            [this] { guarded([this] { lbScoreArticlesClick(); }); });
    connect(m_ui->lbScoreArticles, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { lbScoreArticlesDblClick(); }); });
    // The keyboard leads to the same handlers as the mouse, so both ways of choosing a row behave
    // alike.
    m_scoresPage->wireGroupKeys([this] { guarded([this] { lbScoreGroupsClick(); }); });
    m_scoresPage->wireArticleKeys([this] { guarded([this] { lbScoreArticlesClick(); }); },
                                  [this] { guarded([this] { lbScoreArticlesDblClick(); }); });

    m_filesPage->wireClicks([this] { guarded([this] { lbViewDirClick(); }); },
                            [this] { guarded([this] { lbViewFilesClick(); }); });
    onClick(m_ui->bIOSave, &TMainForm::bIOSaveClick);
    onClick(m_ui->bIODelete, &TMainForm::bIODeleteClick);

    // Only a scope the user picks changes the tag; a choice made from code
    // (restoring the settings) does not.
    connect(m_ui->cbSearchWhat, &QComboBox::activated, this,
            [this] { guarded([this] { cbSearchWhatChange(); }); });
    onClick(m_ui->bSearch, &TMainForm::bSearchClick);
    m_searchPage->wireEnter([this] { guarded([this] { bSearchClick(); }); });
    onClick(m_ui->bStopSearch, &TMainForm::bStopSearchClick);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_ui->bSGAll),
                                    static_cast<QAbstractButton *>(m_ui->bSGNone),
                                    static_cast<QAbstractButton *>(m_ui->RzToolbarButton4)})
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { guarded([this, button] { bSGClick(button); }); });
    connect(m_ui->lbSearchMatches, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { lbSearchMatchesDblClick(); }); });
}

// The handlers of the pages' components.

bool TMainForm::refusedDuringTally()
{
    // Answers and informs in one step: callers start their run only on false and need no message
    // of their own.
    if (!m_scoresPage->tallyRunning())
        return false;
    // One walk over the server's articles at a time: the tally's group table
    // and numbers stay as they were, and the runs do not share its yields.
    m_dialogs.showMessage(this, app::applicationTitle(),
                          QStringLiteral("The rule tally of the Scores page is running. Statistics "
                                         "and searches can start once it has ended; Stop on the "
                                         "Scores page (or Esc) ends it now."),
                          widgets::Dialogs::Icon::Information);
    return true;
}

void TMainForm::bGetStatsClick(QObject *sender)
{
    // Only the detail button asks for detailed statistics; another sender, also a null one, gets
    // the quick kind.
    if (!refusedDuringTally())
        m_statsPage->getStats(sender == m_ui->bDetailStat);
}

void TMainForm::bSaveStatsClick()
{
    m_statsPage->save();
}

void TMainForm::bSaveCSVClick()
{
    m_statsPage->saveCsv();
}

void TMainForm::bPostClick()
{
    m_statsPage->post();
}

void TMainForm::lbScoreGroupsClick()
{
    m_scoresPage->groupClick();
}

void TMainForm::lbScoreArticlesClick()
{
    m_scoresPage->articleClick();
}

void TMainForm::lbScoreArticlesDblClick()
{
    m_scoresPage->articleDblClick();
}

void TMainForm::bScoreTallyClick()
{
    m_scoresPage->tally();
}

void TMainForm::bStopTallyClick()
{
    m_scoresPage->stopTally();
}

void TMainForm::lbViewDirClick()
{
    m_filesPage->dirClick();
}

void TMainForm::lbViewFilesClick()
{
    m_filesPage->fileClick();
}

void TMainForm::bIOSaveClick()
{
    m_filesPage->save();
}

// Reached from the button and from the delete key of the file list; both callers wrap it in
// guarded.
void TMainForm::bIODeleteClick()
{
    m_filesPage->remove();
}

widgets::FindBar *TMainForm::fileFindBar() const
{
    return m_filesPage->findBar();
}

void TMainForm::bSearchClick()
{
    if (!refusedDuringTally())
        m_searchPage->search();
}

// Also reached by the stop key, which clicks the button while it is enabled.
void TMainForm::bStopSearchClick()
{
    m_searchPage->stop();
}

void TMainForm::lbSearchMatchesDblClick()
{
    m_searchPage->matchDblClick();
}

// Three toolbar buttons share this handler; the page tells them apart by the sender.
void TMainForm::bSGClick(QObject *sender)
{
    m_searchPage->selectGroups(sender);
}

void TMainForm::cbSearchWhatChange()
{
    m_searchPage->scopeChange();
}
