#pragma once

// A find bar under a text list box: Ctrl+F opens it, typing or Enter finds the
// next line holding the text (case is ignored), F3 and Shift+F3 step through
// the hits, Escape closes it. The line found is selected and scrolled into
// view, and the bar shows which hit it is of how many ("3 of 120").

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;

namespace widgets {

class TextListBox;

// The rows of `lines` whose shown text contains `needle`, case ignored.
QList<int> findLines(const QList<QByteArray> &lines, const QString &needle);

class FindBar : public QWidget
{
    Q_OBJECT
public:
    // The shortcuts work while the focus is anywhere inside `scope`. The bar
    // starts hidden; the caller puts it into a layout.
    FindBar(TextListBox *box, QWidget *scope, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    // "n of m", "Not found" or empty.
    QString statusText() const;

    // Shows the bar with its text selected for typing over.
    void open();
    // The next or the previous hit, from the selected line on, wrapping round.
    void findNext();
    void findPrevious();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void find(int direction, bool fromCurrent);
    void textEdited();

    TextListBox *m_box;
    QLineEdit *m_edit;
    QLabel *m_status;
    QTimer *m_typing;
    QList<int> m_hits;
    bool m_stale = true; // m_hits belong to another text or other lines
};

} // namespace widgets
