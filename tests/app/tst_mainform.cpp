// The main window: first start, the settings kept across a restart, the
// status bar, the Note button, the group lists and a start without a server.

#include "platform/profile.h"
#include "tests/app/shellharness.h"
#include "tests/support/testfiles.h"
#include "widgets/clicklabel.h"
#include "widgets/idlemonitor.h"
#include "widgets/partsprogressbar.h"
#include "widgets/percentsplitter.h"
#include "widgets/textlistbox.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

// Checks the main window from outside: a test prepares the settings file, the scripted server or
// the screen, starts the shell through the harness, and then reads widgets by object name,
// recorded dialogs and the server's call log. That preparation has to come before start(), because
// the window restores its settings and makes its first connection there. Restart and saving tests
// call end() to have the settings written, then read the file or start again on it. Offline tests
// switch the server's refusal on and off while the window lives and count message boxes and
// connection attempts. The metatype declaration lets screen facts be a column of test data.
Q_DECLARE_METATYPE(widgets::ScreenFacts)

namespace {

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Position matters: settingsSurviveARestart gives splitter i the share at index i, in loops that
// run to 6, so a new name needs a new share and a new loop limit.
const char *const SplitterNames[] = {"SSplitter1",    "SSplitter2",    "SSplitter3",
                                     "ViewSplitter1", "ViewSplitter2", "SearchSplitter1"};

// The keys of one section of the settings file, in file order.
QStringList keysOf(const QByteArray &file, const QString &section)
{
    // A header line switches collecting on or off, and keys are taken only while it is on. Keys
    // that stand before the first header are therefore ignored.
    QStringList keys;
    bool inside = false;
    for (const QByteArray &line : file.split('\n')) {
        if (line.startsWith('[')) {
            // The whole header line must match, so asking for TMainForm does not pick up the keys
            // of [TMainForm.cbSearch_Items].
            inside = QString::fromUtf8(line) == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        // The key ends at the first equals sign, so a value may contain more of them. Lines
        // without one are skipped.
        if (inside && line.contains('='))
            keys << QString::fromUtf8(line.left(line.indexOf('=')));
    }
    return keys;
}

// Returns the section names in file order and keeps repeats, so a comparison with a fixed list
// also catches a section written twice.
QStringList sectionsOf(const QByteArray &file)
{
    QStringList sections;
    for (const QByteArray &line : file.split('\n')) {
        // Drops one bracket at each end: "[TMainForm]" has 11 bytes, and mid(1, 9) leaves
        // "TMainForm".
        if (line.startsWith('['))
            sections << QString::fromUtf8(line.mid(1, line.size() - 2));
    }
    return sections;
}

QStringList itemTexts(const QListWidget *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->item(i)->text();
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init, cleanup and the slots ending in
// _data, which supply the rows for the slot of the same name.
class TestMainForm : public QObject
{
    Q_OBJECT

private:
    // Owns the shell under test. Widgets found through it belong to the window of the current
    // start, so tests look them up again after a restart.
    std::unique_ptr<ShellHarness> m_h;

private slots:
    // Qt Test calls this before each test function and again for each data row, so scripted server
    // state and recorded dialogs do not carry over from one row to the next.
    void init() { m_h = std::make_unique<ShellHarness>(); }
    void cleanup() { m_h.reset(); }

    void firstStartWithoutSettings()
    {
        TMainForm &main = m_h->start();
        QCOMPARE(main.windowTitle(), QStringLiteral("Corvane Zedora 0.8.42.27"));
        QCOMPARE(main.size(), QSize(600, 400));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // QRect::center() rounds to whole pixels (a width of 600 starting at 0 gives 299), so the
        // window may be off by 2 pixels, both axes added together.
        QVERIFY((main.geometry().center() - centre).manhattanLength() <= 2);
        QCOMPARE(m_h->find<QTabWidget>("Pages")->currentWidget()->objectName(),
                 QStringLiteral("tsStats"));
        QCOMPARE(m_h->find<QComboBox>("cbSearchWhat")->currentText(),
                 QStringLiteral("Header+Body"));
        QCOMPARE(m_h->find<QComboBox>("cbSearch")->currentText(), QStringLiteral("cbSearch"));
        // There is no thread count yet: the number in brackets comes with the first idle moment,
        // as idleCaptions shows.
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane BUSY"));
        QCOMPARE(m_h->find<QLabel>("MainStatus")->toolTip(), QStringLiteral("Corvane test server"));
        QVERIFY(m_h->dialogs.shown().empty());

        // The settings are written while the shell ends, so the file is read only after this call.
        m_h->end();
        const QByteArray file = readFile(ShellHarness::settingsFile());
        // The search history is empty here, so no TMainForm.cbSearch_Items section may appear.
        QCOMPARE(sectionsOf(file), strings({"TMainForm", "ShowMessage"}));
        // Both windows store these same placement keys. The two position keys are each written
        // twice, once with the screen size in the name and once plain.
        const QStringList placement =
            strings({"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(1024x768)",
                     "MinMaxPos", "NormPos(1024x768)", "NormPos", "Visible"});
        const QStringList mainKeys =
            placement +
            strings({"Pages_ActivePage", "SSplitter1_Percent", "SSplitter2_Percent",
                     "SSplitter3_Percent", "ViewSplitter1_Percent", "ViewSplitter2_Percent",
                     "SearchSplitter1_Percent", "cbSearch_Text", "cbSearchWhat_Tag"});
        // This compares order as well as presence, so writing the keys in another sequence fails
        // the test.
        QCOMPARE(keysOf(file, QStringLiteral("TMainForm")), mainKeys);
        QCOMPARE(keysOf(file, QStringLiteral("ShowMessage")), placement);

        platform::IniProfile profile(ShellHarness::settingsFile());
        QVERIFY(profile.load());
        auto value = [&](const char *key) {
            return profile.readString(QStringLiteral("TMainForm"), QString::fromLatin1(key));
        };
        QCOMPARE(value("FormVersion"), QStringLiteral("0"));
        QCOMPARE(value("ShowCmd"), QStringLiteral("1"));
        QCOMPARE(value("PixelsPerInch"), QStringLiteral("96"));
        QCOMPARE(value("Visible"), QStringLiteral("0"));
        QCOMPARE(value("Pages_ActivePage"), QStringLiteral("tsStats"));
        QCOMPARE(value("SSplitter1_Percent"), QStringLiteral("26"));
        QCOMPARE(value("cbSearch_Text"), QStringLiteral("cbSearch"));
        QCOMPARE(value("cbSearchWhat_Tag"), QStringLiteral("0"));
        // The viewer that was never shown saved at the program's end.
        QCOMPARE(profile.readString(QStringLiteral("ShowMessage"), QStringLiteral("Visible")),
                 QStringLiteral("1"));
    }

    void settingsSurviveARestart_data()
    {
        QTest::addColumn<widgets::ScreenFacts>("restoreScreen");
        QTest::addColumn<bool>("placementApplies");
        QTest::newRow("same screen") << widgets::ScreenFacts{QSize(1024, 768), 96, QRect()} << true;
        // The file holds position keys for 1024x768 and plain ones, none for 1280x1024, and the
        // placement must still be applied.
        QTest::newRow("other screen size")
            << widgets::ScreenFacts{QSize(1280, 1024), 96, QRect()} << true;
        // The file was saved at 96 pixels per inch. At 120 the stored rectangle is dropped, while
        // page, splitters, history and scope are still restored.
        QTest::newRow("other resolution")
            << widgets::ScreenFacts{QSize(1024, 768), 120, QRect()} << false;
    }
    void settingsSurviveARestart()
    {
        QFETCH(widgets::ScreenFacts, restoreScreen);
        QFETCH(bool, placementApplies);

        // Fifteen entries are as many as the field keeps (see aLongHistoryLoadsWhatTheFieldKeeps),
        // so none may go missing on the way.
        QStringList history;
        for (int i = 0; i < 15; ++i)
            history << QStringLiteral("pattern %1").arg(i);
        // The quotes are part of the text. A reader that strips a surrounding pair from a value
        // would break this entry and the search text below.
        history[3] = QStringLiteral("\"quoted entry\"");
        const QString searchText = QStringLiteral("\"begins and ends with a quote\"");
        // All six shares differ, so two splitters whose values were swapped would be noticed.
        const int shares[] = {40, 30, 55, 45, 60, 25};
        const QRect placed(50, 60, 640, 480);

        TMainForm &main = m_h->start();
        main.setGeometry(placed);
        main.selectPage(m_h->find<QWidget>("tsSearch"));
        for (int i = 0; i < 6; ++i)
            m_h->find<widgets::PercentSplitter>(SplitterNames[i])->applyPercent(shares[i]);
        auto *cbSearch = m_h->find<QComboBox>("cbSearch");
        cbSearch->addItems(history);
        cbSearch->setEditText(searchText);
        auto *scope = m_h->find<QComboBox>("cbSearchWhat");
        scope->setCurrentIndex(2);
        // QComboBox emits activated for a user's choice and not for an index set by code, so the
        // handler is called directly.
        main.cbSearchWhatChange();
        m_h->end();

        // Set between end() and start(): the file was saved under the harness's first screen and
        // is now restored under the row's screen.
        m_h->screen = restoreScreen;
        TMainForm &again = m_h->start();
        // Compares two truth values, so the row with another resolution fails if the old rectangle
        // is applied after all.
        QCOMPARE(again.geometry() == placed, placementApplies);
        QCOMPARE(m_h->find<QTabWidget>("Pages")->currentWidget()->objectName(),
                 QStringLiteral("tsSearch"));
        // The page's entry work ran for the restored page.
        QCOMPARE(itemTexts(m_h->find<QListWidget>("lbSearchGroups")),
                 strings({"alt.test", "comp.lang.c", "internal.misc"}));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(m_h->find<widgets::PercentSplitter>(SplitterNames[i])->percent(), shares[i]);
        cbSearch = m_h->find<QComboBox>("cbSearch");
        QStringList restored;
        for (int i = 0; i < cbSearch->count(); ++i)
            restored << cbSearch->itemText(i);
        // The typed search text was never added as an item. It must come back as the current text
        // without appearing in the history.
        QCOMPARE(restored, history);
        QCOMPARE(cbSearch->currentText(), searchText);
        QCOMPARE(m_h->find<QComboBox>("cbSearchWhat")->currentIndex(), 2);
    }

    // A stored tag that matches no item leaves nothing selected (index -1), yet the next save
    // writes the same 5 back instead of replacing it with -1 or 0.
    void storedScopeTagOutsideTheItems()
    {
        QVERIFY(writeFile(ShellHarness::settingsFile(), "[TMainForm]\ncbSearchWhat_Tag=5\n"));
        TMainForm &main = m_h->start();
        QCOMPARE(m_h->find<QComboBox>("cbSearchWhat")->currentIndex(), -1);
        // Saves directly, without ending the shell, so the file can be checked while the window
        // still exists.
        QVERIFY(main.Storage.saveFormPlacement());
        platform::IniProfile profile(ShellHarness::settingsFile());
        QVERIFY(profile.load());
        QCOMPARE(
            profile.readString(QStringLiteral("TMainForm"), QStringLiteral("cbSearchWhat_Tag")),
            QStringLiteral("5"));
    }

    // A version below zero makes the window ignore the whole section. Page, search text and
    // position in the file all differ from the first-start values, so each would show if it were
    // read.
    void negativeFormVersionRestoresNothing()
    {
        QVERIFY(
            writeFile(ShellHarness::settingsFile(),
                      "[TMainForm]\nFormVersion=-1\nPages_ActivePage=tsScores\ncbSearch_Text=x\n"
                      "NormPos=10,10,300,300\n"));
        TMainForm &main = m_h->start();
        QCOMPARE(m_h->find<QTabWidget>("Pages")->currentWidget()->objectName(),
                 QStringLiteral("tsStats"));
        QCOMPARE(m_h->find<QComboBox>("cbSearch")->currentText(), QStringLiteral("cbSearch"));
        QCOMPARE(main.size(), QSize(600, 400));
        // Saving replaces the -1 with 0, so the refusal lasts for one start only.
        QVERIFY(main.Storage.saveFormPlacement());
        platform::IniProfile profile(ShellHarness::settingsFile());
        QVERIFY(profile.load());
        QCOMPARE(profile.readString(QStringLiteral("TMainForm"), QStringLiteral("FormVersion")),
                 QStringLiteral("0"));
    }

    void extremePlacementIsKeptWithinLimits()
    {
        // Right minus left is 2147483647 + 2147483648 = 4294967295, more than a 32-bit int can
        // hold. The window must still get a positive size that Qt accepts.
        QVERIFY(writeFile(ShellHarness::settingsFile(),
                          "[TMainForm]\nNormPos=-2147483648,-2147483648,2147483647,2147483647\n"));
        TMainForm &main = m_h->start();
        QVERIFY(main.width() > 0);
        QVERIFY(main.height() > 0);
        QVERIFY(main.width() <= QWIDGETSIZE_MAX);
    }

    // A stored placement larger than the screen or beyond its edge (a file
    // saved at another scale, or on a larger screen) opens inside the area
    // that windows may take.
    void restoredWindowStaysOnTheScreen_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QRect>("restored");
        // Stored numbers are left, top, right and bottom: 700 - 100 = 600 wide and 450 - 50 = 400
        // high. It lies inside the available area and is left alone.
        QTest::newRow("fits") << QByteArray("100,50,700,450") << QRect(100, 50, 600, 400);
        // 2400 by 1600 is cut to the area's 1024 by 720 and placed at its corner.
        QTest::newRow("twice the screen") << QByteArray("0,0,2400,1600") << QRect(0, 24, 1024, 720);
        // The size of 600 by 400 is kept and the window moves back: x is 1024 - 600 = 424, and y
        // is 24 + 720 - 400 = 344.
        QTest::newRow("beyond the right and bottom")
            << QByteArray("800,600,1400,1000") << QRect(424, 344, 600, 400);
        // The size is kept again, and the corner moves to the start of the area, whose top is 24
        // and not 0.
        QTest::newRow("above and left of it")
            << QByteArray("-300,-100,300,300") << QRect(0, 24, 600, 400);
    }
    void restoredWindowStaysOnTheScreen()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QRect, restored);
        // The area starts 24 pixels down, so a limit taken from the full screen instead of the
        // available part would give wrong y values.
        m_h->screen.available = QRect(0, 24, 1024, 720);
        QVERIFY(writeFile(ShellHarness::settingsFile(), "[TMainForm]\nNormPos=" + stored + "\n"));
        TMainForm &main = m_h->start();
        QCOMPARE(main.geometry(), restored);
    }

