#pragma once

// The Statistics page: the report of a quick or detailed run, saving it as
// text or CSV, posting it, and the chart beside it with its visibility kept
// in the settings file. Every complete run is kept in the server's statistics
// history, so that the chart can show each group's growth since the run
// before. A run can be stopped (a detailed run over a slow news server takes
// minutes): its report says so, and it is neither posted nor kept.

#include "app/stoppablerun.h"

#include "stats/statshistory.h"

#include <QString>

class QAbstractButton;
class QFrame;
class QGroupBox;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;
namespace platform {
class IniProfile;
}
namespace widgets {
class TextListBox;
}

namespace app {

class PageHost;
class StatsChart;

class StatsPage
{
public:
    // The widgets of the window's form that the page works with.
    struct Controls
    {
        QToolButton *bQuickStat;
        QToolButton *bDetailStat;
        QToolButton *bSaveStats;
        QToolButton *bSaveCSV;
        QToolButton *bPost;
        // The toolbar, where the page adds the chart's button.
        QFrame *RzToolbar2;
        QHBoxLayout *RzToolbar2Layout;
        // The page's body, where a splitter shares the report's place with the chart.
        QWidget *tsStatsBody;
        QVBoxLayout *tsStatsBodyLayout;
        QGroupBox *gbResults;
        widgets::TextListBox *lbStats;
    };

    // `historyFolder`: where the runs are kept for the chart's growth.
    StatsPage(const Controls &controls, PageHost &host, QString historyFolder);

    void getStats(bool detailed);
    // Stop: the running run ends after the group it reads.
    void stop();
    // A close of the window while a run goes on: stops it, the window closes
    // once it has ended.
    bool deferClose();
    void save();
    void saveCsv();
    void post();

    void saveSettings(platform::IniProfile &profile, const QString &windowSection);
    void restoreSettings(const platform::IniProfile &profile, const QString &windowSection);

private:
    // The chart's growth of the last run against the kept run that its
    // baseline chooses.
    void showGrowth();

    static QString proposedName(const QString &extension);
    const Controls m_ui;
    PageHost &m_host;
    QString m_historyFolder;
    // The last run as kept, with the runs kept before it.
    stats::KeptRun m_kept;
    StatsChart *m_chart = nullptr;
    QAbstractButton *m_chartButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    StoppableRun m_run;
};

} // namespace app
