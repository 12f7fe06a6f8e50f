#pragma once

// The dialogs a window shows: message boxes, yes/no questions and the file-save
// dialog. Windows get a Dialogs object through their constructors, so that
// tests can answer the dialogs (ScriptedDialogs) instead of a user.

#include <QString>
#include <QStringList>

class QWidget;

namespace widgets {

// The settings of a file-save dialog.
struct SaveDialogOptions
{
    // Pairs of description and pattern separated by "|", e.g.
    // "Textfiles|*.txt|All Files|*.*".
    QString filter;
    int filterIndex = 1; // the pair chosen at start, counted from 1
    QString defaultExt;  // added to a name typed without extension, e.g. ".txt"
    QString fileName;    // initial file name, proposed to the user
    QString folder;      // the folder the dialog opens in; empty: the dialog's choice
    bool overwritePrompt = true;
};

// "Textfiles|*.txt|All Files|*.*" as name filters: "Textfiles (*.txt)", ...
QStringList nameFiltersOf(const QString &filter);

class Dialogs
{
public:
    enum class Icon
    {
        None,
        Information,
        Warning,
        Critical
    };

    virtual ~Dialogs() = default;

    // A message box with an OK button.
    virtual void showMessage(QWidget *parent, const QString &title, const QString &text,
                             Icon icon) = 0;
    // A question with the buttons Yes and No; Escape or closing the box
    // answers No. True for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text, Icon icon,
                          bool yesIsDefault) = 0;
    // The file the user chose to save to, or an empty text when cancelled.
    virtual QString getSaveFileName(QWidget *parent, const SaveDialogOptions &options) = 0;
};

// The dialogs of the desktop: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs
{
public:
    void showMessage(QWidget *parent, const QString &title, const QString &text,
                     Icon icon) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text, Icon icon,
                  bool yesIsDefault) override;
    QString getSaveFileName(QWidget *parent, const SaveDialogOptions &options) override;
};

} // namespace widgets
