#include "app/ZDMain.h"

#include "app/Shell.h"
#include "app/ZDShowMessage.h"
#include "app/zbAbout.h"
#include "ui_ZDMain.h"
#include "widgets/clicklabel.h"
#include "widgets/idlemonitor.h"
#include "widgets/textlistbox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace {

// Articles of this length or more are shown only after a question.
constexpr int LongMessageLength = 30000;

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
    Storage.SaveOnDestroy();
}

void TMainForm::Guarded(const std::function<void()> &Handler)
{
    try {
        Handler();
    } catch (const std::exception &error) {
        ShowException(error);
    }
}

namespace {

// How often the window tries to reach a server it has lost.
constexpr int ReconnectIntervalMs = 10000;

QString NotAnsweringText(const QString &Technical)
{
    return QStringLiteral("The Corvane server is not answering (%1).").arg(Technical);
}

} // namespace

void TMainForm::ShowException(const std::exception &Error)
{
    // A server that went away is a state of the window, not an error of the
    // handler that met it.
    const auto *automation = dynamic_cast<const platform::AutomationError *>(&Error);
    if (automation && automation->serverUnreachable()) {
        GoOffline(NotAnsweringText(automation->message()));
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
    // Once per loss of the server; later failed attempts only keep the status.
    if (!std::exchange(m_offlineReported, true))
        m_dialogs.showMessage(this, ApplicationTitle(), Message, widgets::Dialogs::Icon::Critical);
}

void TMainForm::OnClick(QAbstractButton *Button, void (TMainForm::*Handler)())
{
    connect(Button, &QAbstractButton::clicked, this,
            [this, Handler] { Guarded([&] { (this->*Handler)(); }); });
}

void TMainForm::FormCreate(const ShellServices &Services)
{
    setWindowTitle(ApplicationTitle() + QLatin1Char(' ') + m_aboutBox.VersionText());
    // The random numbers (the about box's picture) come from a generator that
    // the system seeds.
    connect(m_aboutBox.Image(), &widgets::ClickLabel::clicked, this,
            [this] { Guarded([this] { AboutImageClick(); }); });

    resize(600, 400);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        setGeometry(centred);
    }
    Storage.IniFileName = Services.SettingsFile;
    Storage.Screen = Services.Screen;
    Storage.SaveProperties = [this](platform::IniProfile &p) { StorageSaveProperties(p); };
    Storage.RestoreProperties = [this](const platform::IniProfile &p) {
        StorageRestoreProperties(p);
    };
    Storage.OnRestorePlacement = [this] { StorageRestorePlacement(); };
    Storage.OnSavePlacement = [this] { StorageSavePlacement(); };

    ui->RzToolbarButton2->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    ui->bExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui->bJoke->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    OnClick(ui->RzToolbarButton2, &TMainForm::RzToolbarButton2Click);
    OnClick(ui->bExit, &TMainForm::bExitClick);
    OnClick(ui->bJoke, &TMainForm::bJokeClick);
    connect(ui->Pages, &QTabWidget::currentChanged, this, [this] {
        if (!m_selectingPage)
            Guarded([this] { UserPageChange(); });
    });
    connect(AppEvents, &widgets::IdleMonitor::idle, this, &TMainForm::IdleTick);
    m_reconnect = new QTimer(this);
    connect(m_reconnect, &QTimer::timeout, this, [this] {
        if (!m_corvane)
            Guarded([this] { Connect(); });
    });
    InitStatsPage();
    InitFilesPage();
    InitSearchPage();
    InitScoresPage();

    SelectPage(ui->tsStats);
    ui->cbSearchWhat->setCurrentIndex(0);
    Storage.RestoreFormPlacement();

    Connect();
    PagesChange();
}

bool TMainForm::Connect()
{
    connection::ConnectFailure failure;
    std::unique_ptr<TCorvane> corvane = TCorvane::Create(m_factory, &failure);
    if (!corvane) {
        GoOffline(failure.ServerUnreachable
                      ? NotAnsweringText(failure.Reason)
                      : QStringLiteral("Cannot connect to the Corvane server: ") + failure.Reason);
        return false;
    }
    m_corvane = std::move(corvane);
    m_offlineReported = false;
    m_reconnect->stop();
    m_corvane->OnProgress = [this](const QByteArray &Text, int32_t Total, int32_t Current) {
        return ShowProgress(Text, Total, Current);
    };
    ui->MainStatus->setText(QStringLiteral("Corvane BUSY"));
    ui->MainStatus->setToolTip(platform::displayTextOf(m_corvane->ServerInfo));
    return true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        FormShow();
        Storage.RestoreFormPlacement();
    }
    QWidget::showEvent(event);
}

void TMainForm::FormShow() {}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A rule tally or a search in progress holds the connection: it stops
    // first, and the window closes when it has.
    if (m_tallyRunning) {
        m_tallyStop = true;
        m_closeAfterTally = true;
        event->ignore();
        return;
    }
    if (DeferCloseForSearch()) {
        event->ignore();
        return;
    }
    // The close request is accepted: the store saves, then the window's own
    // close work runs.
    Storage.SaveFormPlacement();
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    Storage.SaveFormPlacement();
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
    ui->Progress->SetTotalParts(Total);
    ui->Progress->SetPartsComplete(Current);
    ui->DetailStatus->setText(platform::displayTextOf(Text));
    // Drawn now: the caller's loop goes on without the event loop running.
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
        ScoresPageEnter();
    else if (page == ui->tsSearch)
        SearchPageEnter();
    else if (page == ui->tsFileView)
        ViewFilesPageEnter();
}

void TMainForm::FillGroupList(QListWidget *Box)
{
    if (m_corvane)
        m_corvane->LoadGroups(); // a failed reload lists what the table holds
    Box->clear();
    if (!m_corvane)
        return;
    for (const TGroupInfo &group : m_corvane->Groups) {
        auto *item = new QListWidgetItem(platform::displayTextOf(group.Name));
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
