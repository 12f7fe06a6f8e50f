// The Statistics page of the main window.

#include "ZDMain.h"

#include "ui_ZDMain.h"

#include <QFontDatabase>
#include <QStyle>

void TMainForm::InitStatsPage()
{
    // The report's numbers are right-aligned in columns: a fixed-pitch font.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(9);
    ui->lbStats->setFont(fixed);
    ui->bQuickStat->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ui->bDetailStat->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->bSaveStats->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->bSaveCSV->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    ui->bPost->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
}
