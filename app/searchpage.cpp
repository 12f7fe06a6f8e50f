#include "app/searchpage.h"

#include "app/appinfo.h"
#include "app/pagehost.h"
#include "app/storedvalues.h"
#include "connection/zbCorvane.h"
#include "platform/automation.h"
#include "platform/profile.h"
#include "platform/textfile.h"
#include "regex/typedpattern.h"
#include "run/walkthreads.h"
#include "search/searchmatches.h"
#include "widgets/dialogs.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace app {

namespace {

constexpr int HistoryLimit = 15;
// Matches reach the list in batches: a sorted insertion of each one as it is
// found would move the whole list every time.
constexpr qint64 ListFlushMs = 150;
constexpr qint64 ProgressDrawMs = 50;

// Search counts have 64 bits, setProgress takes int: 3,000,000,000 becomes 2,147,483,647 instead
// of wrapping, and a negative count becomes 0.
int clampedCount(int64_t count)
{
    return int(std::clamp<int64_t>(count, 0, std::numeric_limits<int>::max()));
}

// "matches-PATTERN.csv", "message-ids-PATTERN.txt": the pattern as far as it
// makes a file name (letters, digits, ".", "-" and "_"; others become "_").
QString matchesFileName(const QString &pattern, bool messageIdsOnly)
{
    constexpr qsizetype MaxPatternChars = 40;
    QString name;
    for (const QChar c : pattern.left(MaxPatternChars))
        name += c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'_');
    return messageIdsOnly ? QStringLiteral("message-ids-%1.txt").arg(name)
                          : QStringLiteral("matches-%1.csv").arg(name);
}

// A section of its own lets saveSettings erase the whole history without touching the window's
// other keys.
QString historySection(const QString &windowSection)
{
    return windowSection + QStringLiteral(".cbSearch_Items");
}

} // namespace

SearchPage::SearchPage(const Controls &controls, PageHost &host)
    : m_ui(controls), m_host(host), m_run(host.window(), [this](bool running) {
          m_ui.bSearch->setEnabled(!running);
          m_ui.bStopSearch->setEnabled(running);
      })
{
    QWidget &window = host.window();
    // The scope list's label (" in: ") says little without the field before it.
    m_ui.lIn->setBuddy(m_ui.cbSearchWhat);
    m_ui.cbSearchWhat->setAccessibleName(QStringLiteral("Search in"));
    m_ui.bSGAll->setIcon(window.style()->standardIcon(QStyle::SP_DialogApplyButton));
    m_ui.bSGNone->setIcon(window.style()->standardIcon(QStyle::SP_DialogResetButton));
    m_ui.RzToolbarButton4->setIcon(window.style()->standardIcon(QStyle::SP_BrowserReload));
    m_ui.bSearch->setIcon(window.style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_ui.bStopSearch->setIcon(window.style()->standardIcon(QStyle::SP_BrowserStop));
    m_ui.bStopSearch->setProperty("Tag", 0);
    m_ui.bStopSearch->setEnabled(false);
    // The pattern field keeps its first width and grows with the toolbar.
    m_ui.cbSearch->setMaximumWidth(QWIDGETSIZE_MAX);
    m_ui.cbSearch->setSizePolicy(QSizePolicy::Expanding,
                                 m_ui.cbSearch->sizePolicy().verticalPolicy());
    if (auto *bar = qobject_cast<QBoxLayout *>(m_ui.cbSearch->parentWidget()->layout()))
        bar->setStretchFactor(m_ui.cbSearch, 1);

    auto addSaveAction = [this, &window](const char *name, const QString &text, bool messageIds) {
        auto *action = new QAction(text, m_ui.lbSearchMatches);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, &window, [this, messageIds] {
            m_host.guarded([this, messageIds] { saveMatches(messageIds); });
        });
        m_ui.lbSearchMatches->addAction(action);
    };
    m_ui.lbSearchMatches->setContextMenuPolicy(Qt::ActionsContextMenu);
    addSaveAction("actSaveMatchesCsv", QStringLiteral("Save matches as CSV..."), false);
    addSaveAction("actSaveMessageIds", QStringLiteral("Save Message-IDs..."), true);
}

SearchPage::~SearchPage()
{
    m_ui.lbSearchMatches->clear();
}

void SearchPage::wireEnter(std::function<void()> search)
{
    // The field's line edit signals both Return and the keypad's Enter.
    QObject::connect(m_ui.cbSearch->lineEdit(), &QLineEdit::returnPressed, &m_host.window(),
                     std::move(search));
}

void SearchPage::enter()
{
    m_host.fillGroupList(m_ui.lbSearchGroups);
}

void SearchPage::scopeChange()
{
    m_ui.cbSearchWhat->setProperty("Tag", m_ui.cbSearchWhat->currentIndex());
}

// When the run has no close to defer, nothing is stopped. Otherwise stop() is needed as well,
// because it also tells the ArticleSearch to end.
bool SearchPage::deferClose()
{
    if (!m_run.deferClose())
        return false;
    stop();
    return true;
}

