// The Search page against the scripted server: the search with its history,
// sorted matches and status, Stop, a bad pattern, a server error, the group
// selection buttons, the viewer opened from a match and the export.

#include "tests/app/shellharness.h"
#include "tests/support/testfiles.h"
#include "text/zbStr.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

namespace {

// Runs the real main window on scripted server calls, presses its widgets by object name and
// compares the match list, status, history, dialogs and viewer with literal expectations. A test
// usually fills m_spool with texts from article(), calls startOnSearchPage(), which installs
// handlers that read m_spool at the time of a call, and then search(). The click in search()
// returns after the run has ended, so results are compared right after it. A test that must act
// during a run, or while the viewer is open, queues a zero timer first. init() rebuilds the
// harness and clears the shared fields.
QByteArray article(const QByteArray &subject, const QByteArray &body, int id)
{
    return "Subject: " + subject + "\r\nFrom: joe\r\nDate: today\r\nMessage-ID: <" +
           QByteArray::number(id) + "@host>\r\n\r\n" + body + "\r\n";
}

} // namespace

// Qt Test uses one object for all tests and data rows, so whatever a test leaves in these fields
// reaches the next one unless init() resets it.
class TestSearchPage : public QObject
{
    Q_OBJECT

private:
    // Owns the running program and the scripted server. The server handlers capture this object
    // and read its fields, so the harness is rebuilt for a test and dropped in cleanup().
    std::unique_ptr<ShellHarness> m_h;
    std::unique_ptr<text::ScopedRegionalSettings> m_regional;
    // Articles of every group by number; the range is that of the numbers.
    std::map<QByteArray, std::map<int32_t, QByteArray>> m_spool;
    // The article number whose fetch fails, 0 for none; with m_lost the
    // server stops answering there.
    int32_t m_failAt = 0;
    bool m_lost = false;

    // Starts the program on the Search page with `spool` served.
    TMainForm &startOnSearchPage()
    {
        TMainForm &main = m_h->start();
        platform::ScriptedDispatch &server = *m_h->server.current;
        // Maps a group handle back to its articles. A handle is the index in the harness's group
        // list plus 1, so handle 1 is the first group. The lookup by operator[] adds an empty map
        // for a group the test did not fill, which the handlers below then treat as an empty
        // group; references into a std::map stay valid when that happens.
        auto groupOf = [this](const platform::Arguments &args) -> const auto &
        {
            return m_spool[m_h->server.groups.value(args.at(0).value.toInt() - 1)];
        };
        // An unknown name gives indexOf() -1 and so handle 0, which no listed group has.
        server.on(QStringLiteral("NewsGrpOpen"), [this](platform::Arguments &args) {
            return platform::Variant(
                int32_t(m_h->server.groups.indexOf(args[0].value.toString()) + 1));
        });
        // The count is that of stored articles, not the width of the range: numbers 1, 2 and 4
        // give 3, while the range below runs from 1 to 4.
        server.on(QStringLiteral("NewsArtCount"), [groupOf](platform::Arguments &args) {
            return platform::Variant(int32_t(groupOf(args).size()));
        });
        // The map is ordered, so its first key is the lowest number. An empty group answers 1 here
        // and 0 for the maximum, a range without any number in it.
        server.on(QStringLiteral("NewsArtNoMin"), [groupOf](platform::Arguments &args) {
            const auto &g = groupOf(args);
            return platform::Variant(g.empty() ? 1 : g.begin()->first);
        });
        server.on(QStringLiteral("NewsArtNoMax"), [groupOf](platform::Arguments &args) {
            const auto &g = groupOf(args);
            return platform::Variant(g.empty() ? 0 : g.rbegin()->first);
        });
        // The failure is checked before the group is looked up, so it strikes at that number in
        // whichever group is read. A number missing from the spool, such as 3 among 1, 2 and 4, is
        // answered with empty text and no error.
        server.on(QStringLiteral("NewsArtText"), [this, groupOf](platform::Arguments &args) {
            const int32_t n = args.at(1).value.toInt();
            if (n == m_failAt)
                throw platform::AutomationError(QStringLiteral("Server lost"), m_lost);
            const auto &g = groupOf(args);
            const auto found = g.find(n);
            return platform::Variant(found == g.end() ? QByteArray() : found->second);
        });
        // The page is entered after the handlers are installed, so what it asks the server on
        // entry is already answered from m_spool.
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsSearch"));
        return main;
    }

