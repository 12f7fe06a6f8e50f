#pragma once

// The message viewer: shows the text of one article line by line, modally. One
// instance lives for the whole run; it is hidden, not destroyed, between uses
// and remembers its placement in the settings file.

#include "app/shellservices.h"
#include "text/texthit.h"
#include "widgets/formstorage.h"

#include <QByteArray>
#include <QDialog>

#include <memory>
#include <tuple>

namespace widgets {
class Dialogs;
class FindBar;
class TextListBox;
} // namespace widgets
namespace Ui {
class TMsgShowForm;
}

namespace app {
class HitMarker;
}

class TMsgShowForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMsgShowForm(const app::ShellServices &services, QWidget *parent = nullptr);
    ~TMsgShowForm() override;

    // Replaces the lines of the list by the lines of `text`.
    void SetMessage(const QByteArray &text);
    // Shows `Text` and returns when the user has closed the window. The hits
    // (positions in `Text`) are marked and the first is scrolled into view.
    void ShowTextMessage(const QByteArray &Text, const QList<text::TextHit> &hits = {});
    // Marks the hits, positions in `text` as last given to SetMessage; none
    // clears the marks.
    void setHits(const QByteArray &text, const QList<text::TextHit> &hits);
    // The marked parts of the lines: row, first byte of the line and length.
    QList<std::tuple<int, int, int>> hitMarks() const;
    // Scrolls the first hit into view.
    void showFirstHit();

    widgets::TextListBox *lbMessage() const;
    // Ctrl+F, F3: finding text in the message.
    widgets::FindBar *findBar() const { return m_findBar; }

    widgets::FormStorage Storage;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate(const app::ShellServices &services);
    void FormClose();
    void closeRequested();

    std::unique_ptr<Ui::TMsgShowForm> m_ui;
    app::HitMarker *m_hitMarks;
    widgets::FindBar *m_findBar = nullptr;
};
