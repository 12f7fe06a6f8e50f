#pragma once

// The window of the rule tally: the report in a fixed-pitch list, with Copy
// (the report as text) and Save CSV (the counts as CSV lines). Escape closes
// it.

#include <QByteArray>
#include <QList>
#include <QWidget>

namespace widgets {
class TextListBox;
}

namespace app {

class PageHost;

class TallyView : public QWidget
{
public:
    TallyView(PageHost &host, QWidget &parent);

    // Shows `report`; Save CSV writes `csv`.
    void showTally(const QList<QByteArray> &report, QList<QByteArray> csv);
    void copyReport() const;
    void saveCsv();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PageHost &m_host;
    widgets::TextListBox *m_list;
    QList<QByteArray> m_csv;
    bool m_fitted = false; // grown to its first report
};

} // namespace app
