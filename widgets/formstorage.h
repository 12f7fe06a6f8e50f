#pragma once

// The settings store of one window: keeps the window's placement on the screen
// (and, through the window's own hooks, chosen properties of its controls) in
// one section of the settings file. The file is read for each restore and
// written whole for each save; nothing is cached in between.

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace platform {
class IniProfile;
}

namespace widgets {

class Dialogs;

// The screen that placements are stored for.
struct ScreenFacts
{
    QSize size;            // in pixels
    int pixelsPerInch = 0; // logical resolution
    // Where windows may be placed (without the panels of the desktop); a
    // restored window is kept inside it. Invalid: anywhere.
    QRect available;

    static ScreenFacts primary();
};

class FormStorage
{
public:
    FormStorage(QWidget &form, Dialogs &dialogs, const QString &title);

    QString iniFileName;
    // Defaults to the window's class name.
    QString iniSection;
    std::function<ScreenFacts()> screen = &ScreenFacts::primary;

    // Hooks of the window: its stored properties, and the events after a
    // restore and after a save.
    std::function<void(platform::IniProfile &)> saveProperties;
    std::function<void(const platform::IniProfile &)> restoreProperties;
    std::function<void()> onRestorePlacement;
    std::function<void()> onSavePlacement;

    void restoreFormPlacement();
    // Writes the placement and the properties. A file that cannot be written
    // is reported with "Unable to write to <path>"; the answer is then false.
    // `destroying` marks the save that the window's destruction makes.
    bool saveFormPlacement(bool destroying = false);
    // The save at destruction, made only when no save has followed the last
    // restore.
    void saveOnDestroy();

    // "<key>(<width>x<height>)" for the screen size.
    static QString screenKey(const QString &key, QSize screen);

private:
    void restorePlacement(const platform::IniProfile &profile);
    void writePlacement(platform::IniProfile &profile, bool destroying);
    QRect normalRect() const;

    QWidget &m_form;
    Dialogs &m_dialogs;
    QString m_title;
    bool m_restored = false;
    bool m_saved = false;
};

} // namespace widgets
