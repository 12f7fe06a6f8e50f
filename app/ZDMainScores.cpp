// The Scores page of the main window.

#include "app/ZDMain.h"

#include "app/Shell.h"
#include "scores/articlesort.h"
#include "scores/scoretally.h"
#include "scores/tallywalk.h"
#include "ui_ZDMain.h"
#include "widgets/listkeys.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QScopeGuard>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tally lets the event loop run (the Stop button, repainting) once per
// this many score tests.
constexpr int32_t TallyEventsEvery = 50;

// The parent owns the button it returns, so callers keep a plain pointer and never delete it.
QToolButton *tallyToolButton(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Mouse, menu and button handlers are wrapped in Guarded, so an exception from a server call ends
// that handler with a message instead of escaping into Qt's event loop.
void TMainForm::InitScoresPage()
{
    connect(ui->lbScoreGroups, &QAbstractItemView::clicked, this,
            [this] { Guarded([this] { lbScoreGroupsClick(); }); });
    connect(ui->lbScoreArticles, &QAbstractItemView::clicked, this,
            [this] { Guarded([this] { lbScoreArticlesClick(); }); });
    connect(ui->lbScoreArticles, &QAbstractItemView::doubleClicked, this,
            [this] { Guarded([this] { lbScoreArticlesDblClick(); }); });
    new widgets::ListKeys(
        ui->lbScoreArticles, [this] { Guarded([this] { lbScoreArticlesClick(); }); },
        [this] { Guarded([this] { lbScoreArticlesDblClick(); }); });

    // The rule tally: a button above the article list and the same command in
    // the list's context menu, with a Stop beside it.
    m_scoreTallyAction = new QAction(style()->standardIcon(QStyle::SP_FileDialogInfoView),
                                     QStringLiteral("Tally rules"), this);
    m_scoreTallyAction->setToolTip(
        QStringLiteral("Test the score of every listed article and count which rules fire"));
    connect(m_scoreTallyAction, &QAction::triggered, this,
            [this] { Guarded([this] { bScoreTallyClick(); }); });
    ui->lbScoreArticles->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui->lbScoreArticles->addAction(m_scoreTallyAction);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 2);
    QToolButton *tally = tallyToolButton(ui->gbScoreArticles, "bScoreTally");
    // The default action supplies the button's icon, text, tooltip and enabled state, so disabling
    // the action greys the button and the menu entry together.
    tally->setDefaultAction(m_scoreTallyAction);
    QToolButton *stop = tallyToolButton(ui->gbScoreArticles, "bStopTally");
    stop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    stop->setText(QStringLiteral("Stop"));
    stop->setToolTip(QStringLiteral("Stop the rule tally"));
    // Nothing runs yet; SetTallyRunning switches this button opposite to the tally action.
    stop->setEnabled(false);
    m_bStopTally = stop;
    OnClick(stop, &TMainForm::bStopTallyClick);
    bar->addWidget(tally);
    bar->addWidget(stop);
    bar->addStretch();
    ui->gbScoreArticlesLayout->insertLayout(0, bar);
}

// Refilling the group list can make old indexes stale, so the article list is emptied too. The -1
// makes SelectedScoreArticle and bScoreTallyClick return early until a group is clicked again.
void TMainForm::ScoresPageEnter()
{
    FillGroupList(ui->lbScoreGroups);
    ui->lbScoreList->clear();
    ui->lbScoreArticles->clear();
    ui->lbArticleScore->clear();
    m_scoreArticlesGroup = -1;
}

