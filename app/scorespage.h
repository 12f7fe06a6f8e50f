#pragma once

// The Scores page: a group's score list and articles, the score test of the
// chosen article, and the rule tally over every listed article with its Stop
// button and its window.

#include "app/stoppablerun.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>

namespace scores {
struct TallyOutcome;
}
class QAction;
class QAbstractButton;
class QGroupBox;
class QListWidget;
class QVBoxLayout;
class QWidget;
namespace widgets {
class TextListBox;
}

namespace app {

class PageHost;
class TallyView;

class ScoresPage
{
public:
    // The widgets of the window's form that the page works with.
    struct Controls
    {
        QListWidget *lbScoreGroups;
        widgets::TextListBox *lbScoreList;
        // The article list's box, where the page adds the tally's buttons.
        QGroupBox *gbScoreArticles;
        QVBoxLayout *gbScoreArticlesLayout;
        widgets::TextListBox *lbScoreArticles;
        widgets::TextListBox *lbArticleScore;
    };

    ScoresPage(const Controls &controls, PageHost &host);

    // The article list acts on the keys as on clicks: a move of the selection
    // tests the article's score, Enter opens it.
    void wireArticleKeys(std::function<void()> moved, std::function<void()> activated);
    // The group list likewise: a keyboard move of the selection, or Enter,
    // loads the group as a click does.
    void wireGroupKeys(const std::function<void()> &picked);

    void enter();
    void groupClick();
    void articleClick();
    void articleDblClick();
    // Runs the score test over every listed article of the group and shows
    // which rules fire; stopTally ends it early.
    void tally();
    void stopTally();
    // A close of the window while a tally runs: stops it, the window closes
    // once it has ended.
    bool deferClose();
    bool tallyRunning() const { return m_tallyRun.isRunning(); }

private:
    bool selectedArticle(int32_t &groupIndex, int32_t &artNo) const;
    void showTally(const scores::TallyOutcome &outcome);
    void setTallyRunning(bool running);

    const Controls m_ui;
    PageHost &m_host;
    // The group whose articles lbScoreArticles lists (-1: none).
    int32_t m_listedGroup = -1;
    QAction *m_tallyAction = nullptr; // the tally button's and the context menu's
    QAbstractButton *m_stopTally = nullptr;
    TallyView *m_tallyView = nullptr;
    StoppableRun m_tallyRun;
};

} // namespace app
