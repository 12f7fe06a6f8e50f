#pragma once

// A progress bar counted in parts: it shows the done parts as a whole
// percentage of the total parts, rounded. Done parts never exceed the total; a
// total of 0 shows 0 percent; a new total starts the count again at 0.

#include <QProgressBar>

namespace widgets {

class PartsProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit PartsProgressBar(QWidget *parent = nullptr);

    void setTotalParts(int total);
    int partsComplete() const { return m_done; }
    void setPartsComplete(int done);
    // The percentage shown.
    int percent() const { return value(); }

private:
    void showParts();

    int m_total = 0;
    int m_done = 0;
};

} // namespace widgets
