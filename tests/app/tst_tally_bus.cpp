// The rule tally against the real corvane-spoold on the test's private bus:
// while it runs, the other pages stay usable (the statistics and the search
// wait for it and say so), and a server that another page's action finds gone
// ends the tally as a lost server, not as a connection that went from under
// it.

#include "app/ZDMain.h"
#include "app/appinfo.h"
#include "app/shell.h"
#include "connection/corvaneobject.h"
#include "connection/zbCorvane.h"
#include "tests/support/buswait.h"
#include "tests/support/scripteddialogs.h"
#include "widgets/textlistbox.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

const QString RefusedText =
    QStringLiteral("The rule tally of the Scores page is running. Statistics and searches can "
                   "start once it has ended; Stop on the Scores page (or Esc) ends it now.");

} // namespace

class TestTallyOnBus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QTemporaryFile m_program;
    widgets::ScriptedDialogs m_dialogs;
    std::unique_ptr<app::ZedoraShell> m_shell;

    TMainForm &main() const { return m_shell->mainForm(); }
    template <class T> T *find(const char *name) const
    {
        T *found = main().findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s in the window", name);
        return found;
    }
    QTabWidget *pages() const { return find<QTabWidget>("Pages"); }
    // Changes the page with a click on its tab, as the user does.
    void clickTab(const char *page) const
    {
        QTabBar *bar = pages()->tabBar();
        const int index = pages()->indexOf(find<QWidget>(page));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    widgets::TextListBox *box(const char *name) const { return find<widgets::TextListBox>(name); }

    // On the Scores page, lists the group with the most articles; answers
    // how many.
    int listLargestGroup()
    {
        clickTab("tsScores");
        auto *groups = find<QListWidget>("lbScoreGroups");
        const std::vector<TGroupInfo> &table = main().corvane()->Groups;
        int largest = 0;
        for (int row = 1; row < groups->count(); ++row) {
            if (table[size_t(groups->item(row)->data(Qt::UserRole).toInt())].ArticleCount >
                table[size_t(groups->item(largest)->data(Qt::UserRole).toInt())].ArticleCount)
                largest = row;
        }
        groups->scrollToItem(groups->item(largest));
        QTest::mouseClick(groups->viewport(), Qt::LeftButton, {},
                          groups->visualItemRect(groups->item(largest)).center());
        return box("lbScoreArticles")->count();
    }

    // Runs the tally; `during` runs once while it does.
    void tally(const std::function<void()> &during)
    {
        bool ran = false;
        QTimer::singleShot(0, &main(), [&] {
            QVERIFY(find<QToolButton>("bStopTally")->isEnabled()); // the tally runs
            during();
            ran = true;
        });
        find<QToolButton>("bScoreTally")->click();
        QVERIFY(ran);
    }

    QList<QByteArray> tallyLines() const
    {
        auto *list = main().findChild<widgets::TextListBox *>(QStringLiteral("lbScoreTally"));
        return list ? list->lines() : QList<QByteArray>();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_program.open());
    }

    void init()
    {
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString base = m_dir.filePath(
            QStringLiteral("spool-%1").arg(QLatin1String(QTest::currentTestFunction())));
        QVERIFY2(startDemoServer(m_server, QStringLiteral(CORVANE_SPOOLD), base, 3000,
                                 QDeadlineTimer(std::chrono::seconds(60))),
                 "the server did not start");
        m_dialogs.clear();
        app::ShellServices services;
        services.factory = connection::corvaneFactory();
        services.dialogs = &m_dialogs;
        services.launcher = [](const QUrl &) { return true; };
        services.programPath = m_program.fileName();
        services.settingsFile = app::settingsFilePath();
        services.historyFolder = m_dir.filePath(QStringLiteral("history"));
        services.screen = [] { return widgets::ScreenFacts{QSize(1024, 768), 96, QRect()}; };
        m_shell = std::make_unique<app::ZedoraShell>(services);
        main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        QVERIFY(main().corvane());
    }

    void cleanup()
    {
        main().close();
        m_shell.reset();
        m_server.terminate();
        m_server.waitForFinished();
        QFile::remove(app::settingsFilePath());
    }

    // Every page can be reached and used while the tally runs; a statistics
    // run or a search waits and the user is told why.
    void theOtherPagesStayUsable()
    {
        const int listed = listLargestGroup();
        QVERIFY(listed > 100); // the tally yields more than once
        const int groups = find<QListWidget>("lbScoreGroups")->count();
        tally([&] {
            clickTab("tsStats");
            QCOMPARE(pages()->currentWidget(), find<QWidget>("tsStats"));
            find<QToolButton>("bQuickStat")->click();
            QCOMPARE(m_dialogs.texts(), QStringList{RefusedText});
            QCOMPARE(box("lbStats")->count(), 0);

            clickTab("tsFileView");
            QCOMPARE(pages()->currentWidget(), find<QWidget>("tsFileView"));
            QVERIFY(find<QListWidget>("lbViewDir")->count() > 0);

            clickTab("tsSearch");
            QCOMPARE(find<QListWidget>("lbSearchGroups")->count(), groups);
            find<QToolButton>("bSearch")->click();
            QCOMPARE(m_dialogs.texts(), (QStringList{RefusedText, RefusedText}));

            // Back on the Scores page, the tallied articles are still listed.
            clickTab("tsScores");
            QCOMPARE(box("lbScoreArticles")->count(), listed);
        });
        QVERIFY(tallyLines().front().endsWith(": " + QByteArray::number(listed) + " articles"));
        QVERIFY(find<QLabel>("DetailStatus")->text().startsWith(QStringLiteral("DONE! ")));
        QCOMPARE(m_dialogs.shown().size(), size_t(2));

        // Once it has ended, the statistics run.
        clickTab("tsStats");
        find<QToolButton>("bQuickStat")->click();
        QVERIFY(box("lbStats")->count() > 0);
    }

    // Esc on another page stops the tally, as its Stop does.
    void escapeOnAnotherPageStopsTheTally()
    {
        const int listed = listLargestGroup();
        tally([&] {
            clickTab("tsFileView");
            QTest::keyClick(main().windowHandle(), Qt::Key_Escape);
        });
        QVERIFY(
            tallyLines().front().endsWith(" (stopped; " + QByteArray::number(listed) + " listed)"));
        QVERIFY(find<QLabel>("DetailStatus")->text().startsWith(QStringLiteral("ABORTED! ")));
    }

    // Another page's action finds the server gone while the tally runs: the
    // window is offline at once, and the tally ends on the loss with what it
    // counted.
    void aServerLostMeanwhileEndsTheTally()
    {
        clickTab("tsStats");
        find<QToolButton>("bQuickStat")->click(); // a report to post
        QVERIFY(find<QToolButton>("bPost")->isEnabled());
        const int listed = listLargestGroup();
        tally([&] {
            m_server.kill();
            QVERIFY(m_server.waitForFinished());
            clickTab("tsStats");
            find<QToolButton>("bPost")->click();
            QCOMPARE(find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
            QVERIFY(!main().corvane());
        });
        const QByteArray first = tallyLines().value(0);
        QVERIFY2(first.endsWith(" listed)"), first.constData()); // stopped before the end
        QVERIFY(!first.contains(": " + QByteArray::number(listed) + " articles"));
        QCOMPARE(find<QLabel>("MainStatus")->text(), QStringLiteral("Corvane OFFLINE"));
        // The loss is told once.
        QCOMPARE(m_dialogs.shown().size(), size_t(1));
        QVERIFY(find<QToolButton>("bScoreTally")->isEnabled());
    }
};

QTEST_MAIN(TestTallyOnBus)
#include "tst_tally_bus.moc"