void TMainForm::lbScoreGroupsClick()
{
    // An item can stay current after it is deselected, hence the extra isSelected() test.
    const QListWidgetItem *item = ui->lbScoreGroups->currentItem();
    if (!m_corvane || !item || !item->isSelected())
        return;
    const int32_t group = item->data(Qt::UserRole).toInt();

    ui->lbScoreList->setText(m_corvane->GetScoreList(group));
    m_corvane->ListArticles(group); // a group that cannot be read lists no article

    // Sorting comes before the copy below, so the rows and their tags share one order.
    scores::sortArticles(m_corvane->Articles, QCollator(QLocale()));
    QList<QByteArray> lines;
    QList<qint64> numbers;
    lines.reserve(qsizetype(m_corvane->Articles.size()));
    numbers.reserve(qsizetype(m_corvane->Articles.size()));
    // Both lists grow in step: the number at index n belongs to the line at index n and becomes
    // that row's tag.
    for (const connection::ArticleItem &article : m_corvane->Articles) {
        lines << article.Line;
        numbers << article.ArtNo;
    }
    ui->lbScoreArticles->setLines(std::move(lines), std::move(numbers));
    // Set only once the new articles are in the list. If a call above throws, the old rows and
    // their old group still match.
    m_scoreArticlesGroup = group;

    ui->DetailStatus->setText(QString::number(ui->lbScoreArticles->count()) +
                              QStringLiteral(" articles"));
    ui->lbArticleScore->clear();
}

// Both outputs are written only when the result is true; callers must not use them otherwise.
bool TMainForm::SelectedScoreArticle(int32_t &GroupIndex, int32_t &ArtNo) const
{
    const QListWidgetItem *group = ui->lbScoreGroups->currentItem();
    if (!m_corvane || !group || !group->isSelected() || m_scoreArticlesGroup < 0)
        return false;
    const QModelIndexList rows = ui->lbScoreArticles->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    // The numbers belong to the group whose articles are listed, which the
    // selection in the group list may have left by now.
    GroupIndex = m_scoreArticlesGroup;
    // A row is only a position in the sorted list; the article number comes from the tag stored by
    // lbScoreGroupsClick.
    ArtNo = int32_t(ui->lbScoreArticles->tag(rows.front().row()));
    return true;
}

void TMainForm::lbScoreArticlesClick()
{
    int32_t group = 0;
    int32_t artNo = 0;
    if (!SelectedScoreArticle(group, artNo))
        return;
    QByteArray explanation;
    const int32_t score = m_corvane->TestScore(group, artNo, explanation);
    ui->lbArticleScore->setText(explanation);
    // An empty line sets the explanation apart from the total, which follows as, for instance,
    // "Score: -50".
    ui->lbArticleScore->addLine(QByteArray());
    ui->lbArticleScore->addLine("Score: " + QByteArray::number(score));
}

void TMainForm::lbScoreArticlesDblClick()
{
    int32_t group = 0;
    int32_t artNo = 0;
    if (SelectedScoreArticle(group, artNo))
        ShowArticle(group, artNo);
}

void TMainForm::SetTallyRunning(bool Running)
{
    m_tallyRunning = Running;
    // While the tally lets the event loop run, nothing may change the group
    // table or the listed articles under it.
    m_scoreTallyAction->setEnabled(!Running);
    m_bStopTally->setEnabled(Running);
    ui->lbScoreGroups->setEnabled(!Running);
    ui->lbScoreArticles->setEnabled(!Running);
    // Switching pages could run ScoresPageEnter, which empties the list and refills the group
    // table in mid-tally.
    ui->Pages->tabBar()->setEnabled(!Running);
}

// Called back by runScoreTally. With a Total of 120 the display is refreshed at 50, 100 and 120,
// and the events in between wait.
bool TMainForm::TallyProgress(int32_t Done, int32_t Total)
{
    if (Done % TallyEventsEvery == 0 || Done == Total) {
        ui->Progress->SetTotalParts(Total);
        ui->Progress->SetPartsComplete(Done);
        ui->DetailStatus->setText(QStringLiteral("Score test %1 of %2").arg(Done).arg(Total));
        // A click on Stop is handled inside this call, so the flag returned below already reflects
        // it.
        QCoreApplication::processEvents();
    }
    return !m_tallyStop;
}

