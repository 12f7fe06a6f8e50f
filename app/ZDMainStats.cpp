// The Statistics page of the main window: the report of a quick or detailed
// run, saving it as text or CSV, posting it, and the chart beside it.

#include "app/ZDMain.h"

#include "app/Shell.h"
#include "app/StatsChart.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "stats/statsreport.h"
#include "text/zbStr.h"
#include "ui_ZDMain.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

namespace {

// The posted mark of the report shown: 0 not yet posted, 1 posted.
const char PostedTag[] = "Tag";

// The chart's visibility is kept in a section of its own, so that the window's
// section holds exactly its usual keys; it is written only while the chart is
// hidden.
QString chartSection(const widgets::FormStorage &storage)
{
    return storage.IniSection + QStringLiteral(".StatsChart");
}
constexpr QLatin1StringView ChartVisibleKey("Visible");

} // namespace

void TMainForm::InitStatsPage()
{
    // The report's numbers are right-aligned in columns: a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(9);
    ui->lbStats->setFont(fixed);
    ui->bQuickStat->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->bDetailStat->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->bSaveStats->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->bSaveCSV->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    ui->bPost->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));

    for (QAbstractButton *button : {ui->bQuickStat, ui->bDetailStat}) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { Guarded([&] { bGetStatsClick(button); }); });
    }
    OnClick(ui->bSaveStats, &TMainForm::bSaveStatsClick);
    OnClick(ui->bSaveCSV, &TMainForm::bSaveCSVClick);
    OnClick(ui->bPost, &TMainForm::bPostClick);

    // The chart shares the page with the report through a splitter that takes
    // the place of the report's group box.
    auto *splitter = new QSplitter(Qt::Horizontal, ui->tsStatsBody);
    splitter->setObjectName(QStringLiteral("StatsChartSplitter"));
    splitter->setChildrenCollapsible(false);
    delete ui->tsStatsBodyLayout->replaceWidget(ui->gbResults, splitter);
    splitter->addWidget(ui->gbResults);
    m_statsChart = new StatsChart(splitter);
    m_statsChart->setObjectName(QStringLiteral("StatsChart"));
    splitter->addWidget(m_statsChart);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *chartButton = new QToolButton(ui->RzToolbar2);
    chartButton->setObjectName(QStringLiteral("bStatsChart"));
    chartButton->setText(QStringLiteral("Chart"));
    chartButton->setToolTip(QStringLiteral("Show or hide the chart of the groups"));
    chartButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    chartButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chartButton->setAutoRaise(true);
    chartButton->setCheckable(true);
    chartButton->setChecked(true);
    // Before the toolbar's closing stretch.
    ui->RzToolbar2Layout->insertWidget(ui->RzToolbar2Layout->count() - 1, chartButton);
    connect(chartButton, &QToolButton::toggled, m_statsChart, &QWidget::setVisible);
    m_statsChartButton = chartButton;
}

void TMainForm::bGetStatsClick(QObject *Sender)
{
    if (!m_corvane && !Connect())
        return;
    ui->bSaveStats->setEnabled(true);
    ui->bSaveCSV->setEnabled(true);
    ui->bPost->setEnabled(true);
    ui->bPost->setProperty(PostedTag, 0);
    const bool detailed = Sender == ui->bDetailStat;

    // A monotonic clock: a change of the system time during the run does not
    // distort the figure.
    QElapsedTimer clock;
    clock.start();
    m_corvane->LoadGroups();
    m_corvane->ReadAllStats(detailed);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;

    ui->lbStats->setLines(stats::buildReport(*m_corvane, detailed, elapsed, GetRegionalSettings(),
                                             QDateTime::currentDateTime()));
    m_statsChart->ShowBars(stats::rankBars(*m_corvane, false),
                           detailed ? stats::rankBars(*m_corvane, true) : QList<stats::StatsBar>());
}

void TMainForm::bSaveStatsClick()
{
    const QString path = m_dialogs.getSaveFileName(this, SaveDialog);
    if (!path.isEmpty())
        platform::saveTextLines(path, ui->lbStats->lines());
}

void TMainForm::bSaveCSVClick()
{
    SaveDialog.defaultExt = QStringLiteral(".csv");
    SaveDialog.filterIndex = 2;
    // Text files come first again for the next save, however this one ends.
    const auto restore = qScopeGuard([this] {
        SaveDialog.defaultExt = QStringLiteral(".txt");
        SaveDialog.filterIndex = 1;
    });
    const QString path = m_dialogs.getSaveFileName(this, SaveDialog);
    if (path.isEmpty() || !m_corvane)
        return;
    platform::saveTextLines(
        path, stats::buildCsv(*m_corvane, GetRegionalSettings(), QDateTime::currentDateTime()));
}

void TMainForm::bPostClick()
{
    if (ui->bPost->property(PostedTag).toInt() != 0 &&
        !m_dialogs.askYesNo(
            this, QStringLiteral("Confirmation"),
            QStringLiteral("These statistics have already been posted. Really post again?"),
            widgets::Dialogs::Icon::None, false))
        return;
    if (!m_corvane)
        return;
    if (m_corvane->PostArticle(stats::PostGroup, stats::PostFrom, stats::PostSubject,
                               stats::postBody(ui->lbStats->lines()))) {
        ui->DetailStatus->setText(QStringLiteral("Statistics posted to internal.misc"));
        ui->bPost->setProperty(PostedTag, 1);
    } else {
        m_dialogs.showMessage(this, ApplicationTitle(), QStringLiteral("Error posting article"),
                              widgets::Dialogs::Icon::None);
    }
}

void TMainForm::StatsChartSave(platform::IniProfile &Profile)
{
    const QString section = chartSection(Storage);
    Profile.eraseSection(section);
    if (!m_statsChartButton->isChecked())
        Profile.writeInt(section, ChartVisibleKey, 0);
}

void TMainForm::StatsChartRestore(const platform::IniProfile &Profile)
{
    const QString section = chartSection(Storage);
    if (Profile.hasKey(section, ChartVisibleKey))
        m_statsChartButton->setChecked(Profile.readString(section, ChartVisibleKey).trimmed() !=
                                       QLatin1String("0"));
}
