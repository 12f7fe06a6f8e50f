#include "app/scorespage.h"

#include "app/boundedprogress.h"
#include "app/pagehost.h"
#include "app/tallyview.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"
#include "run/walkthreads.h"
#include "scores/articlelist.h"
#include "scores/scoretest.h"
#include "scores/tallywalk.h"
#include "text/textlines.h"
#include "widgets/accessiblenames.h"
#include "widgets/inputdrop.h"
#include "widgets/listkeys.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QBoxLayout>
#include <QCollator>
#include <QFontDatabase>
#include <QGroupBox>
#include <QListWidget>
#include <QLocale>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>

namespace app {

namespace {

// The article list's progress is drawn at most this often (20 times a second):
// drawing it for each of 30,000 articles would take longer than reading them.
constexpr int ProgressIntervalMs = 50;

QToolButton *tallyToolButton(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace

ScoresPage::ScoresPage(const Controls &controls, PageHost &host)
    : m_ui(controls), m_host(host),
      m_tallyRun(host.window(), [this](bool running) { setTallyRunning(running); })
{
    QWidget &window = host.window();
    // Score rules and explanations are laid out in columns.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_ui.lbScoreList->setFont(fixed);
    m_ui.lbArticleScore->setFont(fixed);
    // The rule tally: a button above the article list and the same command in
    // the list's context menu, with a Stop beside it.
    m_tallyAction = new QAction(window.style()->standardIcon(QStyle::SP_FileDialogInfoView),
                                QStringLiteral("Tally rules"), &window);
    m_tallyAction->setToolTip(
        QStringLiteral("Test the score of every listed article and count which rules fire"));
    QObject::connect(m_tallyAction, &QAction::triggered, &window,
                     [this] { m_host.guarded([this] { tally(); }); });
    // A click on an article tests the score of that one article.
    m_ui.lbScoreArticles->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ui.lbScoreArticles->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ui.lbScoreArticles->addAction(m_tallyAction);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 2);
    QToolButton *tallyButton = tallyToolButton(m_ui.gbScoreArticles, "bScoreTally");
    tallyButton->setDefaultAction(m_tallyAction);
    QToolButton *stop = tallyToolButton(m_ui.gbScoreArticles, "bStopTally");
    stop->setIcon(window.style()->standardIcon(QStyle::SP_BrowserStop));
    stop->setText(QStringLiteral("Stop"));
    stop->setToolTip(QStringLiteral("Stop the rule tally"));
    stop->setEnabled(false);
    QObject::connect(stop, &QAbstractButton::clicked, &window,
                     [this] { m_host.guarded([this] { stopTally(); }); });
    m_stopTally = stop;
    bar->addWidget(tallyButton);
    bar->addWidget(stop);
    bar->addStretch();
    m_ui.gbScoreArticlesLayout->insertLayout(0, bar);
    // Tab follows the page: the tally's buttons stand above the article list.
    widgets::setTabChain({m_ui.lbScoreGroups, m_ui.lbScoreList, tallyButton, stop,
                          m_ui.lbScoreArticles, m_ui.lbArticleScore});
}

void ScoresPage::wireArticleKeys(std::function<void()> moved, std::function<void()> activated)
{
    new widgets::ListKeys(m_ui.lbScoreArticles, std::move(moved), std::move(activated));
}

void ScoresPage::wireGroupKeys(const std::function<void()> &picked)
{
    new widgets::ListKeys(m_ui.lbScoreGroups, picked, picked);
}

void ScoresPage::enter()
{
    // Back on the page while the tally runs: it shows what is tallied.
    if (m_tallyRun.isRunning())
        return;
    m_host.fillGroupList(m_ui.lbScoreGroups);
    m_ui.lbScoreList->clear();
    m_ui.lbScoreArticles->clear();
    m_ui.lbArticleScore->clear();
    m_listedGroup = -1;
}

void ScoresPage::groupClick()
{
    const QListWidgetItem *item = m_ui.lbScoreGroups->currentItem();
    if (!item || !item->isSelected())
        return;
    // The group list belongs to the connection that filled it.
    TCorvane *corvane = m_host.corvaneForAction();
    if (!corvane)
        return;
    const int32_t groupIndex = item->data(Qt::UserRole).toInt();

    m_ui.lbScoreList->setText(corvane->GetScoreList(groupIndex));
    // The previous group's articles leave while the new ones are read; when
    // the read fails they are shown again, as the list was.
    const QList<QByteArray> shownLines = m_ui.lbScoreArticles->lines();
    const QList<qint64> shownTags = m_ui.lbScoreArticles->lineModel()->tags();
    auto restore = qScopeGuard([&] { m_ui.lbScoreArticles->setLines(shownLines, shownTags); });
    m_ui.lbScoreArticles->clear();
    m_ui.lbScoreList->repaint();
    m_ui.lbScoreArticles->repaint();
    {
        // The window takes no input while the list is read (the drop ends
        // last, after the last progress is shown).
        const widgets::InputDrop noInput;
        // The connection's progress handler, the window's, draws the list's
        // progress at a bounded rate.
        BoundedProgress progress(corvane->OnProgress, ProgressIntervalMs);
        // A group that cannot be read lists no article.
        scores::listArticles(*corvane, groupIndex, QCollator(QLocale()), progress.observer(),
                             run::walkThreads());
        progress.finish();
        QList<QByteArray> lines;
        QList<qint64> numbers;
        lines.reserve(qsizetype(corvane->Articles.size()));
        numbers.reserve(qsizetype(corvane->Articles.size()));
        for (const connection::ArticleItem &article : corvane->Articles) {
            lines << article.Line;
            numbers << article.ArtNo;
        }
        restore.dismiss();
        m_ui.lbScoreArticles->setLines(std::move(lines), std::move(numbers));
        m_listedGroup = groupIndex;

        m_host.setDetail(QString::number(m_ui.lbScoreArticles->count()) +
                         QStringLiteral(" articles"));
        m_ui.lbArticleScore->clear();
    }
}

bool ScoresPage::selectedArticle(int32_t &groupIndex, int32_t &artNo) const
{
    const QListWidgetItem *group = m_ui.lbScoreGroups->currentItem();
    if (!m_host.corvane() || !group || !group->isSelected() || m_listedGroup < 0)
        return false;
    const QModelIndexList rows = m_ui.lbScoreArticles->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    // The numbers belong to the group whose articles are listed, which the
    // selection in the group list may have left by now.
    groupIndex = m_listedGroup;
    artNo = int32_t(m_ui.lbScoreArticles->tag(rows.front().row()));
    return true;
}

void ScoresPage::articleClick()
{
    int32_t groupIndex = 0;
    int32_t artNo = 0;
    if (!selectedArticle(groupIndex, artNo))
        return;
    QByteArray explanation;
    const int32_t score = m_host.corvane()->TestScore(groupIndex, artNo, explanation);
    m_ui.lbArticleScore->setLines(scores::scoreTestLines(explanation, score));
}

void ScoresPage::articleDblClick()
{
    int32_t groupIndex = 0;
    int32_t artNo = 0;
    if (selectedArticle(groupIndex, artNo))
        m_host.showArticle(groupIndex, artNo);
}

void ScoresPage::setTallyRunning(bool running)
{
    // While the tally lets the event loop run, the other pages stay usable,
    // but nothing may change the group or the listed articles under it.
    m_tallyAction->setEnabled(!running);
    m_stopTally->setEnabled(running);
    m_ui.lbScoreGroups->setEnabled(!running);
    m_ui.lbScoreArticles->setEnabled(!running);
    m_host.holdConnection(running);
}

void ScoresPage::tally()
{
    // The listed numbers belong to the connection that listed them.
    if (m_tallyRun.isRunning() || m_listedGroup < 0)
        return;
    TCorvane *corvane = m_host.corvaneForAction();
    if (!corvane || size_t(m_listedGroup) >= corvane->Groups.size())
        return;
    std::vector<int32_t> numbers;
    numbers.reserve(size_t(m_ui.lbScoreArticles->count()));
    for (int row = 0; row < m_ui.lbScoreArticles->count(); ++row)
        numbers.push_back(int32_t(m_ui.lbScoreArticles->tag(row)));

    const StoppableRun::Scope running = m_tallyRun.start();
    scores::TallyOutcome outcome;
    try {
        scores::tallyListedArticles(
            *corvane, m_listedGroup, std::move(numbers), outcome,
            m_tallyRun.observer([this](const QByteArray &text, int64_t done, int64_t total) {
                m_host.setProgress(int(total), int(done));
                m_host.setDetail(text::displayTextOf(text));
            }));
    } catch (const platform::AutomationError &error) {
        // What was counted before the error is shown with it.
        if (!outcome.report.isEmpty())
            showTally(outcome);
        if (!error.serverUnreachable())
            throw;
        m_host.serverStopped(
            QStringLiteral("The Corvane server stopped during the rule tally, after %1 of %2 "
                           "articles; what was counted so far is shown. Start the server and "
                           "tally again.")
                .arg(outcome.tested)
                .arg(outcome.listed));
        return;
    } catch (...) {
        if (!outcome.report.isEmpty())
            showTally(outcome);
        throw;
    }
    if (m_tallyRun.closePending())
        return;
    m_host.setDetail(scores::tallyEndText(outcome));
    showTally(outcome);
}

void ScoresPage::stopTally()
{
    m_tallyRun.requestStop();
}

bool ScoresPage::deferClose()
{
    return m_tallyRun.deferClose();
}

void ScoresPage::showTally(const scores::TallyOutcome &outcome)
{
    if (!m_tallyView)
        m_tallyView = new TallyView(m_host, m_host.window());
    m_tallyView->showTally(outcome.report, scores::tallyCsv(outcome.tally));
}

} // namespace app
