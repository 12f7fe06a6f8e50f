#pragma once

// The Statistics page: the report of a quick or detailed run, saving it as
// text or CSV, posting it, and the chart beside it with its visibility kept
// in the settings file. Every complete run is kept in the server's statistics
// history, so that the chart can show each group's growth since the run
// before.

#include <QString>

class PageHost;
class QAbstractButton;
class StatsChart;
namespace Ui {
class TMainForm;
}
namespace platform {
class IniProfile;
}

class StatsPage
{
public:
    // `historyFolder`: where the runs are kept for the chart's growth.
    StatsPage(Ui::TMainForm &ui, PageHost &host, QString historyFolder);

    void getStats(bool detailed);
    void save();
    void saveCsv();
    void post();

    void saveSettings(platform::IniProfile &profile, const QString &windowSection);
    void restoreSettings(const platform::IniProfile &profile, const QString &windowSection);

private:
    Ui::TMainForm &ui;
    PageHost &m_host;
    QString m_historyFolder;
    StatsChart *m_chart = nullptr;
    QAbstractButton *m_chartButton = nullptr;
};