    void storedPageNames_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("page") << QByteArray("tsFileView") << "tsFileView";
        QTest::newRow("letter case ignored") << QByteArray("TSSCORES") << "tsScores";
        // A name may carry its window in front of a dot. The next row names a window that does not
        // exist, and the stored page is then ignored.
        QTest::newRow("window and page") << QByteArray("MainForm.tsSearch") << "tsSearch";
        QTest::newRow("window not open") << QByteArray("OtherForm.tsSearch") << "tsStats";
        // This row and the two after it hold names that lead to no page. Each leaves tsStats, the
        // page of a first start.
        QTest::newRow("not a page") << QByteArray("lbStats") << "tsStats";
        QTest::newRow("no such component") << QByteArray("tsNothing") << "tsStats";
        QTest::newRow("(null)") << QByteArray("(null)") << "tsStats";
    }
    void storedPageNames()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QVERIFY(writeFile(ShellHarness::settingsFile(),
                          "[TMainForm]\nPages_ActivePage=" + stored + "\n"));
        m_h->start();
        QCOMPARE(m_h->find<QTabWidget>("Pages")->currentWidget()->objectName(), shown);
    }

    // Count decides how many items are read, so with 0 the Item0 line is ignored. Saving the empty
    // list then removes the section from the file.
    void historyCountZeroKeepsTheHistory()
    {
        QVERIFY(writeFile(ShellHarness::settingsFile(),
                          "[TMainForm.cbSearch_Items]\nCount=0\nItem0=lost\n"));
        m_h->start();
        QCOMPARE(m_h->find<QComboBox>("cbSearch")->count(), 0);
        m_h->end();
        QVERIFY(!sectionsOf(readFile(ShellHarness::settingsFile()))
                     .contains(QStringLiteral("TMainForm.cbSearch_Items")));
    }

    void aLongHistoryLoadsWhatTheFieldKeeps()
    {
        QByteArray text = "[TMainForm.cbSearch_Items]\nCount=4096\n";
        for (int i = 0; i < 4096; ++i)
            text += "Item" + QByteArray::number(i) + "=p" + QByteArray::number(i) + '\n';
        QVERIFY(writeFile(ShellHarness::settingsFile(), text));
        m_h->start();
        const QComboBox *field = m_h->find<QComboBox>("cbSearch");
        // Of the 4096 stored entries the first 15 in file order are kept, p0 to p14.
        QCOMPARE(field->count(), 15);
        QCOMPARE(field->itemText(14), QStringLiteral("p14"));
    }

    void unwritableSettingsReportedAndWindowCloses()
    {
        // A folder where the file should be: every save fails.
        QVERIFY(QDir().mkpath(ShellHarness::settingsFile()));
        TMainForm &main = m_h->start();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // A failed save must not hold the window open: close() still succeeds, and the connection
        // is given up.
        QVERIFY(main.close());
        QVERIFY(!main.isVisible());
        QVERIFY(!main.corvane());
        const QString report = QStringLiteral("Unable to write to ") + ShellHarness::settingsFile();
        // More than one save is tried on the way out and each failure is reported, so the test
        // sets a lower bound and checks that every box has the same text.
        QVERIFY(m_h->dialogs.shown().size() >= 2);
        for (const auto &shown : m_h->dialogs.shown())
            QCOMPARE(shown.text, report);
    }

    void idleCaptions_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("calls");
        // The count of 3 must not show: an idle server is asked only whether it is idle, and the
        // second call is made only when it is busy.
        QTest::newRow("idle") << true << 3 << "Corvane IDLE" << strings({"ControlIsIdle"});
        QTest::newRow("busy, no threads")
            << false << 0 << "Corvane BUSY (0)" << strings({"ControlIsIdle", "ControlThreadCount"});
        QTest::newRow("busy") << false << 12 << "Corvane BUSY (12)"
                              << strings({"ControlIsIdle", "ControlThreadCount"});
    }
    void idleCaptions()
    {
        QFETCH(bool, idle);
        QFETCH(int, threads);
        QFETCH(QString, caption);
        QFETCH(QStringList, calls);
        m_h->server.idle = idle;
        m_h->server.threads = threads;
        TMainForm &main = m_h->start();
        // Forgets the calls made during the start, so that the log holds only those of the one
        // idle moment below.
        m_h->server.current->clearLog();
        emit main.AppEvents->idle();
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), caption);
        QCOMPARE(m_h->server.current->methods(), calls);
    }

    void showProgress_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("percent");
        // With a total of 0 there is nothing to divide by, and the bar shows 0.
        QTest::newRow("total 0") << 0 << 5 << 0;
        QTest::newRow("half") << 10 << 5 << 50;
        QTest::newRow("rounded down") << 3 << 1 << 33;
        QTest::newRow("rounded up") << 3 << 2 << 67;
        // 1 of 200 is exactly 0.5 percent and rounds up to 1, while 1 of 3 (33.3) rounds down and
        // 2 of 3 (66.7) rounds up.
        QTest::newRow("half a percent") << 200 << 1 << 1;
        // 25 of 10 would be 250 percent; the count is limited to the total.
        QTest::newRow("capped at the total") << 10 << 25 << 100;
    }
    void showProgress()
    {
        QFETCH(int, total);
        QFETCH(int, current);
        QFETCH(int, percent);
        TMainForm &main = m_h->start();
        QVERIFY(main.ShowProgress("alt.test", total, current));
        QCOMPARE(m_h->find<widgets::PartsProgressBar>("Progress")->percent(), percent);
        QCOMPARE(m_h->find<QLabel>("DetailStatus")->text(), QStringLiteral("alt.test"));
    }

    void newTotalStartsTheCountAgain()
    {
        m_h->start();
        auto *progress = m_h->find<widgets::PartsProgressBar>("Progress");
        progress->setTotalParts(10);
        progress->setPartsComplete(8);
        // A different total means a new job, so the 8 finished parts are forgotten.
        progress->setTotalParts(20);
        QCOMPARE(progress->partsComplete(), 0);
        progress->setTotalParts(20);
        progress->setPartsComplete(5);
        // Repeating the same total keeps the 5 finished parts, so a caller may pass the total
        // along with each report.
        progress->setTotalParts(20);
        QCOMPARE(progress->partsComplete(), 5);
    }

    void noteButton()
    {
        m_h->start();
        auto *note = m_h->find<QToolButton>("bJoke");
        QCOMPARE(note->toolTip(), QStringLiteral("Note"));
        for (int i = 0; i < 4; ++i)
            note->click();
        // The texts advance with each click and stay at the last one, so the fourth click repeats
        // the third text.
        QCOMPARE(m_h->dialogs.texts(), strings({"Please don't press that button again.",
                                                "Didn't I tell you???", "Idiot", "Idiot"}));
        for (const auto &shown : m_h->dialogs.shown())
            QCOMPARE(shown.title, QStringLiteral("Corvane Zedora"));
    }

    void aboutPictureClick()
    {
        m_h->start();
        // Emits the picture's signal directly, so the About box need not be open.
        emit m_h->shell->aboutBox().Image()->clicked();
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
        // Either text may come up, so the test accepts both.
        QVERIFY(strings({"There's no use in clicking this image", "What did you expect here?"})
                    .contains(m_h->dialogs.shown().front().text));
    }

    void enteringPagesFillsGroupLists()
    {
        TMainForm &main = m_h->start();
        auto *pages = m_h->find<QTabWidget>("Pages");
        // Leftover text that entering the Scores page has to clear.
        m_h->find<widgets::TextListBox>("lbScoreList")->setText("old score list");
        pages->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        auto *scoreGroups = m_h->find<QListWidget>("lbScoreGroups");
        QCOMPARE(itemTexts(scoreGroups), strings({"alt.test", "comp.lang.c", "internal.misc"}));
        // Each item carries its group's position as user data, here equal to its row.
        for (int i = 0; i < scoreGroups->count(); ++i)
            QCOMPARE(scoreGroups->item(i)->data(Qt::UserRole).toInt(), i);
        QCOMPARE(scoreGroups->currentRow(), 0);
        QCOMPARE(scoreGroups->selectedItems().size(), 1);
        QCOMPARE(m_h->find<widgets::TextListBox>("lbScoreList")->count(), 0);

        pages->setCurrentWidget(m_h->find<QWidget>("tsSearch"));
        auto *searchGroups = m_h->find<QListWidget>("lbSearchGroups");
        QCOMPARE(searchGroups->count(), 3);
        QCOMPARE(searchGroups->currentRow(), 0);
        // Unlike the Scores list, this one has a current row but no selected item.
        QVERIFY(searchGroups->selectedItems().isEmpty());

        // The list is read from the server again at each entry, so returning to the page now
        // empties it. An empty list is no error: no box opens and the connection stays.
        m_h->server.groups.clear();
        pages->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        QCOMPARE(scoreGroups->count(), 0);
        QCOMPARE(scoreGroups->currentRow(), -1);
        QVERIFY(m_h->dialogs.shown().empty());
        QVERIFY(main.corvane());
    }

    void offlineStart()
    {
        // Must be set before start(), since the window connects while starting.
        m_h->server.refusal =
            QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown: no Corvane.App");
        TMainForm &main = m_h->start();
        QVERIFY(!main.corvane());
        QCOMPARE(m_h->dialogs.texts(), QStringList{notAnswering()});
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));

        // The pages stay empty and safe; entering one tries again, and a
        // failed attempt only keeps the status: one box per loss of the server.
        emit main.AppEvents->idle();
        auto *pages = m_h->find<QTabWidget>("Pages");
        pages->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        QCOMPARE(m_h->find<QListWidget>("lbScoreGroups")->count(), 0);
        pages->setCurrentWidget(m_h->find<QWidget>("tsStats"));
        // One attempt at the start and one for each of the two pages entered. The idle moment made
        // none.
        QCOMPARE(m_h->server.connections, 3);
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
        // Without a server this call has to return quietly; the box count at the end of the test
        // would reveal a message from it.
        main.ShowArticle(0, 1);

        m_h->server.refusal.clear();
        // Entering a page is enough to reconnect, and the same entry then fills the group list.
        pages->setCurrentWidget(m_h->find<QWidget>("tsSearch"));
        QVERIFY(main.corvane());
        QCOMPARE(m_h->find<QListWidget>("lbSearchGroups")->count(), 3);
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane BUSY"));
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
    }

    // A server that goes away while the window runs: the status says so at
    // the next idle moment, the user reads a sentence once, and the window
    // connects again by itself.
    void serverLostAndFoundAgain()
    {
        TMainForm &main = m_h->start();
        emit main.AppEvents->idle();
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane IDLE"));
        // Two things are needed to simulate the loss: calls on the existing connection fail, and
        // the refusal below makes new connections fail too.
        m_h->server.current->goneFrom(0);
        m_h->server.refusal = platform::ScriptedDispatch::goneMessage();
        QTest::mouseClick(m_h->find<QWidget>("Pages"), Qt::LeftButton); // a new burst of input
        emit main.AppEvents->idle();
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
        QVERIFY(!main.corvane());
        QCOMPARE(m_h->dialogs.texts(), QStringList{notAnswering()});
        // A further idle moment and a page change, both with the server still gone, must not open
        // a second box.
        emit main.AppEvents->idle();
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));

        m_h->server.refusal.clear();
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsStats"));
        QVERIFY(main.corvane());
        // Page entry has already reconnected. The click starts another burst of input, so that the
        // idle moment asks the server again and replaces the caption.
        QTest::mouseClick(m_h->find<QWidget>("Pages"), Qt::LeftButton);
        emit main.AppEvents->idle();
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane IDLE"));
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
    }

    // While the server is gone, each user action that needs it says so once,
    // in the words of the loss; idle moments and page changes stay quiet.
    void actionsWhileOfflineSaySoOnce()
    {
        TMainForm &main = m_h->start();
        auto *pages = m_h->find<QTabWidget>("Pages");
        pages->setCurrentWidget(m_h->find<QWidget>("tsScores"));
        // The number of calls logged so far is the starting point, so what the start and the
        // Scores page already asked stays answered and the failures begin afterwards.
        m_h->server.current->goneFrom(int(m_h->server.current->log().size()));
        m_h->server.refusal = platform::ScriptedDispatch::goneMessage();
        QTest::mouseClick(pages, Qt::LeftButton); // a new burst of input
        emit main.AppEvents->idle();
        QCOMPARE(m_h->dialogs.texts(), QStringList{notAnswering()});

        auto *groups = m_h->find<QListWidget>("lbScoreGroups");
        // A list widget takes its mouse events on the viewport, and visualItemRect gives viewport
        // coordinates, so the click lands on the second group.
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {},
                          groups->visualItemRect(groups->item(1)).center());
        // One box came from the idle moment that noticed the loss, the second from this click.
        QCOMPARE(m_h->dialogs.texts(), QStringList(2, notAnswering()));
        pages->setCurrentWidget(m_h->find<QWidget>("tsStats"));
        emit main.AppEvents->idle();
        QCOMPARE(m_h->dialogs.texts().size(), 2);

        // The page change above also tried to connect, so the count is taken here to measure the
        // two buttons alone.
        const int connections = m_h->server.connections;
        m_h->find<QToolButton>("bQuickStat")->click();
        m_h->find<QToolButton>("bDetailStat")->click();
        // Two boxes so far plus one for each button makes four.
        QCOMPARE(m_h->dialogs.texts(), QStringList(4, notAnswering()));
        QCOMPARE(m_h->server.connections, connections + 2); // each tried once more
        QCOMPARE(m_h->find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
    }

    void failingFirstQueryGivesItsReason()
    {
        // Here the connection itself is accepted and the first call on it fails. The window must
        // count as not connected, and the box gives the server's own reason instead of the usual
        // offline sentence.
        m_h->server.firstCallFailure = QStringLiteral("Access denied");
        TMainForm &main = m_h->start();
        QVERIFY(!main.corvane());
        QCOMPARE(m_h->dialogs.texts(),
                 strings({"Cannot connect to the Corvane server: Access denied"}));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
