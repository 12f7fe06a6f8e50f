#include "app/ZDMain.h"

#include "app/ZDShowMessage.h"
#include "app/appinfo.h"
#include "app/filespage.h"
#include "app/scorespage.h"
#include "app/searchpage.h"
#include "app/statspage.h"
#include "app/zbAbout.h"
#include "connection/zbCorvane.h"
#include "ui_ZDMain.h"
#include "widgets/accessiblenames.h"
#include "widgets/clicklabel.h"
#include "widgets/idlemonitor.h"
#include "widgets/textlistbox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

namespace {

// Articles of this length or more are shown only after a question.
constexpr int LongMessageLength = 30000;

// Each page gets the widgets of the form it works with.
StatsPage::Controls statsControls(const Ui::TMainForm &ui)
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

ScoresPage::Controls scoresControls(const Ui::TMainForm &ui)
{
    return {.lbScoreGroups = ui.lbScoreGroups,
            .lbScoreList = ui.lbScoreList,
            .gbScoreArticles = ui.gbScoreArticles,
            .gbScoreArticlesLayout = ui.gbScoreArticlesLayout,
            .lbScoreArticles = ui.lbScoreArticles,
            .lbArticleScore = ui.lbArticleScore};
}

FilesPage::Controls filesControls(const Ui::TMainForm &ui)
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

SearchPage::Controls searchControls(const Ui::TMainForm &ui)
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

TMainForm::TMainForm(const ShellServices &Services, TzbAboutBox &AboutBox, QWidget *parent)
    : QWidget(parent), Storage(*this, *Services.Dialogs, ApplicationTitle()),
      AppEvents(new widgets::IdleMonitor(this)), ui(std::make_unique<Ui::TMainForm>()),
      m_factory(Services.Factory), m_dialogs(*Services.Dialogs), m_aboutBox(AboutBox)
{
    ui->setupUi(this);
    AppEvents->setObjectName(QStringLiteral("AppEvents"));
    SaveDialog.filter = QStringLiteral("Textfiles|*.txt|CSV-files|*.csv|All Files|*.*");
    SaveDialog.filterIndex = 1;
    SaveDialog.defaultExt = QStringLiteral(".txt");
    SaveDialog.overwritePrompt = true;
    FormCreate(Services);
}

TMainForm::~TMainForm()
{
    Storage.saveOnDestroy();
}

void TMainForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowException(error);
    }
}

namespace {

// How often the window tries to reach a server it has lost.
constexpr int ReconnectIntervalMs = 10000;

} // namespace

void TMainForm::ShowException(const std::exception &Error)
{
    // A server that went away is a state of the window, not an error of the
    // handler that met it.
    const auto *automation = dynamic_cast<const platform::AutomationError *>(&Error);
    if (automation && automation->serverUnreachable()) {
        GoOffline(connection::unreachableText(automation->reach(), automation->busErrorName()));
        return;
    }
    m_dialogs.showMessage(this, ApplicationTitle(), QString::fromUtf8(Error.what()),
                          widgets::Dialogs::Icon::Critical);
}

void TMainForm::GoOffline(const QString &Message)
{
    m_corvane.reset();
    ui->MainStatus->setPalette(palette());
    ui->MainStatus->setText(QStringLiteral("Corvane OFFLINE"));
    ui->MainStatus->setToolTip(QString());
    m_reconnect->start(ReconnectIntervalMs);
    m_offlineText = Message;
    // Once per loss of the server; later failed attempts only keep the status.
    if (!std::exchange(m_offlineReported, true))
        ReportOffline();
}

void TMainForm::ReportOffline()
{
    if (m_offlineText.isEmpty())
        return;
    m_dialogs.showMessage(this, ApplicationTitle(), m_offlineText,
                          widgets::Dialogs::Icon::Critical);
}

void TMainForm::OnClick(QAbstractButton *Button, void (TMainForm::*Handler)())
{
    connect(Button, &QAbstractButton::clicked, this,
            [this, Handler] { guarded([&] { (this->*Handler)(); }); });
}

