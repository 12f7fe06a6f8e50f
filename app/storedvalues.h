#pragma once

// Reading values of the settings file as the window stores them: a hand-edited
// file may hold blanks, control characters or words where numbers belong.

#include <QString>

namespace app {

// Without leading and trailing blanks and control characters.
QString trimControls(const QString &text);

// A whole number, or 0 for any other text.
int wholeNumber(const QString &text);

} // namespace app
