#pragma once

// The Search page: it wires the article search (search/) to the page's
// controls, the progress display and the message viewer, keeps the pattern
// history, and saves the matches of the last search.

#include "app/matchrows.h"
#include "app/stoppablerun.h"
#include "search/articlesearch.h"
#include "search/matchlist.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QObject;
class QToolButton;
namespace platform {
class IniProfile;
}
namespace widgets {
class TextListBox;
}

namespace app {

class PageHost;

class SearchPage
{
public:
    // The widgets of the window's form that the page works with.
    struct Controls
    {
        // Select all groups, none, or invert the selection.
        QToolButton *bSGAll;
        QToolButton *bSGNone;
        QToolButton *RzToolbarButton4;
        QListWidget *lbSearchGroups;
        QComboBox *cbSearch;
        QLabel *lIn;
        QComboBox *cbSearchWhat;
        QToolButton *bSearch;
        QToolButton *bStopSearch;
        widgets::TextListBox *lbSearchMatches;
    };

    SearchPage(const Controls &controls, PageHost &host);
    // The match list stops showing the matches this page holds.
    ~SearchPage();
    SearchPage(const SearchPage &) = delete;
    SearchPage &operator=(const SearchPage &) = delete;

    // Enter (or keypad Enter) in the pattern field runs `search`, as the
    // Search button does.
    void wireEnter(std::function<void()> search);

    void enter();
    void search();
    void stop();
    void matchDblClick();
    // bSGAll selects every group, bSGNone none, the third button inverts.
    void selectGroups(QObject *sender);
    // The scope the user picked becomes the one stored.
    void scopeChange();
    // A close of the window while a search runs: stops it, the window closes
    // once it has ended.
    bool deferClose();

    // The history, the text and the scope in the window's section.
    void saveSettings(platform::IniProfile &profile, const QString &windowSection);
    void restoreSettings(const platform::IniProfile &profile, const QString &windowSection);
    // The scope list shows the stored scope after a restore; the scope shown
    // becomes the stored one before a save.
    void restoreScope();
    void keepScope();

private:
    void addToHistory(const QString &text);
    void flushMatches();
    // The walk of search(), its progress drawn at a bounded rate; the last
    // counts reported stay in `lastCompleted` and `lastTotal`.
    void runSearch(search::ArticleSearch &search, const std::vector<int32_t> &groups,
                   int64_t &lastCompleted, int64_t &lastTotal, QElapsedTimer &sinceProgress);
    void searchEnded();
    // Writes the matches of the last search as CSV lines (group, number,
    // summary, Message-ID) or as a list of Message-IDs, through the save dialog.
    void saveMatches(bool messageIdsOnly);

    const Controls m_ui;
    PageHost &m_host;
    StoppableRun m_run;
    // The matches of the last search, in the order found; the match list
    // shows them through m_rows.
    search::MatchList m_matches;
    MatchRows m_rows{m_matches};
    QElapsedTimer m_sinceFlush;
    // The pattern and the scope of the last search, for the viewer's hits.
    QByteArray m_pattern;
    QString m_typedPattern; // as typed, for the name proposed to save the matches
    search::SearchScope m_scope = search::SearchScope::HeaderAndBody;
};

} // namespace app