void TMainForm::FormCreate(const ShellServices &Services)
{
    setWindowTitle(ApplicationTitle() + QLatin1Char(' ') + m_aboutBox.VersionText());
    // The random numbers (the about box's picture) come from a generator that
    // the system seeds.
    connect(m_aboutBox.Image(), &widgets::ClickLabel::clicked, this,
            [this] { guarded([this] { AboutImageClick(); }); });

    resize(600, 400);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        setGeometry(centred);
    }
    Storage.iniFileName = Services.SettingsFile;
    Storage.screen = Services.Screen;
    Storage.saveProperties = [this](platform::IniProfile &p) { StorageSaveProperties(p); };
    Storage.restoreProperties = [this](const platform::IniProfile &p) {
        StorageRestoreProperties(p);
    };
    Storage.onRestorePlacement = [this] { StorageRestorePlacement(); };
    Storage.onSavePlacement = [this] { StorageSavePlacement(); };

    ui->RzToolbarButton2->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    ui->bExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->bJoke->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    OnClick(ui->RzToolbarButton2, &TMainForm::RzToolbarButton2Click);
    OnClick(ui->bExit, &TMainForm::bExitClick);
    OnClick(ui->bJoke, &TMainForm::bJokeClick);
    connect(ui->Pages, &QTabWidget::currentChanged, this, [this] {
        if (!m_selectingPage)
            guarded([this] { UserPageChange(); });
    });
    connect(AppEvents, &widgets::IdleMonitor::idle, this, &TMainForm::IdleTick);
    m_reconnect = new QTimer(this);
    connect(m_reconnect, &QTimer::timeout, this, [this] {
        if (!m_corvane)
            guarded([this] { Connect(); });
    });
    PageHost &host = *this;
    m_statsPage = std::make_unique<StatsPage>(statsControls(*ui), host, Services.HistoryFolder);
    m_filesPage = std::make_unique<FilesPage>(filesControls(*ui), host);
    m_searchPage = std::make_unique<SearchPage>(searchControls(*ui), host);
    m_scoresPage = std::make_unique<ScoresPage>(scoresControls(*ui), host);
    WireHandlers();
    // Once every page has added its widgets.
    widgets::nameByCaptions(*this);

    SelectPage(ui->tsStats);
    ui->cbSearchWhat->setCurrentIndex(0);
    Storage.restoreFormPlacement();

    Connect();
    PagesChange();
}

bool TMainForm::Connect()
{
    connection::ConnectFailure failure;
    std::unique_ptr<TCorvane> corvane = TCorvane::Create(m_factory, &failure);
    if (!corvane) {
        GoOffline(failure.userText());
        return false;
    }
    m_corvane = std::move(corvane);
    m_offlineReported = false;
    m_reconnect->stop();
    m_corvane->OnProgress = [this](const QByteArray &Text, int32_t Total, int32_t Current) {
        return ShowProgress(Text, Total, Current);
    };
    ui->MainStatus->setText(QStringLiteral("Corvane BUSY"));
    ui->MainStatus->setToolTip(text::displayTextOf(m_corvane->ServerInfo));
    return true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        FormShow();
        Storage.restoreFormPlacement();
    }
    QWidget::showEvent(event);
}

void TMainForm::FormShow() {}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A rule tally or a search in progress holds the connection: it stops
    // first, and the window closes when it has.
    if (m_scoresPage->deferClose() || m_searchPage->deferClose()) {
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
    QString text = QStringLiteral("Idiot");
    if (m_jokeCount == 0)
        text = QStringLiteral("Please don't press that button again.");
    else if (m_jokeCount == 1)
        text = QStringLiteral("Didn't I tell you???");
    m_dialogs.showMessage(this, ApplicationTitle(), text, widgets::Dialogs::Icon::None);
    ++m_jokeCount;
}

void TMainForm::AboutImageClick()
{
    const QString text = QRandomGenerator::global()->bounded(2) == 0
                             ? QStringLiteral("There's no use in clicking this image")
                             : QStringLiteral("What did you expect here?");
    m_dialogs.showMessage(&m_aboutBox, ApplicationTitle(), text, widgets::Dialogs::Icon::None);
}

