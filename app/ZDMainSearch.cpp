// The Search page of the main window: it wires the article search (search/) to
// the page's controls, the progress display and the message viewer.

#include "app/ZDMain.h"

#include "app/Shell.h"
#include "platform/textfile.h"
#include "search/articlesearch.h"
#include "search/searchmatches.h"
#include "ui_ZDMain.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int HistoryLimit = 15;
// Matches reach the list in batches: a sorted insertion of each one as it is
// found would move the whole list every time.
constexpr qint64 ListFlushMs = 150;

int clampedCount(int64_t count)
{
    return int(std::clamp<int64_t>(count, 0, std::numeric_limits<int>::max()));
}

} // namespace

// The page's state beside its controls.
struct TMainForm::TSearchPage
{
    search::ArticleSearch *Running = nullptr;
    // The matches of the last search, in the order found.
    std::vector<search::SearchMatch> Matches;
    QList<QByteArray> PendingLines;
    QList<qint64> PendingTags;
    QElapsedTimer SinceFlush;
    // The pattern and the scope of the last search, for the viewer's hits.
    QByteArray Pattern;
    search::SearchScope Scope = search::SearchScope::HeaderAndBody;
    bool CloseWhenDone = false;
};

void TMainForm::InitSearchPage()
{
    m_searchPage = std::make_shared<TSearchPage>();
    ui->bSGAll->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->bSGNone->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    ui->RzToolbarButton4->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ui->bSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->bStopSearch->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    ui->bStopSearch->setProperty("Tag", 0);
    ui->bStopSearch->setEnabled(false);
    // Only a scope the user picks changes the tag; a choice made from code
    // (restoring the settings) does not.
    connect(ui->cbSearchWhat, &QComboBox::activated, this,
            [this] { Guarded([this] { cbSearchWhatChange(); }); });
    OnClick(ui->bSearch, &TMainForm::bSearchClick);
    OnClick(ui->bStopSearch, &TMainForm::bStopSearchClick);
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(ui->bSGAll), static_cast<QAbstractButton *>(ui->bSGNone),
          static_cast<QAbstractButton *>(ui->RzToolbarButton4)})
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { Guarded([this, button] { bSGClick(button); }); });
    connect(ui->lbSearchMatches, &QAbstractItemView::doubleClicked, this,
            [this] { Guarded([this] { lbSearchMatchesDblClick(); }); });

    auto addSaveAction = [this](const char *name, const QString &text, bool messageIds) {
        auto *action = new QAction(text, ui->lbSearchMatches);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, messageIds] {
            Guarded([this, messageIds] { SaveSearchMatches(messageIds); });
        });
        ui->lbSearchMatches->addAction(action);
    };
    ui->lbSearchMatches->setContextMenuPolicy(Qt::ActionsContextMenu);
    addSaveAction("actSaveMatchesCsv", QStringLiteral("Save matches as CSV..."), false);
    addSaveAction("actSaveMessageIds", QStringLiteral("Save Message-IDs..."), true);
}

void TMainForm::SearchPageEnter()
{
    FillGroupList(ui->lbSearchGroups);
}

void TMainForm::cbSearchWhatChange()
{
    ui->cbSearchWhat->setProperty("Tag", ui->cbSearchWhat->currentIndex());
}

bool TMainForm::SearchRunning() const
{
    return m_searchPage && m_searchPage->Running;
}

bool TMainForm::DeferCloseForSearch()
{
    if (!SearchRunning())
        return false;
    // The search runs inside a click handler further down the stack: it is
    // stopped, and the window closes once it has unwound.
    m_searchPage->CloseWhenDone = true;
    bStopSearchClick();
    return true;
}

void TMainForm::AddToSearchHistory(const QString &Text)
{
    QComboBox *box = ui->cbSearch;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).compare(Text, Qt::CaseInsensitive) == 0)
            return;
    }
    while (box->count() >= HistoryLimit)
        box->removeItem(box->count() - 1);
    box->insertItem(0, Text);
    // Inserting into an editable combo box may change its text.
    box->setEditText(Text);
}

void TMainForm::FlushSearchMatches()
{
    TSearchPage &page = *m_searchPage;
    ui->lbSearchMatches->lineModel()->addLines(std::exchange(page.PendingLines, {}),
                                               std::exchange(page.PendingTags, {}));
    page.SinceFlush.start();
}

