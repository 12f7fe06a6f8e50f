#pragma once

// Facts about the program that every window uses; a leaf that includes no
// window.

#include <QString>

namespace app {

// "Corvane Zedora": the caption prefix of the windows and the title of the
// message boxes.
QString applicationTitle();

// The settings file: zedora.ini in the user's configuration folder. (Beside the
// program it could not be written where programs are installed.)
QString settingsFilePath();

} // namespace app
