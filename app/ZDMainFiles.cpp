// The View files page of the main window.

#include "ZDMain.h"

#include "ui_ZDMain.h"

#include <QStyle>

void TMainForm::InitFilesPage()
{
    ui->lbViewFiles->setUniformItemSizes(true);
    ui->bIOSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ui->bIODelete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
}
