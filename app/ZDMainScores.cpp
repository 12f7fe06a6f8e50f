// The Scores page of the main window.

#include "ZDMain.h"

#include "textlistbox.h"
#include "ui_ZDMain.h"

void TMainForm::ScoresPageEnter()
{
    FillGroupList(ui->lbScoreGroups);
    ui->lbScoreList->clear();
    ui->lbScoreArticles->clear();
    ui->lbArticleScore->clear();
}
