#pragma once

// The message viewer: shows the text of one article line by line, modally. One
// instance lives for the whole run; it is hidden, not destroyed, between uses
// and remembers its placement in the settings file.

#include "FormStorage.h"
#include "ShellServices.h"

#include <QByteArray>
#include <QDialog>

#include <memory>

namespace platform {
class Dialogs;
class FindBar;
class TextListBox;
} // namespace platform
namespace Ui {
class TMsgShowForm;
}

class TMsgShowForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMsgShowForm(const TShellServices &services, QWidget *parent = nullptr);
    ~TMsgShowForm() override;

    // Replaces the lines of the list by the lines of `Text`.
    void SetMessage(const QByteArray &Text);
    // Shows `Text` and returns when the user has closed the window.
    void ShowTextMessage(const QByteArray &Text);

    platform::TextListBox *lbMessage() const;
    // Ctrl+F, F3: finding text in the message.
    platform::FindBar *FindBar() const { return m_findBar; }

    TFormStorage Storage;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate(const TShellServices &services);
    void FormClose();
    void CloseRequested();

    std::unique_ptr<Ui::TMsgShowForm> ui;
    platform::FindBar *m_findBar = nullptr;
};
