#pragma once

// The main window's keyboard beyond each control's own keys, as desktop
// programs have it: access keys on the tabs and the main buttons, Enter
// presses the focused button as Space does, Shift+F10 opens the context menu
// as the Menu key does, Ctrl+Tab, Ctrl+Shift+Tab and Ctrl+PageDown/PageUp
// change the page wherever the focus is, Esc stops a running search or tally,
// Del deletes the chosen file (with the Delete button's question), Ctrl+Q
// closes the window and F1 opens the help.

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QEvent;
class QTabWidget;
class QWidget;

namespace app {

// The access keys: the captions keep their words, an "&" marks the key.
// No two keys that can be pressed on one page are the same.
void setAccessKeys(QWidget &window);

// The help text of the window: its pages and its keys.
QString helpText();

class WindowKeys : public QObject
{
public:
    struct Actions
    {
        QTabWidget *pages = nullptr;
        // Esc: stops what runs; false when nothing ran.
        std::function<bool()> stop;
        // Del in the file list.
        QWidget *fileList = nullptr;
        std::function<void()> deleteFile;
        std::function<void()> help;
    };

    // Watches the key events of every widget of `window` (an application
    // event filter: also before any widget has the focus).
    WindowKeys(QWidget &window, Actions actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool changePage(int step);
    static void openContextMenu(QWidget *widget);

    QWidget &m_window;
    Actions m_actions;
};

} // namespace app