void TMainForm::IdleTick()
{
    // A server that stops answering is reported once, not at every idle
    // moment: a report at each one would open the next message box as soon as
    // the last one closed, and the window could never be used or closed again.
    try {
        AppEventsIdle();
        m_idleFailing = false;
    } catch (const std::exception &error) {
        const auto *automation = dynamic_cast<const platform::AutomationError *>(&error);
        if (automation && automation->serverUnreachable())
            ShowException(error); // reported once per loss of the server
        else if (!std::exchange(m_idleFailing, true))
            ShowException(error);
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
    if (ui->MainStatus->text() != caption) {
        QPalette palette = ui->MainStatus->palette();
        palette.setColor(QPalette::WindowText, this->palette().color(colour));
        ui->MainStatus->setPalette(palette);
        ui->MainStatus->setText(caption);
    }
}

bool TMainForm::ShowProgress(const QByteArray &Text, int32_t Total, int32_t Current)
{
    ui->Progress->setTotalParts(Total);
    ui->Progress->setPartsComplete(Current);
    ui->DetailStatus->setText(text::displayTextOf(Text));
    // Drawn now: the caller's loop goes on without the event loop running.
    ui->Progress->repaint();
    ui->DetailStatus->repaint();
    return true;
}

void TMainForm::SelectPage(QWidget *Page)
{
    m_selectingPage = true;
    // A tab widget always shows a page: "no page" falls back to the first,
    // whose entry work is nothing.
    ui->Pages->setCurrentWidget(Page ? Page : ui->tsStats);
    m_selectingPage = false;
}

void TMainForm::UserPageChange()
{
    // Without a connection, entering a page tries once more to make one.
    if (!m_corvane)
        Connect();
    PagesChange();
}

void TMainForm::PagesChange()
{
    ui->DetailStatus->setText(QString());
    const QWidget *page = ui->Pages->currentWidget();
    if (page == ui->tsScores)
        m_scoresPage->enter();
    else if (page == ui->tsSearch)
        m_searchPage->enter();
    else if (page == ui->tsFileView)
        m_filesPage->enter();
}

void TMainForm::FillGroupList(QListWidget *Box)
{
    if (m_corvane)
        m_corvane->LoadGroups(); // a failed reload lists what the table holds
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

void TMainForm::ShowArticle(int32_t GroupIndex, int32_t ArtNo, const HitFinder &Find)
{
    if (!m_corvane || !m_viewer)
        return;
    const QByteArray text = m_corvane->GetArticle(GroupIndex, ArtNo, false);
    if (text.size() >= LongMessageLength &&
        !m_dialogs.askYesNo(this, ApplicationTitle(),
                            QStringLiteral("Message is rather long - continue?"),
                            widgets::Dialogs::Icon::Warning, true))
        return;
    m_viewer->ShowTextMessage(text, Find ? Find(text) : QList<text::TextHit>());
}

TCorvane *TMainForm::connectForAction()
{
    // The user asked for this action: its failure is told, also when the
    // loss of the server was told before.
    const bool toldBefore = m_offlineReported;
    if (!m_corvane && !Connect() && toldBefore)
        ReportOffline();
    return m_corvane.get();
}

TCorvane *TMainForm::corvaneForAction()
{
    if (!m_corvane)
        ReportOffline();
    return m_corvane.get();
}

void TMainForm::setProgress(int total, int current)
{
    ui->Progress->setTotalParts(total);
    ui->Progress->setPartsComplete(current);
}

void TMainForm::setDetail(const QString &text)
{
    ui->DetailStatus->setText(text);
}

void TMainForm::setPageChangesEnabled(bool enabled)
{
    ui->Pages->tabBar()->setEnabled(enabled);
}

void TMainForm::WireHandlers()
{
    // Each of the design's components calls its handler; the handlers forward
    // to the pages.
    for (QAbstractButton *button : {ui->bQuickStat, ui->bDetailStat}) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { guarded([&] { bGetStatsClick(button); }); });
    }
    OnClick(ui->bSaveStats, &TMainForm::bSaveStatsClick);
    OnClick(ui->bSaveCSV, &TMainForm::bSaveCSVClick);
    OnClick(ui->bPost, &TMainForm::bPostClick);

    connect(ui->lbScoreGroups, &QAbstractItemView::clicked, this,
            [this] { guarded([this] { lbScoreGroupsClick(); }); });
    connect(ui->lbScoreArticles, &QAbstractItemView::clicked, this,
            [this] { guarded([this] { lbScoreArticlesClick(); }); });
    connect(ui->lbScoreArticles, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { lbScoreArticlesDblClick(); }); });
    m_scoresPage->wireGroupKeys([this] { guarded([this] { lbScoreGroupsClick(); }); });
    m_scoresPage->wireArticleKeys([this] { guarded([this] { lbScoreArticlesClick(); }); },
                                  [this] { guarded([this] { lbScoreArticlesDblClick(); }); });

    m_filesPage->wireClicks([this] { guarded([this] { lbViewDirClick(); }); },
                            [this] { guarded([this] { lbViewFilesClick(); }); });
    OnClick(ui->bIOSave, &TMainForm::bIOSaveClick);
    OnClick(ui->bIODelete, &TMainForm::bIODeleteClick);

    // Only a scope the user picks changes the tag; a choice made from code
    // (restoring the settings) does not.
    connect(ui->cbSearchWhat, &QComboBox::activated, this,
            [this] { guarded([this] { cbSearchWhatChange(); }); });
    OnClick(ui->bSearch, &TMainForm::bSearchClick);
    m_searchPage->wireEnter([this] { guarded([this] { bSearchClick(); }); });
    OnClick(ui->bStopSearch, &TMainForm::bStopSearchClick);
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(ui->bSGAll), static_cast<QAbstractButton *>(ui->bSGNone),
          static_cast<QAbstractButton *>(ui->RzToolbarButton4)})
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { guarded([this, button] { bSGClick(button); }); });
    connect(ui->lbSearchMatches, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { lbSearchMatchesDblClick(); }); });
}

// The handlers of the pages' components.

void TMainForm::bGetStatsClick(QObject *Sender)
{
    m_statsPage->getStats(Sender == ui->bDetailStat);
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

void TMainForm::bIODeleteClick()
{
    m_filesPage->remove();
}

widgets::FindBar *TMainForm::FileFindBar() const
{
    return m_filesPage->findBar();
}

void TMainForm::bSearchClick()
{
    m_searchPage->search();
}

void TMainForm::bStopSearchClick()
{
    m_searchPage->stop();
}

void TMainForm::lbSearchMatchesDblClick()
{
    m_searchPage->matchDblClick();
}

void TMainForm::bSGClick(QObject *Sender)
{
    m_searchPage->selectGroups(Sender);
}

void TMainForm::cbSearchWhatChange()
{
    m_searchPage->scopeChange();
}
