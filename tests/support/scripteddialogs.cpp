/*
 * Each dialog call appends an entry to one log and returns at once, taking its answer, where it
 * has one, from the front of a queue.
 */
#include "tests/support/scripteddialogs.h"

namespace widgets {

// A save dialog is logged with an empty text, so the positions here match those in shown().
QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Shown &shown : m_shown)
        result << shown.text;
    return result;
}

void ScriptedDialogs::showMessage(QWidget *, const QString &title, const QString &text, Icon icon)
{
    m_shown.push_back({Kind::Message, title, text, icon, false, {}});
}

bool ScriptedDialogs::askYesNo(QWidget *, const QString &title, const QString &text, Icon icon,
                               bool yesIsDefault)
{
    // Logged before the queue is looked at, so an unscripted question shows up too.
    m_shown.push_back({Kind::Question, title, text, icon, yesIsDefault, {}});
    if (yesAnswers.empty())
        return false;
    const bool answer = yesAnswers.front();
    yesAnswers.pop_front();
    return answer;
}

QString ScriptedDialogs::getSaveFileName(QWidget *, const SaveDialogOptions &options)
{
    m_shown.push_back({Kind::Save, {}, {}, Icon::None, false, options});
    if (saveAnswers.empty())
        return {};
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

} // namespace widgets
