// The Scores page: choosing a group, the score test of an article by mouse
// and keyboard, the viewer, failures, and the rule tally with its Stop.

#include "tests/app/shellharness.h"
#include "tests/support/testfiles.h"
#include "widgets/partsprogressbar.h"
#include "widgets/textlistbox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

Q_DECLARE_METATYPE(QList<QByteArray>)

using platform::Arguments;
using platform::Variant;

namespace {

// The sender is followed directly by a line end. scoreOf() relies on that to match the whole From
// value, as the rule ^z$ does.
QByteArray article(const char *subject, const char *from)
{
    return QByteArray("Subject: ") + subject + "\r\nFrom: " + from + "\r\nDate: d\r\n\r\nbody\r\n";
}

// The first group: numbers 3 to 8 with gaps at 5 and 7.
const std::map<int32_t, QByteArray> kArticles = {
    {3, article("beta", "x")},
    {4, article("Alpha", "y")},
    {6, article("\xc3\xa4rger", "z")}, // UTF-8 "ärger" sorts with the a's
    {8, article("alpha", "w")},
};

// The line ends are mixed on purpose of the checks below: CR LF after the first rule, a lone LF
// after the second, none after the third. The page has to show three clean lines. scoreOf() has no
// branch for the third rule, which makes it the one that never fires.
const QByteArray kScoreList = "* Subject +5 lpha\r\n* From -2 ^z$\n* body +1 nothing";

// The server's explanation: one line per rule whose text occurs, with a total.
int32_t scoreOf(const QByteArray &text, QByteArray &explanation)
{
    // Rules add up, and a line ends with the total so far. "Alpha" from y gives 5, the article
    // from z gives -2, and "beta" from x gives 0 with an empty explanation.
    int32_t total = 0;
    QByteArrayList lines;
    // Lower-casing the text makes "Alpha" and "alpha" score alike; "gamma", used for the long
    // tallies, doesn't match.
    if (text.toLower().contains("lpha")) {
        total += 5;
        lines << "+5 line 1: * Subject +5 lpha = " + QByteArray::number(total);
    }
    if (text.contains("From: z\r\n")) {
        total -= 2;
        lines << "-2 line 2: * From -2 ^z$ = " + QByteArray::number(total);
    }
    explanation = lines.join("\r\n");
    return total;
}

} // namespace

