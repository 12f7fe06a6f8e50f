#include "app/statspage.h"

#include "app/appinfo.h"
#include "app/pagehost.h"
#include "app/statschart.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "stats/statsgrowth.h"
#include "stats/statshistory.h"
#include "stats/statsreport.h"
#include "text/zbStr.h"
#include "widgets/accessiblenames.h"
#include "widgets/dialogs.h"
#include "widgets/textlistbox.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDate>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

namespace app {

namespace {

// The posted mark of the report shown: 0 not yet posted, 1 posted.
const char PostedTag[] = "Tag";

// The chart's visibility is kept in a section of its own, so that the window's
// section holds exactly its usual keys; it is written only while the chart is
// hidden.
QString chartSection(const QString &windowSection)
{
    return windowSection + QStringLiteral(".StatsChart");
}
constexpr QLatin1StringView ChartVisibleKey("Visible");

} // namespace

StatsPage::StatsPage(const Controls &controls, PageHost &host, QString historyFolder)
    : m_ui(controls), m_host(host), m_historyFolder(std::move(historyFolder)),
      m_run(host.window(), [this](bool running) {
          m_ui.bQuickStat->setEnabled(!running);
          m_ui.bDetailStat->setEnabled(!running);
          m_stopButton->setEnabled(running);
      })
{
    QWidget &window = host.window();
    // The report's numbers are right-aligned in columns: a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(9);
    m_ui.lbStats->setFont(fixed);
    m_ui.bQuickStat->setIcon(window.style()->standardIcon(QStyle::SP_MediaPlay));
    m_ui.bDetailStat->setIcon(window.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_ui.bSaveStats->setIcon(window.style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_ui.bSaveCSV->setIcon(window.style()->standardIcon(QStyle::SP_DriveHDIcon));
    m_ui.bPost->setIcon(window.style()->standardIcon(QStyle::SP_ArrowUp));

    // The chart shares the page with the report through a splitter that takes
    // the place of the report's group box.
    auto *splitter = new QSplitter(Qt::Horizontal, m_ui.tsStatsBody);
    splitter->setObjectName(QStringLiteral("StatsChartSplitter"));
    splitter->setChildrenCollapsible(false);
    delete m_ui.tsStatsBodyLayout->replaceWidget(m_ui.gbResults, splitter);
    splitter->addWidget(m_ui.gbResults);
    m_chart = new StatsChart(splitter);
    m_chart->setObjectName(QStringLiteral("StatsChart"));
    splitter->addWidget(m_chart);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *chartButton = new QToolButton(m_ui.RzToolbar2);
    chartButton->setObjectName(QStringLiteral("bStatsChart"));
    chartButton->setText(QStringLiteral("Chart"));
    chartButton->setToolTip(QStringLiteral("Show or hide the chart of the groups"));
    chartButton->setIcon(window.style()->standardIcon(QStyle::SP_FileDialogListView));
    chartButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chartButton->setAutoRaise(true);
    chartButton->setCheckable(true);
    chartButton->setChecked(true);
    // Before the toolbar's closing stretch.
    m_ui.RzToolbar2Layout->insertWidget(m_ui.RzToolbar2Layout->count() - 1, chartButton);

    // Stop, right of Detailed.
    m_stopButton = new QToolButton(m_ui.RzToolbar2);
    m_stopButton->setObjectName(QStringLiteral("bStopStats"));
    m_stopButton->setText(QStringLiteral("Stop"));
    m_stopButton->setToolTip(QStringLiteral("Stop the running statistics"));
    m_stopButton->setIcon(window.style()->standardIcon(QStyle::SP_BrowserStop));
    m_stopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stopButton->setAutoRaise(true);
    m_stopButton->setEnabled(false);
    m_ui.RzToolbar2Layout->insertWidget(m_ui.RzToolbar2Layout->indexOf(m_ui.bDetailStat) + 1,
                                        m_stopButton);
    QObject::connect(m_stopButton, &QAbstractButton::clicked, &window, [this] { stop(); });
    QObject::connect(chartButton, &QToolButton::toggled, m_chart, &QWidget::setVisible);
    QObject::connect(m_chart, &StatsChart::baselineChanged, m_chart, [this] { showGrowth(); });
    m_chartButton = chartButton;
    // Tab follows the page from the toolbar down, left pane before right.
    widgets::setTabChain({m_ui.bQuickStat, m_ui.bDetailStat, m_stopButton, m_ui.bSaveStats,
                          m_ui.bSaveCSV, m_ui.bPost, chartButton, m_ui.lbStats, m_chart->measure(),
                          m_chart->baseline()});
}

namespace {

constexpr char StoppedLine[] =
    "The run was stopped: the figures are those of the groups read until then.";

// Whether the server no longer answers at all (asked after a failure).
bool serverGone(TCorvane &corvane)
{
    try {
        corvane.IsIdle();
        return false;
    } catch (const platform::AutomationError &error) {
        return error.serverUnreachable();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

void StatsPage::getStats(bool detailed)
{
    TCorvane *corvane = m_host.connectForAction();
    if (!corvane || m_run.isRunning())
        return;
    // Nothing of the report before is saved or posted while the run goes on.
    for (QWidget *button : {m_ui.bSaveStats, m_ui.bSaveCSV, m_ui.bPost})
        button->setEnabled(false);

    // No report of a run that failed: nothing stays to be saved or posted as
    // if it were one. A server that stopped during the run (a group it could
    // not read, and then no answer at all) is said in words, and the window
    // goes offline at once.
    const auto noReport = [this] {
        m_ui.lbStats->clear();
        m_kept = {};
        m_chart->showBars({}, {});
        m_chart->showGrowth({}, {}, QString());
        for (QWidget *button : {m_ui.bSaveStats, m_ui.bSaveCSV, m_ui.bPost})
            button->setEnabled(false);
    };
    const auto stopped = [this, detailed] {
        m_host.serverStopped(
            QStringLiteral("The Corvane server stopped during the %1 statistics; no report was "
                           "made, and the run is not kept in the history. Start the server and "
                           "run them again.")
                .arg(detailed ? QStringLiteral("detailed") : QStringLiteral("quick")));
    };
    // The run shows its progress in the status bar and lets the event loop
    // run after each group, so that Stop works.
    const StoppableRun::Scope running = m_run.start();
    const run::Observer observer =
        m_run.observer([this](const QByteArray &text, int64_t done, int64_t total) {
            m_host.setProgress(int(total), int(done));
            m_host.setDetail(text::displayTextOf(text));
            m_run.yield();
        });
    stats::RunInfo run;
    try {
        run = stats::run(*corvane, detailed, observer);
    } catch (const std::exception &) {
        noReport();
        if (!serverGone(*corvane))
            throw;
        stopped();
        return;
    }
    if (!run.complete && serverGone(*corvane)) {
        noReport();
        stopped();
        return;
    }
    for (QWidget *button : {m_ui.bSaveStats, m_ui.bSaveCSV, m_ui.bPost})
        button->setEnabled(true);
    m_ui.bPost->setProperty(PostedTag, 0);
    const QDateTime now = QDateTime::currentDateTime();
    QList<QByteArray> report =
        stats::reportLines(*corvane, detailed, run.seconds, text::regionalSettings(), now);
    if (m_run.stopRequested()) {
        // The figures of the groups read so far, said to be so; nothing of it
        // is posted or kept.
        report << QByteArray() << QByteArray(StoppedLine);
        m_ui.lbStats->setLines(report);
        m_ui.bPost->setEnabled(false);
        m_chart->showBars({}, {});
        m_chart->showGrowth({}, {}, QString());
        m_host.setDetail(QString::fromLatin1(StoppedLine));
        return;
    }
    m_ui.lbStats->setLines(report);
    m_chart->showBars(stats::rankBars(*corvane, false),
                      detailed ? stats::rankBars(*corvane, true) : QList<stats::StatsBar>());

    m_kept = stats::keepRun(*corvane, run, now, m_historyFolder);
    showGrowth();
    // The report stands; what became of the history is a line in the status bar.
    if (!m_kept.message.isEmpty())
        m_host.setDetail(m_kept.message);
}

void StatsPage::showGrowth()
{
    std::optional<stats::RunRecord> base;
    const qint64 day = 24 * 3600;
    switch (m_chart->baseline()->currentIndex()) {
    case StatsChart::SinceYesterday:
        base = stats::runNearest(m_kept.earlier, m_kept.current.time - day);
        break;
    case StatsChart::SinceAWeekAgo:
        base = stats::runNearest(m_kept.earlier, m_kept.current.time - 7 * day);
        break;
    default:
        base = m_kept.previous;
    }
    if (!base) {
        m_chart->showGrowth({}, {}, QString());
        return;
    }
    const stats::Growth growth = stats::growthBetween(*base, m_kept.current);
    m_chart->showGrowth(stats::rankGrowth(growth, false),
                        growth.bytes ? stats::rankGrowth(growth, true) : QList<stats::StatsBar>(),
                        stats::runTimeText(growth.since));
}

void StatsPage::stop()
{
    m_run.requestStop();
}

bool StatsPage::deferClose()
{
    if (!m_run.deferClose())
        return false;
    stop();
    return true;
}

// "zedora-statistics-2026-12-31.txt": the report of today, named so.
QString StatsPage::proposedName(const QString &extension)
{
    return QStringLiteral("zedora-statistics-") + QDate::currentDate().toString(Qt::ISODate) +
           extension;
}

void StatsPage::save()
{
    widgets::SaveDialogOptions options = m_host.saveDialog();
    options.fileName = proposedName(QStringLiteral(".txt"));
    const QString path = m_host.askSaveFile(&m_host.window(), options);
    if (!path.isEmpty())
        platform::saveTextLines(path, m_ui.lbStats->lines());
}

void StatsPage::saveCsv()
{
    widgets::SaveDialogOptions &options = m_host.saveDialog();
    options.defaultExt = QStringLiteral(".csv");
    options.filterIndex = 2;
    // Text files come first again for the next save, however this one ends.
    const auto restore = qScopeGuard([&options] {
        options.defaultExt = QStringLiteral(".txt");
        options.filterIndex = 1;
    });
    widgets::SaveDialogOptions asked = options;
    asked.fileName = proposedName(QStringLiteral(".csv"));
    const QString path = m_host.askSaveFile(&m_host.window(), asked);
    // The figures belong to the connection they were read from.
    const TCorvane *corvane = m_host.corvane();
    if (path.isEmpty() || !corvane)
        return;
    platform::saveTextLines(
        path, stats::reportCsv(*corvane, text::regionalSettings(), QDateTime::currentDateTime()));
}

void StatsPage::post()
{
    if (m_ui.bPost->property(PostedTag).toInt() != 0 &&
        !m_host.dialogs().askYesNo(
            &m_host.window(), QStringLiteral("Confirmation"),
            QStringLiteral("These statistics have already been posted. Really post again?"),
            widgets::Dialogs::Icon::None, false))
        return;
    TCorvane *corvane = m_host.connectForAction();
    if (!corvane)
        return;
    if (corvane->PostArticle(stats::PostGroup, stats::PostFrom, stats::PostSubject,
                             stats::postBody(m_ui.lbStats->lines()))) {
        m_host.setDetail(QStringLiteral("Statistics posted to internal.misc"));
        m_ui.bPost->setProperty(PostedTag, 1);
    } else {
        m_host.dialogs().showMessage(&m_host.window(), applicationTitle(),
                                     QStringLiteral("Error posting article"),
                                     widgets::Dialogs::Icon::None);
    }
}

void StatsPage::saveSettings(platform::IniProfile &profile, const QString &windowSection)
{
    const QString section = chartSection(windowSection);
    profile.eraseSection(section);
    if (!m_chartButton->isChecked())
        profile.writeInt(section, ChartVisibleKey, 0);
}

void StatsPage::restoreSettings(const platform::IniProfile &profile, const QString &windowSection)
{
    const QString section = chartSection(windowSection);
    if (profile.hasKey(section, ChartVisibleKey))
        m_chartButton->setChecked(profile.readString(section, ChartVisibleKey).trimmed() !=
                                  QLatin1String("0"));
}

} // namespace app
