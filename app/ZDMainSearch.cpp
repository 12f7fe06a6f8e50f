// The Search page of the main window.

#include "ZDMain.h"

#include "ui_ZDMain.h"

#include <QStyle>

void TMainForm::InitSearchPage()
{
    ui->bSGAll->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->bSGNone->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    ui->RzToolbarButton4->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->bSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->bStopSearch->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    // Only a scope the user picks changes the tag; a choice made from code
    // (restoring the settings) does not.
    connect(ui->cbSearchWhat, &QComboBox::activated, this,
            [this] { Guarded([this] { cbSearchWhatChange(); }); });
}

void TMainForm::SearchPageEnter()
{
    FillGroupList(ui->lbSearchGroups);
}

void TMainForm::cbSearchWhatChange()
{
    ui->cbSearchWhat->setProperty("Tag", ui->cbSearchWhat->currentIndex());
}
