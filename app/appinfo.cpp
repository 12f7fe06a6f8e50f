#include "app/appinfo.h"

#include <QDir>
#include <QStandardPaths>

QString applicationTitle()
{
    return QStringLiteral("Corvane Zedora");
}

QString settingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("zedora.ini"));
}