void SearchPage::addToHistory(const QString &text)
{
    QComboBox *box = m_ui.cbSearch;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return;
    }
    while (box->count() >= HistoryLimit)
        box->removeItem(box->count() - 1);
    box->insertItem(0, text);
    // Inserting into an editable combo box may change its text.
    box->setEditText(text);
}

void SearchPage::flushMatches()
{
    m_ui.lbSearchMatches->lineModel()->sourceRowsAdded();
    m_sinceFlush.start();
}

void SearchPage::search()
{
    if (m_run.isRunning())
        return;
    m_ui.lbSearchMatches->clear();
    m_matches.clear();
    m_rows.clear();
    m_ui.lbSearchMatches->lineModel()->setSource(&m_rows);
    m_ui.bStopSearch->setProperty("Tag", 0);
    m_host.setDetail(QString());

    const QString text = m_ui.cbSearch->currentText();
    addToHistory(text);
    // The groups listed belong to the connection that listed them.
    TCorvane *corvane = m_host.corvaneForAction();
    if (!corvane)
        return;

    search::SearchCallbacks callbacks;
    callbacks.scope = [this] { return search::searchScopeOf(m_ui.cbSearchWhat->currentIndex()); };
    callbacks.onMatch = [this](const search::SearchMatch &match) { m_matches.add(match); };
    // The pattern typed is Unicode; the articles are bytes, shown as UTF-8 or
    // Latin-1: a character beyond ASCII finds either.
    const QByteArray pattern = regex::typedPattern(text);
    // A server that stops during the search: the window goes offline and says
    // so once the search has ended and its matches are listed.
    QString stoppedText;
    const auto stopped = qScopeGuard([this, &stoppedText] {
        if (!stoppedText.isEmpty())
            m_host.serverStopped(stoppedText);
    });
    search::ArticleSearch search(*corvane, pattern, callbacks);
    // Matching goes on every core; this thread only reports and draws.
    search.setThreads(run::walkThreads());
    m_pattern = pattern;
    m_typedPattern = text;

    std::vector<int32_t> groups;
    for (int i = 0; i < m_ui.lbSearchGroups->count(); ++i) {
        if (m_ui.lbSearchGroups->item(i)->isSelected())
            groups.push_back(i);
    }

    // While the search runs, a second one cannot start inside it; every path
    // out puts the buttons back and lists the last matches.
    m_sinceFlush.start();
    const auto ended = qScopeGuard([this] { searchEnded(); });
    const StoppableRun::Scope running = m_run.start();

    // An error ends the search as aborted: the status says so beside the
    // error's message.
    const auto finalText =
        qScopeGuard([this, &search] { m_host.setDetail(text::displayTextOf(search.finalText())); });
    // The progress is drawn at a bounded rate, and as it ends: drawing it at
    // every yield took a good part of a long search's time.
    QElapsedTimer sinceProgress;
    int64_t lastCompleted = 0;
    int64_t lastTotal = 0;
    const auto drawnProgress = qScopeGuard([this, &lastCompleted, &lastTotal] {
        m_host.setProgress(clampedCount(lastTotal), clampedCount(lastCompleted));
    });
    try {
        runSearch(search, groups, lastCompleted, lastTotal, sinceProgress);
    } catch (const platform::AutomationError &error) {
        if (!error.serverUnreachable())
            throw;
        stoppedText =
            QStringLiteral("The Corvane server stopped during the search, after %1 of %2 "
                           "articles; the matches found so far are listed. Start the server "
                           "and search again.")
                .arg(search.completed())
                .arg(search.total());
    }
}

void SearchPage::runSearch(search::ArticleSearch &search, const std::vector<int32_t> &groups,
                           int64_t &lastCompleted, int64_t &lastTotal, QElapsedTimer &sinceProgress)
{
    search.run(groups, m_run.observer([&, this](const QByteArray &status, int64_t completed,
                                                int64_t total) {
        lastCompleted = completed;
        lastTotal = total;
        if (sinceProgress.isValid() && !sinceProgress.hasExpired(ProgressDrawMs))
            return;
        sinceProgress.start();
        m_host.setProgress(clampedCount(total), clampedCount(completed));
        m_host.setDetail(text::displayTextOf(status));
        if (m_sinceFlush.hasExpired(ListFlushMs))
            flushMatches();
    }));
}

void SearchPage::searchEnded()
{
    m_scope = search::searchScopeOf(m_ui.cbSearchWhat->currentIndex());
    flushMatches();
}

void SearchPage::stop()
{
    m_ui.bStopSearch->setProperty("Tag", 1);
    m_run.requestStop();
}

