/*
 * Builds the settings path from Qt's AppConfigLocation, which contains the application name, so
 * that name must be set first.
 */
#include "app/appinfo.h"

#include <QDir>
#include <QStandardPaths>

namespace app {

QString applicationTitle()
{
    return QStringLiteral("Corvane Zedora");
}

QString settingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("zedora.ini"));
}

} // namespace app
