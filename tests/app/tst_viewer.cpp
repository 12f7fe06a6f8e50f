// The message viewer: its lines, the question before a long article, and its
// placement kept across a restart.

#include "tests/app/shellharness.h"
#include "widgets/textlistbox.h"

#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTimer>

// Drives the message viewer of a started shell and checks what it displays, when it asks first and
// where its window lands. Each test gets a fresh harness from init(), and cleanup() destroys it. A
// test passes an action to whileOpen(), which queues a callback, runs the action and lets the
// callback read the open viewer and close it, so results reach the test through captured
// variables. Restart tests call end() and start() on the same harness, so both runs share one
// settings file.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestViewer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellHarness> m_h;

    // Runs `show` and, while the viewer is open, notes its lines, runs `during`
    // and closes it. Answers whether the viewer opened.
    bool whileOpen(const std::function<void()> &show, QList<QByteArray> *lines = nullptr,
                   const std::function<void(TMsgShowForm &)> &during = {})
    {
        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        bool opened = false;
        // Queued before show() is called, so it fires whether show() runs an event loop of its own
        // or returns at once. It writes to locals of this function, hence the processEvents()
        // before the return.
        QTimer::singleShot(0, &viewer, [&] {
            if (!viewer.isVisible())
                return;
            opened = true;
            // The lines are copied while the viewer is open: linesOfTheText() finds the list box
            // empty once it has closed.
            if (lines)
                *lines = viewer.lbMessage()->lines();
            if (during)
                during(viewer);
            viewer.close();
        });
        show();
        QCoreApplication::processEvents();
        return opened;
    }

    TMainForm &startWithArticle(const QByteArray &article)
    {
        // The article is in place before the shell starts. The range is set by hand after
        // LoadGroups(), because Groups[0] must exist first; with 1 to 10, article 5 is inside and
        // 11 is the first one outside.
        m_h->server.article = article;
        TMainForm &main = m_h->start();
        main.corvane()->LoadGroups();
        main.corvane()->Groups[0].ArtNoMin = 1;
        main.corvane()->Groups[0].ArtNoMax = 10;
        return main;
    }

