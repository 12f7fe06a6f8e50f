/*
 * Supplies the program's title and the settings path, built from Qt's per-user configuration
 * folder.
 */
#include "app/appinfo.h"

#include <QDir>
#include <QStandardPaths>

QString ApplicationTitle()
{
    return QStringLiteral("Corvane Zedora");
}

QString SettingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("zedora.ini"));
}
