#pragma once

// A Dialogs object for tests: answers from a script and logs what was shown.

#include "widgets/dialogs.h"

#include <deque>
#include <vector>

namespace widgets {

// Answers dialogs from scripted answers and keeps a log of what was shown.
class ScriptedDialogs : public Dialogs
{
public:
    enum class Kind
    {
        Message,
        Question,
        Save
    };
    struct Shown
    {
        Kind kind;
        QString title;
        QString text;
        Icon icon = Icon::None;
        bool yesIsDefault = false;
        SaveDialogOptions save;
    };

    // Answers of the next questions, in order; when none is left, No.
    std::deque<bool> yesAnswers;
    // Answers of the next save dialogs, in order; when none is left, cancel.
    std::deque<QString> saveAnswers;

    const std::vector<Shown> &shown() const { return m_shown; }
    // The texts shown, in order.
    QStringList texts() const;
    void clear() { m_shown.clear(); }

    void showMessage(QWidget *parent, const QString &title, const QString &text,
                     Icon icon) override;
    bool askYesNo(QWidget *parent, const QString &title, const QString &text, Icon icon,
                  bool yesIsDefault) override;
    QString getSaveFileName(QWidget *parent, const SaveDialogOptions &options) override;

private:
    std::vector<Shown> m_shown;
};

} // namespace widgets