    // Types the pattern and presses Search as a user would. With allGroups false the group
    // selection stays as it is. Returns when the search has finished, stopped or failed.
    void search(const QString &pattern, bool allGroups = true)
    {
        if (allGroups)
            m_h->find<QToolButton>("bSGAll")->click();
        m_h->find<QComboBox>("cbSearch")->setEditText(pattern);
        m_h->find<QToolButton>("bSearch")->click();
    }

    widgets::TextListBox *matches() const
    {
        return m_h->find<widgets::TextListBox>("lbSearchMatches");
    }
    QString status() const { return m_h->find<QLabel>("DetailStatus")->text(); }
    QStringList historyItems() const
    {
        QStringList items;
        const QComboBox *box = m_h->find<QComboBox>("cbSearch");
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    // Filters by substring, so NewsGrpOpen counts, as does any other logged method with "Open" in
    // its name.
    QStringList opened() const
    {
        return m_h->server.current->methods().filter(QStringLiteral("Open"));
    }

private slots:
    void init()
    {
        m_h = std::make_unique<ShellHarness>();
        m_regional = std::make_unique<text::ScopedRegionalSettings>(text::RegionalSettings{});
        m_spool.clear();
        m_failAt = 0;
        m_lost = false;
    }
    // Qt Test calls this after a failed check as well, so the window and the server of one test do
    // not live on into the next.
    void cleanup() { m_h.reset(); }

    // The expected order differs from the order of numbers: alt.test is read as 1, 2, 4 but listed
    // as 2, 4, 1. The gap at number 3 must not be counted, which gives 3 + 1 = 4 articles in the
    // status.
    void listsSortedMatchesWithTheStatus()
    {
        m_spool["alt.test"] = {{1, article("zebra", "x", 1)},
                               {2, article("Apple", "x", 2)},
                               {4, article("apple", "x", 3)}};
        m_spool["comp.lang.c"] = {{7, article("Mango", "hidden", 4)}};
        startOnSearchPage();
        search(QStringLiteral("A"));
        QCOMPARE(matches()->lines(),
                 (QList<QByteArray>{"alt.test: Apple (FROM: joe, DATE: today)",
                                    "alt.test: apple (FROM: joe, DATE: today)",
                                    "alt.test: zebra (FROM: joe, DATE: today)",
                                    "comp.lang.c: Mango (FROM: joe, DATE: today)"}));
        // A row's tag carries the article number, so it must move with its line when the list is
        // sorted.
        QCOMPARE(matches()->tag(0), 2);
        QCOMPARE(matches()->tag(1), 4);
        QVERIFY2(
            status().startsWith(QStringLiteral("DONE! Searched 4 of 4 articles, 4 match(es) (")),
            qPrintable(status()));
        // The time taken varies from run to run, so the status is compared at its two ends and the
        // figure between them is left out.
        QVERIFY(status().endsWith(QStringLiteral(" seconds)")));
        QCOMPARE(historyItems(), QStringList{QStringLiteral("A")});
        QVERIFY(m_h->find<QToolButton>("bSearch")->isEnabled());
        QVERIFY(!m_h->find<QToolButton>("bStopSearch")->isEnabled());
    }

    void scopeChosenInTheList()
    {
        // The word stands in the subject of one article and in the body of the other, so a single
        // match with tag 2 shows that entry 2 of the list searches the body and leaves the subject
        // out.
        m_spool["alt.test"] = {{1, article("needle", "hay", 1)}, {2, article("hay", "needle", 2)}};
        startOnSearchPage();
        m_h->find<QComboBox>("cbSearchWhat")->setCurrentIndex(2);
        search(QStringLiteral("needle"));
        QCOMPARE(matches()->count(), 1);
        QCOMPARE(matches()->tag(0), 2);
    }

    void enterInThePatternFieldSearches_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        // The keypad key has a key code of its own and arrives with the keypad modifier, so a
        // handler that knows Return alone would miss it.
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }
    void enterInThePatternFieldSearches()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        m_spool["alt.test"] = {{1, article("needle", "x", 1)}, {2, article("hay", "x", 2)}};
        startOnSearchPage();
        m_h->find<QToolButton>("bSGAll")->click();
        auto *field = m_h->find<QComboBox>("cbSearch");
        field->setEditText(QStringLiteral("needle"));
        // The key goes to the combo box's inner line edit, which has the focus when a user types
        // there.
        QTest::keyClick(field->lineEdit(), Qt::Key(key), modifiers);
        QCOMPARE(matches()->lines(),
                 QList<QByteArray>{"alt.test: needle (FROM: joe, DATE: today)"});
        QCOMPARE(historyItems(), QStringList{QStringLiteral("needle")});
        QVERIFY(status().startsWith(QStringLiteral("DONE! ")));
    }

    void searchHistory_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("after");
        QStringList fifteen;
        for (int i = 0; i < 15; ++i)
            fifteen << QStringLiteral("p%1").arg(i);
        // The comparison ignores case: "hello" finds "Hello", and the list keeps both the old
        // spelling and the old place instead of moving the entry to the front.
        QTest::newRow("present in another case")
            << QStringList{QStringLiteral("x"), QStringLiteral("Hello")} << QStringLiteral("hello")
            << QStringList{QStringLiteral("x"), QStringLiteral("Hello")};
        // The list holds fifteen entries at most: "new" goes to the front, p0 to p13 follow and
        // p14 falls out.
        QTest::newRow("fifteen drop the last")
            << fifteen << QStringLiteral("new")
            << QStringList{QStringLiteral("new")} + fifteen.mid(0, 14);
    }
    void searchHistory()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, pattern);
        QFETCH(QStringList, after);
        startOnSearchPage();
        // The history is seeded directly in the combo box, so the search below is the one step
        // that can change it.
        m_h->find<QComboBox>("cbSearch")->addItems(before);
        search(pattern, false);
        QCOMPARE(historyItems(), after);
    }

    void badPatternIsReportedAndKeptInTheHistory()
    {
        m_spool["alt.test"] = {{1, article("a", "b", 1)}};
        startOnSearchPage();
        // Forgets the calls made while the program started, so that opened() below speaks of this
        // search alone.
        m_h->server.current->clearLog();
        search(QStringLiteral("(open"));
        QCOMPARE(m_h->dialogs.texts(), QStringList{QStringLiteral("Perlre: missing )")});
        QCOMPARE(historyItems(), QStringList{QStringLiteral("(open")});
        // The pattern is compiled before any group is opened: the error costs no server call and
        // leaves the status empty, yet the pattern is already in the history for the user to
        // correct.
        QVERIFY(opened().isEmpty());
        QCOMPARE(status(), QString());
        QVERIFY(m_h->find<QToolButton>("bSearch")->isEnabled());
    }

    void stopEndsTheSearchAtAYield()
    {
        // The group must be longer than the 100 articles read before the stop takes effect, or the
        // search would reach its end and report DONE.
        for (int32_t n = 1; n <= 200; ++n)
            m_spool["alt.test"][n] = article("s", "b", n);
        startOnSearchPage();
        bool runningSeen = false;
        // Queued before the search, the timer fires when the running search first lets events
        // through, inside the click on bSearch. The button states are read before Stop is clicked,
        // since the stop changes them. If the timer never fired during the run, runningSeen would
        // stay false and the test would fail.
        QTimer::singleShot(0, this, [this, &runningSeen] {
            runningSeen = !m_h->find<QToolButton>("bSearch")->isEnabled() &&
                          m_h->find<QToolButton>("bStopSearch")->isEnabled();
            m_h->find<QToolButton>("bStopSearch")->click();
        });
        search(QStringLiteral("s"));
        QVERIFY(runningSeen);
        // The page matches on threads of its own; the one that reads the
        // group stops at its next step (50 numbers on) after the yield at
        // which Stop was seen.
        QVERIFY2(status().startsWith(
                     QStringLiteral("ABORTED! Searched 100 of 200 articles, 100 match(es) (")),
                 qPrintable(status()));
        QCOMPARE(matches()->count(), 100);
        QVERIFY(m_h->find<QToolButton>("bSearch")->isEnabled());
    }

    void closeDuringASearchStopsItAndClosesAfter()
    {
        for (int32_t n = 1; n <= 200; ++n)
            m_spool["alt.test"][n] = article("s", "b", n);
        TMainForm &main = startOnSearchPage();
        // Starts as true so that the test also fails when the timer never fires during the search.
        bool closedAtOnce = true;
        QTimer::singleShot(0, this, [&] {
            main.close();
            // corvane() is null once the window has closed, so this records whether close() took
            // effect in the middle of the run.
            closedAtOnce = main.corvane() == nullptr;
        });
        search(QStringLiteral("s"));
        QVERIFY(!closedAtOnce);
        QVERIFY(status().startsWith(QStringLiteral("ABORTED! Searched 100 of 200 articles")));
        // The postponed close is still pending when the search returns; the window goes down at
        // the next round of the event loop, which processEvents() supplies.
        QVERIFY(main.corvane());
        QCoreApplication::processEvents();
        QVERIFY(!main.corvane());
    }

    void serverErrorKeepsTheMatches()
    {
        for (int32_t n = 1; n <= 100; ++n)
            m_spool["alt.test"][n] = article("s", "b", n);
        // Articles 1 to 60 are read before the error. As 60 is no multiple of the reader's step of
        // 50, this also shows that the 10 matches of the unfinished step are kept.
        m_failAt = 61;
        startOnSearchPage();
        search(QStringLiteral("s"));
        QCOMPARE(m_h->dialogs.texts(), QStringList{QStringLiteral("Server lost")});
        QCOMPARE(matches()->count(), 60);
        QVERIFY2(status().startsWith(
                     QStringLiteral("ABORTED! Searched 60 of 100 articles, 60 match(es) (")),
                 qPrintable(status()));
        QVERIFY(m_h->find<QToolButton>("bSearch")->isEnabled());
    }

    // A server that stops answering: the words say what happened and what to
    // do, the matches stay, the status says OFFLINE at once.
    void serverThatStopsKeepsTheMatchesAndGoesOffline()
    {
        for (int32_t n = 1; n <= 100; ++n)
            m_spool["alt.test"][n] = article("s", "b", n);
        m_failAt = 61;
        // Marks the error as a lost server, so the dialog shows the page's own message with its
        // count of 60 of 100 in place of the exception's text "Server lost".
        m_lost = true;
        startOnSearchPage();
        search(QStringLiteral("s"));
        QCOMPARE(m_h->dialogs.texts(),
                 QStringList{QStringLiteral(
                     "The Corvane server stopped during the search, after 60 of 100 articles; "
                     "the matches found so far are listed. Start the server and search again.")});
        QCOMPARE(matches()->count(), 60);
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
        QVERIFY2(status().startsWith(QStringLiteral("ABORTED! Searched 60 of 100 articles")),
                 qPrintable(status()));
        QVERIFY(m_h->find<QToolButton>("bSearch")->isEnabled());
    }

    void selectionButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<bool>>("selected");
        QTest::newRow("all") << QStringLiteral("bSGAll") << QList<bool>{true, true, true};
        QTest::newRow("none") << QStringLiteral("bSGNone") << QList<bool>{false, false, false};
        QTest::newRow("invert") << QStringLiteral("RzToolbarButton4")
                                << QList<bool>{false, true, true};
    }
    void selectionButtons()
    {
        QFETCH(QString, button);
        QFETCH(QList<bool>, selected);
        startOnSearchPage();
        QListWidget *groups = m_h->find<QListWidget>("lbSearchGroups");
        // Starting from a mixed selection of true, false, false makes the three buttons give
        // different results; invert turns it into false, true, true.
        groups->item(0)->setSelected(true);
        m_h->find<QToolButton>(qPrintable(button))->click();
        QList<bool> now;
        for (int i = 0; i < groups->count(); ++i)
            now << groups->item(i)->isSelected();
        QCOMPARE(now, selected);
    }

    void doubleClickAfterReentryOpensTheArticleWithItsHits()
    {
        const QByteArray text = article("find me", "and me", 1);
        m_spool["comp.lang.c"] = {{5, text}};
        startOnSearchPage();
        search(QStringLiteral("ME"));
        QCOMPARE(matches()->count(), 1);
        // Entering the page again reloads the group table without ranges.
        m_h->find<QTabWidget>("Pages")->setCurrentIndex(0);
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsSearch"));

        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        QList<QByteArray> shown;
        QList<std::tuple<int, int, int>> marks;
        int markedPixels = 0;
        // The viewer runs its own event loop while it is open, so the emit below does not return
        // before it closes. The timer must be queued beforehand: it collects the lines, marks and
        // picture from inside that loop and then closes the viewer, without which the test would
        // hang.
        QTimer::singleShot(0, &viewer, [&] {
            shown = viewer.lbMessage()->lines();
            marks = viewer.hitMarks();
            const QImage image = viewer.lbMessage()->viewport()->grab().toImage();
            for (int y = 0; y < image.height(); ++y) {
                // Counts pixels of exactly the highlight colour, to prove that the marks are
                // painted and not just computed.
                for (int x = 0; x < image.width(); ++x)
                    markedPixels += image.pixelColor(x, y) == QColor(255, 225, 60);
            }
            viewer.close();
        });
        matches()->setCurrentRow(0);
        emit matches()->doubleClicked(matches()->lineModel()->index(0));
        QCOMPARE(shown.value(0), QByteArray("Subject: find me"));
        // "Subject: find me", "Message-ID: ..." and "and me".
        QCOMPARE(marks, (QList<std::tuple<int, int, int>>{{0, 14, 2}, {3, 0, 2}, {5, 4, 2}}));
        QVERIFY(markedPixels > 0);
    }

    // The pattern field is 145 pixels wide at the first size and grows with
    // the window.
    void thePatternFieldGrowsWithTheToolbar()
    {
        TMainForm &main = startOnSearchPage();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *field = m_h->find<QComboBox>("cbSearch");
        QApplication::processEvents();
        const int first = field->width();
        QVERIFY2(first >= 145, qPrintable(QString::number(first)));
        // At least half of the 400 added pixels must go to the field. The new layout may arrive
        // after resize() returns, hence the check that retries.
        main.resize(main.width() + 400, main.height());
        QTRY_VERIFY(field->width() >= first + 200);
    }

    // The same subject stored in Latin-1 and in UTF-8: a pattern typed in
    // any case form finds both, and the viewer marks the name in each.
    void typedCharacterFindsBothEncodings_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("lower case") << QStringLiteral("müller");
        QTest::newRow("upper case") << QStringLiteral("MÜLLER");
        QTest::newRow("as shown") << QStringLiteral("Müller");
    }

    void typedCharacterFindsBothEncodings()
    {
        QFETCH(QString, typed);
        // The third subject has another 8-bit letter in the same place, so a search that took any
        // such byte for the typed one would find three matches instead of two.
        m_spool["alt.test"] = {{1, article("J\xfcrgen M\xfcller", "x", 1)},
                               {2, article("J\xc3\xbcrgen M\xc3\xbcller", "x", 2)},
                               {3, article("J\xfcrgen M\xf6ller", "x", 3)}};
        startOnSearchPage();
        search(typed);
        QCOMPARE(matches()->count(), 2);
        // Article, mark of the name in its subject line: first byte, bytes.
        const std::map<qint64, std::tuple<int, int, int>> expected = {{1, {0, 16, 6}},
                                                                      {2, {0, 17, 7}}};
        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        for (int row = 0; row < 2; ++row) {
            QList<std::tuple<int, int, int>> marks;
            // A fresh timer for each row, as it fires once and the viewer is opened and closed for
            // each of them.
            QTimer::singleShot(0, &viewer, [&] {
                marks = viewer.hitMarks();
                viewer.close();
            });
            matches()->setCurrentRow(row);
            emit matches()->doubleClicked(matches()->lineModel()->index(row));
            QCOMPARE(marks.value(0), expected.at(matches()->tag(row)));
        }
    }

    void exportWritesTheMatchesInListOrder_data()
    {
        QTest::addColumn<bool>("messageIds");
        QTest::addColumn<QByteArray>("file");
        // Article 2 comes before article 1 because the file follows the sorted list. Text fields
        // are quoted, so the semicolon in the subject does not split the field, and quotes inside
        // are doubled; the number stands bare.
        QTest::newRow("CSV") << false
                             << QByteArray(
                                    "Group;Number;Summary;Message-ID\r\n"
                                    "\"alt.test\";2;\"A \"\"quoted\"\"; one (FROM: joe, DATE: "
                                    "today)\";\"<2@host>\"\r\n"
                                    "\"alt.test\";1;\"b (FROM: joe, DATE: today)\";"
                                    "\"<1@host>\"\r\n");
        QTest::newRow("Message-IDs") << true << QByteArray("<2@host>\r\n<1@host>\r\n");
    }
    void exportWritesTheMatchesInListOrder()
    {
        QFETCH(bool, messageIds);
        QFETCH(QByteArray, file);
        m_spool["alt.test"] = {{1, article("b", "x", 1)},
                               {2, article("A \"quoted\"; one", "x", 2)}};
        startOnSearchPage();
        // The alternation finds both articles, and its characters test the proposed name: the bar,
        // both brackets, the space and the quote each become one underscore, which turns the
        // pattern into b__A__q_.
        search(QStringLiteral("b|(A \"q)"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("matches.out"));
        // The scripted dialog takes its answer from this queue, so the path must be there before
        // the action is triggered.
        m_h->dialogs.saveAnswers.push_back(path);
        matches()
            ->findChild<QAction *>(messageIds ? QStringLiteral("actSaveMessageIds")
                                              : QStringLiteral("actSaveMatchesCsv"))
            ->trigger();
        QCOMPARE(readFile(path), file);
        // The name proposed holds the pattern as far as a file name can.
        QCOMPARE(m_h->dialogs.shown().back().save.fileName,
                 messageIds ? QStringLiteral("message-ids-b__A__q_.txt")
                            : QStringLiteral("matches-b__A__q_.csv"));
    }
};

QTEST_MAIN(TestSearchPage)
#include "tst_searchpage.moc"