void SearchPage::matchDblClick()
{
    widgets::TextListBox *box = m_ui.lbSearchMatches;
    // The line double-clicked (or the current one for Enter), whatever else
    // is chosen beside it.
    const int row = box->currentRow();
    TCorvane *corvane = m_host.corvane();
    if (row < 0 || !corvane)
        return;
    const QByteArray line = box->line(row);
    const qsizetype separator = line.indexOf(": ");
    const QByteArray name = separator < 0 ? QByteArray() : line.left(separator);

    int32_t groupIndex = connection::findGroup(*corvane, name);
    // A group table reloaded since the search holds no ranges: the group's range
    // is read again so that the article can be fetched.
    if (groupIndex >= 0)
        corvane->ReadGroupStats(groupIndex, false);
    else
        groupIndex = int32_t(corvane->Groups.size());

    const QByteArray pattern = m_pattern;
    const search::SearchScope scope = m_scope;
    m_host.showArticle(groupIndex, int32_t(box->tag(row)),
                       [pattern, scope](const QByteArray &text) {
                           TPerlre matcher(true, search::ArticleSearch::MatcherOptions);
                           try {
                               matcher.SetPattern(pattern);
                           } catch (const EPerlRe &) {
                               return QList<text::TextHit>();
                           }
                           return search::findHits(matcher, text, scope);
                       });
}

void SearchPage::selectGroups(QObject *sender)
{
    QListWidget *box = m_ui.lbSearchGroups;
    for (int i = 0; i < box->count(); ++i) {
        QListWidgetItem *item = box->item(i);
        if (sender == m_ui.bSGAll)
            item->setSelected(true);
        else if (sender == m_ui.bSGNone)
            item->setSelected(false);
        else
            item->setSelected(!item->isSelected());
    }
}

void SearchPage::saveMatches(bool messageIdsOnly)
{
    if (m_matches.empty()) {
        m_host.dialogs().showMessage(&m_host.window(), applicationTitle(),
                                     QStringLiteral("There are no matching articles to save."),
                                     widgets::Dialogs::Icon::Information);
        return;
    }
    widgets::SaveDialogOptions options;
    options.filter = messageIdsOnly ? QStringLiteral("Textfiles|*.txt|All Files|*.*")
                                    : QStringLiteral("CSV-files|*.csv|All Files|*.*");
    options.defaultExt = messageIdsOnly ? QStringLiteral(".txt") : QStringLiteral(".csv");
    options.overwritePrompt = true;
    options.fileName = matchesFileName(m_typedPattern, messageIdsOnly);
    const QString path = m_host.askSaveFile(&m_host.window(), options);
    if (path.isEmpty())
        return;
    platform::saveTextLines(path, messageIdsOnly ? search::matchesIds(m_matches)
                                                 : search::matchesCsv(m_matches));
}

void SearchPage::saveSettings(platform::IniProfile &profile, const QString &windowSection)
{
    const QString history = historySection(windowSection);
    profile.eraseSection(history);
    if (const int count = m_ui.cbSearch->count(); count > 0) {
        profile.writeInt(history, QStringLiteral("Count"), count);
        for (int i = 0; i < count; ++i)
            profile.writeString(history, QStringLiteral("Item%1").arg(i),
                                m_ui.cbSearch->itemText(i));
    }
    profile.writeString(windowSection, QStringLiteral("cbSearch_Text"),
                        trimControls(m_ui.cbSearch->currentText()));
    profile.writeInt(windowSection, QStringLiteral("cbSearchWhat_Tag"),
                     m_ui.cbSearchWhat->property("Tag").toInt());
}

void SearchPage::restoreSettings(const platform::IniProfile &profile, const QString &windowSection)
{
    auto stored = [&](const QString &key) {
        return trimControls(profile.readString(windowSection, key));
    };
    const QString history = historySection(windowSection);
    const int count =
        std::min(wholeNumber(trimControls(profile.readString(history, QStringLiteral("Count")))),
                 HistoryLimit); // a hand-edited count reads no entry the field would drop
    if (count > 0) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << profile.readString(history, QStringLiteral("Item%1").arg(i));
        // Replacing the items of an editable combo box would change its text.
        const QString text = m_ui.cbSearch->currentText();
        m_ui.cbSearch->clear();
        m_ui.cbSearch->addItems(items);
        m_ui.cbSearch->setEditText(text);
    }
    if (profile.hasKey(windowSection, QStringLiteral("cbSearch_Text")))
        m_ui.cbSearch->setEditText(stored(QStringLiteral("cbSearch_Text")));
    if (profile.hasKey(windowSection, QStringLiteral("cbSearchWhat_Tag")))
        m_ui.cbSearchWhat->setProperty("Tag",
                                       wholeNumber(stored(QStringLiteral("cbSearchWhat_Tag"))));
}

void SearchPage::restoreScope()
{
    const int tag = m_ui.cbSearchWhat->property("Tag").toInt();
    m_ui.cbSearchWhat->setCurrentIndex(tag >= 0 && tag < m_ui.cbSearchWhat->count() ? tag : -1);
}

void SearchPage::keepScope()
{
    m_ui.cbSearchWhat->setProperty("Tag", m_ui.cbSearchWhat->currentIndex());
}

} // namespace app