void TMainForm::bScoreTallyClick()
{
    // The index is checked against the table as well, since the table may have been reloaded with
    // fewer groups after the articles were listed.
    if (!m_corvane || m_tallyRunning || m_scoreArticlesGroup < 0 ||
        size_t(m_scoreArticlesGroup) >= m_corvane->Groups.size())
        return;
    const int32_t group = m_scoreArticlesGroup;
    const QByteArray name = m_corvane->Groups[size_t(group)].Name;
    std::vector<int32_t> numbers;
    numbers.reserve(size_t(ui->lbScoreArticles->count()));
    for (int row = 0; row < ui->lbScoreArticles->count(); ++row)
        numbers.push_back(int32_t(ui->lbScoreArticles->tag(row)));
    // Taken now because the vector is moved into the tally run, while the report still needs the
    // count.
    const int32_t listed = int32_t(numbers.size());

    // Built before the controls are locked: if fetching the score list throws, the page is left as
    // it was.
    scores::ScoreTally tally(m_corvane->GetScoreList(group));
    // A Stop from an earlier run would otherwise end this one at its first progress call.
    m_tallyStop = false;
    SetTallyRunning(true);
    // Runs on each way out, exceptions included, so the controls come back. A close requested
    // meanwhile is posted with a zero timer, to happen after this handler has returned to the
    // event loop.
    const auto done = qScopeGuard([this] {
        SetTallyRunning(false);
        if (std::exchange(m_closeAfterTally, false))
            QTimer::singleShot(0, this, &QWidget::close);
    });
    QElapsedTimer clock;
    clock.start();
    bool complete = false;
    try {
        complete = scores::runScoreTally(
            *m_corvane, group, std::move(numbers), tally,
            [this](int32_t Done, int32_t Total) { return TallyProgress(Done, Total); });
    } catch (const std::exception &) {
        // What was counted before the error is shown with it.
        ShowTallyReport(scores::tallyReport(name, listed, tally));
        // Rethrown so that Guarded, around this handler, shows the error text.
        throw;
    }
    // The window is about to close, so no report window is opened.
    if (m_closeAfterTally)
        return;
    // The clock counts milliseconds: 2500 becomes 2.50 seconds, written with the locale's decimal
    // sign.
    ui->DetailStatus->setText((complete ? QStringLiteral("DONE! ") : QStringLiteral("ABORTED! ")) +
                              QStringLiteral("%1 articles in %2 s")
                                  .arg(tally.Articles())
                                  .arg(QLocale().toString(clock.elapsed() / 1000.0, 'f', 2)));
    ShowTallyReport(scores::tallyReport(name, listed, tally));
}

// Only raises a flag; the tally further down the stack learns of it through TallyProgress's return
// value.
void TMainForm::bStopTallyClick()
{
    m_tallyStop = true;
}

// The report window is built on first use and then reused with new lines. Closing it merely hides
// it, so the stored pointer stays valid.
void TMainForm::ShowTallyReport(const QList<QByteArray> &Lines)
{
    if (!m_tallyView) {
        // The window flag makes it a separate top-level window, though the main window still owns
        // and deletes it.
        m_tallyView = new QWidget(this, Qt::Window);
        m_tallyView->setObjectName(QStringLiteral("ScoreTallyView"));
        m_tallyView->setWindowTitle(ApplicationTitle() + QStringLiteral(" - Rule tally"));
        auto *layout = new QVBoxLayout(m_tallyView);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *list = new widgets::TextListBox(m_tallyView);
        list->setObjectName(QStringLiteral("lbScoreTally"));
        // Counts line up in columns.
        list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        layout->addWidget(list);
        m_tallyView->resize(640, 420);
    }
    // The list is looked up by object name, so this string must match the one set at creation.
    m_tallyView->findChild<widgets::TextListBox *>(QStringLiteral("lbScoreTally"))->setLines(Lines);
    m_tallyView->show();
    m_tallyView->raise();
}