void TMainForm::bSearchClick()
{
    TSearchPage &page = *m_searchPage;
    if (page.Running)
        return;
    ui->lbSearchMatches->clear();
    page.Matches.clear();
    page.PendingLines.clear();
    page.PendingTags.clear();
    ui->bStopSearch->setProperty("Tag", 0);
    ui->DetailStatus->setText(QString());

    const QString text = ui->cbSearch->currentText();
    AddToSearchHistory(text);
    if (!m_corvane)
        throw std::runtime_error("There is no connection to the Corvane server.");

    search::SearchCallbacks callbacks;
    callbacks.Scope = [this] { return search::searchScopeOf(ui->cbSearchWhat->currentIndex()); };
    callbacks.OnMatch = [&page](const search::SearchMatch &match) {
        page.PendingLines << match.Line();
        page.PendingTags << match.ArtNo;
        page.Matches.push_back(match);
    };
    callbacks.OnProgress = [this, &page](int64_t completed, int64_t total,
                                         const QByteArray &status) {
        ui->Progress->SetTotalParts(clampedCount(total));
        ui->Progress->SetPartsComplete(clampedCount(completed));
        ui->DetailStatus->setText(platform::displayTextOf(status));
        if (page.SinceFlush.hasExpired(ListFlushMs))
            FlushSearchMatches();
    };
    callbacks.OnYield = [] { QCoreApplication::processEvents(); };
    // The pattern typed is Unicode; the articles are bytes, searched as UTF-8.
    const QByteArray pattern = text.toUtf8();
    search::ArticleSearch search(*m_corvane, pattern, callbacks);
    page.Pattern = pattern;

    std::vector<int32_t> groups;
    for (int i = 0; i < ui->lbSearchGroups->count(); ++i) {
        if (ui->lbSearchGroups->item(i)->isSelected())
            groups.push_back(i);
    }

    // While the search runs, a second one cannot start inside it; every path
    // out puts the buttons back and lists the last matches.
    page.Running = &search;
    page.SinceFlush.start();
    ui->bSearch->setEnabled(false);
    ui->bStopSearch->setEnabled(true);
    struct RunEnd
    {
        TMainForm &form;
        ~RunEnd() { form.SearchEnded(); }
    } runEnd{*this};

    search.Run(groups);
    ui->DetailStatus->setText(platform::displayTextOf(search.FinalText()));
}

void TMainForm::SearchEnded()
{
    TSearchPage &page = *m_searchPage;
    page.Scope = search::searchScopeOf(ui->cbSearchWhat->currentIndex());
    page.Running = nullptr;
    FlushSearchMatches();
    ui->bSearch->setEnabled(true);
    ui->bStopSearch->setEnabled(false);
    if (std::exchange(page.CloseWhenDone, false))
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::bStopSearchClick()
{
    ui->bStopSearch->setProperty("Tag", 1);
    if (m_searchPage->Running)
        m_searchPage->Running->Stop();
}

void TMainForm::lbSearchMatchesDblClick()
{
    widgets::TextListBox *box = ui->lbSearchMatches;
    const QModelIndexList selected = box->selectionModel()->selectedRows();
    if (selected.isEmpty() || !m_corvane)
        return;
    const int row = selected.first().row();
    const QByteArray line = box->line(row);
    const qsizetype separator = line.indexOf(": ");
    const QByteArray name = separator < 0 ? QByteArray() : line.left(separator);

    const auto &groups = m_corvane->Groups;
    const auto found = std::find_if(groups.cbegin(), groups.cend(),
                                    [&name](const TGroupInfo &g) { return g.Name == name; });
    const int32_t groupIndex = int32_t(found - groups.cbegin());
    // A group table reloaded since the search holds no ranges: the group's range
    // is read again so that the article can be fetched.
    if (found != groups.cend())
        m_corvane->ReadGroupStats(groupIndex, false);

    const TSearchPage &page = *m_searchPage;
    const QByteArray pattern = page.Pattern;
    const search::SearchScope scope = page.Scope;
    ShowArticle(groupIndex, int32_t(box->tag(row)), [pattern, scope](const QByteArray &text) {
        TPerlre matcher(true, search::ArticleSearch::MatcherOptions);
        try {
            matcher.SetPattern(pattern);
        } catch (const EPerlRe &) {
            return QList<text::TextHit>();
        }
        return search::findHits(matcher, text, scope);
    });
}

void TMainForm::bSGClick(QObject *Sender)
{
    QListWidget *box = ui->lbSearchGroups;
    for (int i = 0; i < box->count(); ++i) {
        QListWidgetItem *item = box->item(i);
        if (Sender == ui->bSGAll)
            item->setSelected(true);
        else if (Sender == ui->bSGNone)
            item->setSelected(false);
        else
            item->setSelected(!item->isSelected());
    }
}

void TMainForm::SaveSearchMatches(bool MessageIdsOnly)
{
    TSearchPage &page = *m_searchPage;
    if (page.Matches.empty()) {
        m_dialogs.showMessage(this, ApplicationTitle(),
                              QStringLiteral("There are no matching articles to save."),
                              widgets::Dialogs::Icon::Information);
        return;
    }
    widgets::SaveDialogOptions options;
    options.filter = MessageIdsOnly ? QStringLiteral("Textfiles|*.txt|All Files|*.*")
                                    : QStringLiteral("CSV-files|*.csv|All Files|*.*");
    options.defaultExt = MessageIdsOnly ? QStringLiteral(".txt") : QStringLiteral(".csv");
    options.overwritePrompt = true;
    const QString path = m_dialogs.getSaveFileName(this, options);
    if (path.isEmpty())
        return;

    const QList<QByteArray> lines =
        MessageIdsOnly ? search::messageIds(page.Matches) : search::matchesCsv(page.Matches);
    platform::saveTextLines(path, lines);
}
