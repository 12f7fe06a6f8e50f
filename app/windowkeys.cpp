/*
 * Puts mnemonics on the main window's tabs and buttons by object name, and handles window-wide
 * keys in an application event filter. The captions are set once through setAccessKeys and then
 * belong to the widgets; WindowKeys works on its own and needs only the window and the callbacks
 * in Actions. A key press passes from eventFilter either to the focused button, to changePage, to
 * openContextMenu or to a callback. Returning true there ends the key's journey, returning false
 * lets the widget handle it as usual.
 */
#include "app/windowkeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace app {

namespace {

// objectName has to equal the widget's Qt object name, as the lookup goes by that string. A name
// that finds nothing is passed over silently, so a renamed widget just loses its key.
struct Caption
{
    const char *objectName;
    const char *text;
};

// Tabs: I, O, V, H; Statistics: Q, D, T, S, C, P, A and M (the chart's
// measure list, by its label); Scores: T, P; View files: A, D; Search: S (the
// label's own), R, T.
constexpr Caption TabCaptions[] = {{"tsStats", "Statist&ics"},
                                   {"tsScores", "Sc&ores"},
                                   {"tsFileView", "&View files"},
                                   {"tsSearch", "Searc&h"}};
// One letter may stand twice where the buttons sit on different pages: bStopStats and bStopSearch
// both use T.
constexpr Caption ButtonCaptions[] = {
    {"bQuickStat", "&Quick"},  {"bDetailStat", "&Detailed"}, {"bSaveStats", "&Save"},
    {"bSaveCSV", "Save &CSV"}, {"bPost", "&Post"},           {"bStatsChart", "Ch&art"},
    {"bStopStats", "S&top"},   {"bStopTally", "Sto&p"},      {"bIOSave", "Save &as ..."},
    {"bIODelete", "&Delete"},  {"bSearch", "Sea&rch"},       {"bStopSearch", "S&top"},
};

// The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before the test.
// Ctrl+Enter or Shift+Enter still fails it and stays with the widget.
bool isEnter(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

void setAccessKeys(QWidget &window)
{
    if (auto *pages = window.findChild<QTabWidget *>(QStringLiteral("Pages"))) {
        for (const Caption &caption : TabCaptions) {
            const int index =
                pages->indexOf(window.findChild<QWidget *>(QLatin1String(caption.objectName)));
            // indexOf gives -1 for a page that was not found or is no tab of this widget.
            if (index >= 0)
                pages->setTabText(index, QString::fromLatin1(caption.text));
        }
    }
    for (const Caption &caption : ButtonCaptions) {
        if (auto *button = window.findChild<QAbstractButton *>(QLatin1String(caption.objectName)))
            button->setText(QString::fromLatin1(caption.text));
    }
    // The tally's button shows its action's text without the mark: the
    // action carries the key.
    for (QAction *action : window.findChildren<QAction *>()) {
        // The action is known by its exact text. Once the "&" is in, the text no longer matches,
        // so a second call leaves it alone.
        if (action->text() == QLatin1String("Tally rules")) {
            action->setText(QStringLiteral("&Tally rules"));
            action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_T));
        }
    }
}

// The keys are written out by hand here, so a key changed in eventFilter has to be changed in this
// text too. Ctrl+A and Ctrl+C are not handled by that filter.
QString helpText()
{
    return QStringLiteral(
        "Zedora shows what the Corvane server holds.\n\n"
        "Statistics: Quick and Detailed count the newsgroups; Save, Save CSV and Post pass the "
        "report on, Chart shows it as bars.\n"
        "Scores: the score rules of a newsgroup and the score of each of its articles; Tally "
        "rules counts which rules fire.\n"
        "View files: the server's logs, queues and mailboxes; Save as ... and Delete work on "
        "the file shown.\n"
        "Search: the chosen newsgroups searched for a regular expression; a double-click opens "
        "a match.\n\n"
        "Keys: Alt and the underlined letter press a button or pick a page; Ctrl+Tab, "
        "Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp change the page; Enter or Space press "
        "the focused button; Shift+F10 or the Menu key open the context menu; Ctrl+A and "
        "Ctrl+C choose and copy lines; Esc stops a running search or tally; Del deletes the "
        "chosen file; Ctrl+Q closes the window; F1 shows this help.\n\n"
        "zedora-cli does the same work from a terminal (man zedora-cli).");
}

// As a child of the window the filter is destroyed with it, and QObject's destructor takes it off
// the application. The application object must exist before this runs.
WindowKeys::WindowKeys(QWidget &window, Actions actions)
    : QObject(&window), m_window(window), m_actions(std::move(actions))
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Dialogs, menus and other top-level windows are their own window(), so their keys pass
    // untouched.
    if (widget->window() != &m_window)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);

    if (isEnter(key)) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        // On a disabled button, or in a field or list, Enter keeps its usual meaning.
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
    if (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        openContextMenu(QApplication::focusWidget() ? QApplication::focusWidget() : widget);
        return true;
    }
    if ((key->key() == Qt::Key_Tab && ctrl) || (key->key() == Qt::Key_PageDown && ctrl))
        return changePage(1);
    // Shift+Tab may be reported as Key_Backtab or as Key_Tab with Shift, so both forms are taken.
    if ((key->key() == Qt::Key_Backtab && ctrlShift) || (key->key() == Qt::Key_Tab && ctrlShift) ||
        (key->key() == Qt::Key_PageUp && ctrl))
        return changePage(-1);
    // The callback's answer decides: when nothing ran, or no callback is set, Esc goes on to the
    // widget.
    if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return m_actions.stop && m_actions.stop();
    // Del counts only when the file list itself receives it, so it still deletes text in an edit
    // field. Whoever sets fileList must set deleteFile as well, since it is called without a test;
    // the same goes for help.
    if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier &&
        widget == m_actions.fileList) {
        m_actions.deleteFile();
        return true;
    }
    // Ctrl+Q is tested by itself because not every platform binds a key to Quit.
    if (key->matches(QKeySequence::Quit) || (key->key() == Qt::Key_Q && ctrl)) {
        m_window.close();
        return true;
    }
    if (key->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        m_actions.help();
        return true;
    }
    return false;
}

// Returns true even when the page stays, so that the tab widget's own key handling cannot change
// it instead.
bool WindowKeys::changePage(int step)
{
    QTabWidget *pages = m_actions.pages;
    // A run that holds the pages (a search, a tally) keeps them.
    if (!pages || pages->count() == 0 || !pages->tabBar()->isEnabled())
        return true;
    const int count = pages->count();
    // Adding count keeps the sum from going negative, as % would keep the sign. With 4 pages, back
    // from page 0 gives (0 - 1 + 4) % 4 = 3, and on from page 3 gives 8 % 4 = 0.
    pages->setCurrentIndex((pages->currentIndex() + step + count) % count);
    return true;
}

void WindowKeys::openContextMenu(QWidget *widget)
{
    // Where the Menu key opens it: at the current item of a list, else in
    // the middle of the control.
    QPoint at = widget->rect().center();
    QWidget *target = widget;
    if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        // visualRect answers in the viewport's coordinates, hence the mapping to the view below.
        // Without a current item the rectangle is invalid and the centre stands.
        const QRect item = view->visualRect(view->currentIndex());
        if (item.isValid())
            at = view->viewport()->mapTo(view, item.center());
    }
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    // sendEvent delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(target, &menu);
}

} // namespace app