private slots:
    void init() { m_h = std::make_unique<ShellHarness>(); }
    void cleanup() { m_h.reset(); }

    void caption()
    {
        m_h->start();
        QCOMPARE(m_h->shell->msgShowForm().windowTitle(),
                 QStringLiteral("Corvane Zedora - View message"));
    }

    void linesOfTheText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        const QList<QByteArray> article{"Subject: hello", "From: a@b", "", "body line"};
        QTest::newRow("CR LF") << QByteArray("Subject: hello\r\nFrom: a@b\r\n\r\nbody line\r\n")
                               << article;
        QTest::newRow("LF") << QByteArray("Subject: hello\nFrom: a@b\n\nbody line\n") << article;
        QTest::newRow("CR") << QByteArray("Subject: hello\rFrom: a@b\r\rbody line") << article;
        // The length is passed because the constructor without one stops at the zero byte. 45
        // counts all of it: 16 and 11 for the two header lines, 2 for the blank line, 9 for "body
        // line", 1 for the zero and 6 for "hidden".
        QTest::newRow("zero byte")
            << QByteArray("Subject: hello\r\nFrom: a@b\r\n\r\nbody line\0hidden", 45) << article;
    }
    void linesOfTheText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        m_h->start();
        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        QList<QByteArray> shown;
        QVERIFY(whileOpen([&] { viewer.ShowTextMessage(text); }, &shown));
        QCOMPARE(shown, lines);
        QCOMPARE(viewer.lbMessage()->count(), 0);
        QVERIFY(!viewer.isVisible());
    }

    void longArticleAsksFirst_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("opened");
        QTest::newRow("29999") << 29999 << false << false << true;
        QTest::newRow("30000, Yes") << 30000 << true << true << true;
        QTest::newRow("30000, No") << 30000 << false << true << false;
        QTest::newRow("empty article") << 0 << false << false << true;
    }
    void longArticleAsksFirst()
    {
        QFETCH(int, length);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, opened);
        // The text has no line end, so a length above 0 displays as one line and a length of 0 as
        // none. The answer must be queued before ShowArticle() can ask.
        TMainForm &main = startWithArticle(QByteArray(length, 'x'));
        m_h->dialogs.yesAnswers.push_back(answer);
        QList<QByteArray> shown;
        QCOMPARE(whileOpen([&] { main.ShowArticle(0, 5); }, &shown), opened);
        QCOMPARE(m_h->dialogs.shown().size(), size_t(asked ? 1 : 0));
        if (asked) {
            const auto &question = m_h->dialogs.shown().front();
            QCOMPARE(question.text, QStringLiteral("Message is rather long - continue?"));
            QCOMPARE(question.icon, widgets::Dialogs::Icon::Warning);
            QVERIFY(question.yesIsDefault);
        }
        if (opened)
            QCOMPARE(shown.size(), length > 0 ? 1 : 0);
    }

    void articleOutsideTheRangeOpensEmpty()
    {
        TMainForm &main = startWithArticle("Subject: x\r\n\r\nbody\r\n");
        // The preset entry proves that the callback really overwrote the list with an empty one.
        QList<QByteArray> shown{"stale"};
        QVERIFY(whileOpen([&] { main.ShowArticle(0, 11); }, &shown));
        QVERIFY(shown.isEmpty());
    }

    void placementKeptAcrossARestart()
    {
        m_h->start();
        const QRect placed(120, 80, 420, 500);
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage("text"); }, nullptr,
                          [&](TMsgShowForm &viewer) { viewer.setGeometry(placed); }));
        m_h->end();

        m_h->start();
        QRect reopened;
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage("text"); }, nullptr,
                          [&](TMsgShowForm &viewer) { reopened = viewer.geometry(); }));
        QCOMPARE(reopened, placed);
    }

    // At its first size the viewer grows to an article's lines, within the
    // screen; a short article leaves it as it is.
    void theViewerGrowsToTheArticle()
    {
        m_h->start();
        QByteArray article;
        // 80 lines of 100 characters each, meant to exceed the first size of 372 by 428 in both
        // directions.
        for (int i = 0; i < 80; ++i)
            article += QByteArray(100, char('a' + i % 26)) + "\r\n";
        QSize shown;
        QRect free;
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage(article); }, nullptr,
                          [&](TMsgShowForm &viewer) {
                              shown = viewer.size();
                              free = viewer.screen()->availableGeometry();
                          }));
        QVERIFY2(shown.width() > 372 && shown.height() > 428,
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QVERIFY(shown.width() <= free.width() * 9 / 10 && shown.height() <= free.height() * 9 / 10);

        m_h->end();
        // Removed after end(), so that nothing the first run saved can reach the next start and
        // the viewer has its first size again.
        QFile::remove(ShellHarness::settingsFile());
        m_h->start();
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage("short"); }, nullptr,
                          [&](TMsgShowForm &viewer) { shown = viewer.size(); }));
        QCOMPARE(shown, QSize(372, 428));
    }

    void unopenedViewerKeepsItsFirstPlace()
    {
        // Where the viewer opens on a first start...
        m_h->start();
        QRect first;
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage("text"); }, nullptr,
                          [&](TMsgShowForm &viewer) { first = viewer.geometry(); }));
        m_h->end();
        QFile::remove(ShellHarness::settingsFile());

        // ...it opens after a run in which it was never opened, too.
        m_h->start();
        m_h->end();
        m_h->start();
        QRect later;
        QVERIFY(whileOpen([&] { m_h->shell->msgShowForm().ShowTextMessage("text"); }, nullptr,
                          [&](TMsgShowForm &viewer) { later = viewer.geometry(); }));
        QCOMPARE(later.size(), first.size());
        // Centres are compared with a tolerance of 2 in the sum of both offsets: one pixel off
        // each way passes, two across and one down fails. The sizes must be equal exactly.
        QVERIFY2((later.center() - first.center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("first %1,%2, later %3,%4")
                                .arg(first.x())
                                .arg(first.y())
                                .arg(later.x())
                                .arg(later.y())));
    }
};

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