// The tests drive the real main form through widgets found by object name, while a scripted server
// answers from m_articles. The two hooks run inside a server call, that is in the middle of the
// page's own work. That is how a test clicks, closes the window or makes the server fail at an
// exact article.
class TestScoresPage : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() and destroyed by cleanup(), so windows, dialogs and the server log of
    // one test don't reach the next.
    std::unique_ptr<ShellHarness> m_h;
    // The handlers look here at the time of the call and keep no copy, so a test can add or clear
    // articles before it chooses a group.
    std::map<int32_t, QByteArray> m_articles = kArticles;
    // Called at each score test with its count; may change what happens next.
    std::function<void(int)> m_onScoreTest;
    // Called at each article read with its number.
    std::function<void(int32_t)> m_onArticleRead;
    int m_scoreTests = 0;

    widgets::TextListBox *box(const char *name) const
    {
        return m_h->find<widgets::TextListBox>(name);
    }
    QString detail() const { return m_h->find<QLabel>("DetailStatus")->text(); }

    // Starts on the Scores page, serving `articles` in every group.
    TMainForm &start()
    {
        // The harness has to start first, as the scripted server is taken from it. The handlers
        // are then in place before the window is shown and the Scores page entered.
        TMainForm &main = m_h->start();
        platform::ScriptedDispatch &server = *m_h->server.current;
        // An empty group answers 1 as its lowest and 0 as its highest number, so the range from
        // lowest to highest holds nothing.
        auto first = [this] { return m_articles.empty() ? 1 : m_articles.begin()->first; };
        auto last = [this] { return m_articles.empty() ? 0 : m_articles.rbegin()->first; };
        server.on(QStringLiteral("NewsArtCount"),
                  [this](Arguments &) { return Variant(int32_t(m_articles.size())); });
        // The lambda is captured by value because the handler is called long after start() has
        // returned and its locals are gone.
        server.on(QStringLiteral("NewsArtNoMin"),
                  [first](Arguments &) { return Variant(first()); });
        server.on(QStringLiteral("NewsArtNoMax"), [last](Arguments &) { return Variant(last()); });
        // The hook runs before the lookup, so it acts while the page waits for this very article.
        // A number in a gap, such as 5 or 7, is answered with an empty text and not with an error.
        server.on(QStringLiteral("NewsArtText"), [this](Arguments &args) {
            if (m_onArticleRead)
                m_onArticleRead(args.at(1).value.toInt());
            const auto found = m_articles.find(args.at(1).value.toInt());
            return Variant(found == m_articles.end() ? QByteArray() : found->second);
        });
        server.answer(QStringLiteral("NewsScoreListFor"), kScoreList);
        // The score is the return value and the explanation goes back through the third argument.
        // A hook that throws ends the call before either is set, so that article yields no result.
        server.on(QStringLiteral("NewsScoreTest"), [this](Arguments &args) {
            if (m_onScoreTest)
                m_onScoreTest(++m_scoreTests);
            QByteArray explanation;
            const int32_t score = scoreOf(args.at(1).value.toString(), explanation);
            args.at(2).value = explanation;
            return Variant(score);
        });
        main.show();
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        return main;
    }

    // The click goes to the viewport, whose coordinates visualRect() uses. The row has to be
    // scrolled into view, or its centre lies outside the visible area. With `twice`, a plain click
    // comes before the double click.
    void clickRow(QAbstractItemView *view, int row, bool twice = false)
    {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void chooseGroup(int row) { clickRow(m_h->find<QListWidget>("lbScoreGroups"), row); }

    // Runs `open` and answers whether the viewer opened, noting its lines.
    bool viewerOpens(const std::function<void()> &open, QList<QByteArray> *lines)
    {
        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        bool opened = false;
        // The zero timer fires as soon as an event loop runs: within open() if one is run there,
        // otherwise in processEvents() below. Either way the viewer is looked at and closed before
        // this function returns, which the captured references to its locals depend on.
        QTimer::singleShot(0, &viewer, [&] {
            opened = viewer.isVisible();
            *lines = viewer.lbMessage()->lines();
            viewer.close();
        });
        open();
        QCoreApplication::processEvents();
        return opened;
    }

    // The list is looked up under the main window on each call, and a missing one counts as empty.
    // Tests can therefore ask for the tally before one has been made.
    QList<QByteArray> tallyLines() const
    {
        auto *list = m_h->main().findChild<widgets::TextListBox *>(QStringLiteral("lbScoreTally"));
        return list ? list->lines() : QList<QByteArray>();
    }

private slots:
    // The article order follows the user's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // Qt Test runs all test functions and data rows on one object, so the members have to be put
    // back here. A hook left over from an earlier test would also hold references to that test's
    // locals.
    void init()
    {
        m_h = std::make_unique<ShellHarness>();
        m_articles = kArticles;
        m_onScoreTest = {};
        m_onArticleRead = {};
        m_scoreTests = 0;
    }
    void cleanup() { m_h.reset(); }

    void choosingAGroupListsItsArticlesSorted()
    {
        start();
        // Text from an earlier score test has to vanish with the choice of a group; the count of 0
        // below checks that.
        box("lbArticleScore")->setText("old");
        chooseGroup(1);
        QCOMPARE(box("lbScoreList")->lines(),
                 (QList<QByteArray>{"* Subject +5 lpha", "* From -2 ^z$", "* body +1 nothing"}));
        // Case decides only between otherwise equal subjects, with the small letter first in this
        // locale. The a with umlaut counts as an a, so "ärger" comes after "alpha" and before
        // "beta"; sorting by bytes would put it last.
        QCOMPARE(box("lbScoreArticles")->lines(),
                 (QList<QByteArray>{"alpha (FROM: w, DATE: d)", "Alpha (FROM: y, DATE: d)",
                                    "\xc3\xa4rger (FROM: z, DATE: d)", "beta (FROM: x, DATE: d)"}));
        // The tag of a row is its article number. Sorted by subject, the numbers 3, 4, 6, 8 appear
        // as 8, 4, 6, 3, so a row can't be taken for a position in the group.
        QList<qint64> numbers;
        for (int row = 0; row < 4; ++row)
            numbers << box("lbScoreArticles")->tag(row);
        QCOMPARE(numbers, (QList<qint64>{8, 4, 6, 3}));
        QCOMPARE(detail(), QStringLiteral("4 articles"));
        QCOMPARE(box("lbArticleScore")->count(), 0);
        QCOMPARE(m_h->find<widgets::PartsProgressBar>("Progress")->value(), 100);
        // The log has not been cleared since the start, so a count of 1 also shows that entering
        // the page asks for no score list by itself.
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsScoreListFor")), 1);
        QVERIFY(m_h->dialogs.shown().empty());
    }

    void aGroupWithoutArticles()
    {
        // With no articles the server answers count 0, lowest 1 and highest 0.
        m_articles.clear();
        start();
        chooseGroup(0);
        QCOMPARE(box("lbScoreArticles")->count(), 0);
        QCOMPARE(detail(), QStringLiteral("0 articles"));
    }

    void clickShowsTheScoreTest_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<QByteArray>>("shown");
        // Rows follow the sorted list: row 0 is article 8, row 2 is article 6 and row 3 is article
        // 3.
        QTest::newRow("one rule") << 0
                                  << QList<QByteArray>{"+5 line 1: * Subject +5 lpha = 5", "",
                                                       "Score: 5"};
        QTest::newRow("negative") << 2
                                  << QList<QByteArray>{"-2 line 2: * From -2 ^z$ = -2", "",
                                                       "Score: -2"};
        // An explanation is followed by an empty line and the score. An empty one leaves just one
        // empty line above the score, not two.
        QTest::newRow("empty explanation") << 3 << QList<QByteArray>{"", "Score: 0"};
    }
    void clickShowsTheScoreTest()
    {
        QFETCH(int, row);
        QFETCH(QList<QByteArray>, shown);
        start();
        chooseGroup(0);
        // Choosing the group has already called the server; clearing the log makes the count below
        // that of the click alone.
        m_h->server.current->clearLog();
        clickRow(box("lbScoreArticles"), row);
        QCOMPARE(box("lbArticleScore")->lines(), shown);
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsScoreTest")), 1);
    }

    void keyboardRunsTheTestAndOpensTheViewer()
    {
        start();
        chooseGroup(0);
        auto *list = box("lbScoreArticles");
        clickRow(list, 0);
        list->setFocus();
        // Down moves from article 8 to article 4, which scores 5 as well, so the row is checked in
        // addition to the text.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(box("lbArticleScore")->lines().front(), "+5 line 1: * Subject +5 lpha = 5");
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(box("lbArticleScore")->lines(), (QList<QByteArray>{"", "Score: 0"}));
        // A key that moves nothing runs no test.
        const int tests = m_scoreTests;
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(m_scoreTests, tests);

        QList<QByteArray> lines;
        // Return opens the article of the current row, which End has set to "beta". The double
        // click that follows first moves to row 0 and so has to open "alpha".
        QVERIFY(viewerOpens([&] { QTest::keyClick(list, Qt::Key_Return); }, &lines));
        QCOMPARE(lines.front(), "Subject: beta");
        QVERIFY(viewerOpens([&] { clickRow(list, 0, true); }, &lines));
        QCOMPARE(lines.front(), "Subject: alpha");
    }

    // The listed group always is the selected one, however it was chosen.
    void keyboardInTheGroupListLoadsTheGroup_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        // The start is row 0 of three groups, so End and Page Down both land on row 2. Enter moves
        // nothing and still loads, unlike the Left key at the end of the test.
        QTest::newRow("Down") << int(Qt::Key_Down) << 1;
        QTest::newRow("End") << int(Qt::Key_End) << 2;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 2;
        QTest::newRow("Enter on the selected group") << int(Qt::Key_Return) << 0;
    }
    void keyboardInTheGroupListLoadsTheGroup()
    {
        QFETCH(int, key);
        QFETCH(int, row);
        start();
        auto *groups = m_h->find<QListWidget>("lbScoreGroups");
        // The old text is a single line, so a count of 3 proves that the list was replaced and not
        // left alone.
        box("lbScoreList")->setText("old");
        groups->setFocus();
        m_h->server.current->clearLog();
        QTest::keyClick(groups, Qt::Key(key));
        QCOMPARE(groups->currentRow(), row);
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsScoreListFor")), 1);
        QCOMPARE(box("lbScoreList")->count(), 3);
        QCOMPARE(box("lbScoreArticles")->count(), 4);
        QCOMPARE(detail(), QStringLiteral("4 articles"));
        // A key that moves nothing loads nothing.
        m_h->server.current->clearLog();
        // Left has nowhere to go in a list of one column. The filter catches requests for score
        // lists and score tests alike.
        QTest::keyClick(groups, Qt::Key_Left);
        QVERIFY(m_h->server.current->methods().filter(QStringLiteral("Score")).isEmpty());
    }

    void nothingSelectedChangesNothing()
    {
        start();
        chooseGroup(0);
        box("lbArticleScore")->setText("kept");
        m_h->server.current->clearLog();
        // Clearing the selection is not the same as having no current row; the page has to go by
        // the selection. The empty log then shows that neither the click nor Return reached the
        // server.
        m_h->find<QListWidget>("lbScoreGroups")->clearSelection();
        clickRow(box("lbScoreArticles"), 0);
        QList<QByteArray> lines;
        QVERIFY(
            !viewerOpens([&] { QTest::keyClick(box("lbScoreArticles"), Qt::Key_Return); }, &lines));
        QCOMPARE(box("lbArticleScore")->lines(), QList<QByteArray>{"kept"});
        QVERIFY(m_h->server.current->log().empty());
    }

    // While a group's articles are read, the previous group's are gone, and
    // what the user clicks or types meanwhile is dropped, not run afterwards.
    void inputDuringTheListingIsDropped()
    {
        start();
        chooseGroup(0);
        auto *groups = m_h->find<QListWidget>("lbScoreGroups");
        auto *tally = m_h->find<QToolButton>("bScoreTally");
        // A value of -1 means that no article has been read yet. The hook is called for later
        // articles too, and this keeps it from posting the input a second time.
        int shownDuringTheRead = -1;
        m_onArticleRead = [&](int32_t) {
            if (shownDuringTheRead >= 0)
                return;
            shownDuringTheRead = box("lbScoreArticles")->count();
            const QPointF centre = QRectF(tally->rect()).center();
            // Posted events wait in the queue as real input does while the page is busy; sent ones
            // would be handled on the spot. Qt takes ownership of the events and deletes them.
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    tally, new QMouseEvent(type, centre, tally->mapToGlobal(centre), Qt::LeftButton,
                                           type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                            : Qt::NoButton,
                                           Qt::NoModifier));
            QCoreApplication::postEvent(
                groups, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        };
        chooseGroup(1);
        // Input that was merely postponed would be delivered here. The key would then move the
        // groups from row 1 to row 2, and the button would run four score tests.
        QCoreApplication::processEvents();
        QCOMPARE(shownDuringTheRead, 0);
        QCOMPARE(box("lbScoreArticles")->count(), 4);
        QCOMPARE(groups->currentRow(), 1);
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsScoreTest")), 0);
        QVERIFY(tallyLines().isEmpty());
        // Input after the read is taken as usual.
        tally->click();
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsScoreTest")), 4);
    }

    void aFailingListingKeepsWhatWasShown()
    {
        start();
        chooseGroup(0);
        const QList<QByteArray> before = box("lbScoreArticles")->lines();
        // The new answers are set after the first group has loaded, so just the second choice
        // meets them.
        m_h->server.current->answer(QStringLiteral("NewsScoreListFor"), "new rule");
        m_h->server.current->on(QStringLiteral("NewsArtText"), [](Arguments &) -> Variant {
            throw platform::AutomationError(QStringLiteral("Server failure"));
        });
        chooseGroup(1);
        QCOMPARE(m_h->dialogs.texts(), QStringList{QStringLiteral("Server failure")});
        // The score list had arrived before the articles failed, so the new one is shown, while
        // the article list holds the lines of the earlier group.
        QCOMPARE(box("lbScoreList")->lines(), QList<QByteArray>{"new rule"});
        QCOMPARE(box("lbScoreArticles")->lines(), before);
    }

    void enteringAgainEmptiesThePage()
    {
        start();
        chooseGroup(2);
        auto *pages = m_h->find<QTabWidget>("Pages");
        // Leaving and coming back is what empties the page. The selection also returns to row 0
        // from row 2, without loading that group.
        pages->setCurrentWidget(m_h->find<QWidget>("tsStats"));
        pages->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        QCOMPARE(box("lbScoreList")->count(), 0);
        QCOMPARE(box("lbScoreArticles")->count(), 0);
        QCOMPARE(m_h->find<QListWidget>("lbScoreGroups")->currentRow(), 0);
        m_h->find<QToolButton>("bScoreTally")->click();
        QVERIFY(tallyLines().isEmpty()); // nothing listed, nothing to tally
    }

    void tallyCountsEveryListedArticle()
    {
        start();
        chooseGroup(0);
        m_h->find<QToolButton>("bScoreTally")->click();
        // The four scores are 5, 5, -2 and 0, hence one below 0, one at 0 and two above. The
        // running total is cut from an explanation line, so equal rules are counted together
        // whatever was added before them. A rule is listed even with a count of 0.
        QCOMPARE(tallyLines(),
                 (QList<QByteArray>{
                     "Rule tally of alt.test: 4 articles", "", "Scores:", "        1  below 0",
                     "        1  0", "        2  above 0", "  lowest -2, highest 5", "",
                     "Explanation lines (times given):", "        2  +5  line 1: * Subject +5 lpha",
                     "        1  -2  line 2: * From -2 ^z$", "",
                     "Rules of the score list (times fired):", "        2  * Subject +5 lpha",
                     "        1  * From -2 ^z$", "        0  * body +1 nothing", "",
                     "Rules that fired for no article:", "  * body +1 nothing"}));
        // The time taken differs from run to run, so only the start of the status is compared.
        QVERIFY(detail().startsWith(QStringLiteral("DONE! 4 articles in ")));
        QVERIFY(m_h->find<QToolButton>("bScoreTally")->isEnabled());
        QVERIFY(!m_h->find<QToolButton>("bStopTally")->isEnabled());
    }

    // The tally window copies its report, saves its counts as CSV lines and
    // closes on Escape.
    void tallyWindowCopiesSavesAndCloses()
    {
        start();
        chooseGroup(0);
        m_h->find<QToolButton>("bScoreTally")->click();
        auto *view = m_h->main().findChild<QWidget *>(QStringLiteral("ScoreTallyView"));
        QVERIFY(view && view->isVisible());

        view->findChild<QToolButton *>(QStringLiteral("bTallyCopy"))->click();
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.front(), QStringLiteral("Rule tally of alt.test: 4 articles"));
        // The copied text ends with a line end, and splitting there gives one empty piece more
        // than the list has lines.
        QCOMPARE(copied.size(), tallyLines().size() + 1);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tally.csv"));
        // The answer has to be queued before the click, because the save dialog takes it while the
        // click is being handled.
        m_h->dialogs.saveAnswers.push_back(path);
        view->findChild<QToolButton *>(QStringLiteral("bTallySaveCsv"))->click();
        // Counts stand without quotes and texts with them, separated by semicolons. The rule that
        // never fired is saved too, with its 0.
        QCOMPARE(readFile(path),
                 QByteArray("Section;Count;Text\r\n\"score\";1;\"below 0\"\r\n"
                            "\"score\";1;\"0\"\r\n\"score\";2;\"above 0\"\r\n"
                            "\"explanation\";2;\"+5 line 1: * Subject +5 lpha\"\r\n"
                            "\"explanation\";1;\"-2 line 2: * From -2 ^z$\"\r\n"
                            "\"rule\";2;\"* Subject +5 lpha\"\r\n\"rule\";1;\"* From -2 ^z$\"\r\n"
                            "\"rule\";0;\"* body +1 nothing\"\r\n"));

        // The key goes to the list inside the tally window, so Escape has to work from there and
        // not just on the window itself.
        QTest::keyClick(
            m_h->main().findChild<widgets::TextListBox *>(QStringLiteral("lbScoreTally")),
            Qt::Key_Escape);
        QVERIFY(!view->isVisible());
    }

    void stopEndsTheTally()
    {
        // Numbers 10 to 399 add 390 articles to the first four, which makes the 394 listed in the
        // report.
        for (int32_t n = 10; n < 400; ++n)
            m_articles[n] = article(n % 2 ? "alpha" : "gamma", "q");
        start();
        chooseGroup(0);
        auto *stop = m_h->find<QToolButton>("bStopTally");
        bool groupsLocked = false;
        m_onScoreTest = [&](int count) {
            // The click comes from within the 120th score test. That test still returns its score,
            // so the report counts 120 articles and not 119.
            if (count == 120) {
                groupsLocked = !m_h->find<QListWidget>("lbScoreGroups")->isEnabled();
                QTest::mouseClick(stop, Qt::LeftButton);
            }
        };
        m_h->find<QToolButton>("bScoreTally")->click();
        QVERIFY(groupsLocked);
        QCOMPARE(tallyLines().front(),
                 "Rule tally of alt.test: 120 articles (stopped; 394 listed)");
        QVERIFY(detail().startsWith(QStringLiteral("ABORTED! 120 articles in ")));
        QVERIFY(m_h->find<QListWidget>("lbScoreGroups")->isEnabled());
        // A stopped tally has to close the group it opened, so the two counts agree.
        QCOMPARE(m_h->server.current->methods().count(QStringLiteral("NewsGrpClose")),
                 m_h->server.current->methods().count(QStringLiteral("NewsGrpOpen")));
    }

    void closingDuringATallyStopsItFirst()
    {
        for (int32_t n = 10; n < 200; ++n)
            m_articles[n] = article("alpha", "q");
        TMainForm &main = start();
        chooseGroup(0);
        // The window is closed from inside a server call of the running tally. The server object
        // must outlive that call, so it is checked right after the click and must be gone only
        // once the window is hidden.
        m_onScoreTest = [&](int count) {
            if (count == 60)
                main.close();
        };
        m_h->find<QToolButton>("bScoreTally")->click();
        QVERIFY(main.corvane()); // the tally ended before the window let go
        QTRY_VERIFY(!main.isVisible());
        QVERIFY(!main.corvane());
        QVERIFY(m_h->dialogs.shown().empty());
    }

    // A server that stops answering: the words say what happened and what to
    // do, the counts stay, the status says OFFLINE at once.
    void aServerThatStopsDuringTheTally()
    {
        start();
        chooseGroup(0);
        // The third test throws, so two articles are counted. The second argument marks the server
        // as gone: the page then uses its own words instead of "gone" and switches the status to
        // OFFLINE.
        m_onScoreTest = [](int count) {
            if (count == 3)
                throw platform::AutomationError(QStringLiteral("gone"), true);
        };
        m_h->find<QToolButton>("bScoreTally")->click();
        QCOMPARE(m_h->dialogs.texts(),
                 QStringList{QStringLiteral(
                     "The Corvane server stopped during the rule tally, after 2 of 4 articles; "
                     "what was counted so far is shown. Start the server and tally again.")});
        QCOMPARE(tallyLines().front(), "Rule tally of alt.test: 2 articles (stopped; 4 listed)");
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
    }

    void aFailingTallyShowsWhatItCounted()
    {
        start();
        chooseGroup(0);
        // The same break at the third article, but without the mark for a lost server: the error
        // text is shown as it came, and the button can be used again.
        m_onScoreTest = [](int count) {
            if (count == 3)
                throw platform::AutomationError(QStringLiteral("Server failure"));
        };
        m_h->find<QToolButton>("bScoreTally")->click();
        QCOMPARE(m_h->dialogs.texts(), QStringList{QStringLiteral("Server failure")});
        QCOMPARE(tallyLines().front(), "Rule tally of alt.test: 2 articles (stopped; 4 listed)");
        QVERIFY(m_h->find<QToolButton>("bScoreTally")->isEnabled());
    }
};

QTEST_MAIN(TestScoresPage)
#include "tst_scorespage.moc"
