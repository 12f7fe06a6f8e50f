// The splitter that keeps a share of its extent, and the one that starts at a
// fixed position until a share is applied to it.

#include "widgets/percentsplitter.h"

#include <QTest>

namespace {

// A window with a splitter of two empty panes. No layout manages the splitter, so resize() sets
// its extent directly, whatever size the window has.
struct Splitter
{
    QWidget window;
    widgets::PercentSplitter *splitter;

    Splitter(Qt::Orientation orientation, int bar)
    {
        // The window is the parent and deletes the splitter, which in turn owns its panes.
        splitter = new widgets::PercentSplitter(&window);
        splitter->setOrientation(orientation);
        splitter->setHandleWidth(bar);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        // Without a minimum size a pane can shrink to nothing, which the 0 % row needs.
        for (QWidget *pane : {splitter->widget(0), splitter->widget(1)})
            pane->setMinimumSize(0, 0);
    }

    void show(int extent)
    {
        resize(extent);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void resize(int extent)
    {
        splitter->resize(splitter->orientation() == Qt::Horizontal ? QSize(extent, 100)
                                                                   : QSize(100, extent));
    }
    // The first pane ends where the bar begins, so its size is the bar's position.
    int first() const { return splitter->sizes().constFirst(); }
};

} // namespace

class TestPercentSplitter : public QObject
{
    Q_OBJECT

private slots:
    void keepsItsShare_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("first");
        // The bar sits at the share of the extent less half its width, rounded.
        QTest::newRow("26 % of 600, bar 7") << 26 << 7 << 600 << 153;
        // 234 less 3.5 is 230.5, rounded up to 231.
        QTest::newRow("26 % of 900, bar 7") << 26 << 7 << 900 << 231;
        QTest::newRow("65 % of 333, bar 6") << 65 << 6 << 333 << 213;
        // Half the bar would put the position at -3; it stays at 0.
        QTest::newRow("0 %") << 0 << 6 << 300 << 0;
    }
    void keepsItsShare()
    {
        QFETCH(int, percent);
        QFETCH(int, bar);
        QFETCH(int, extent);
        QFETCH(int, first);
        Splitter s(Qt::Horizontal, bar);
        s.splitter->setPercent(percent);
        // Shown at another extent first, so that the share has to be kept through a real resize.
        s.show(200);
        s.resize(extent);
        QCOMPARE(s.first(), first);
        QCOMPARE(s.splitter->percent(), percent);
    }

    void startPositionHeldUntilAShareIsApplied()
    {
        Splitter s(Qt::Vertical, 6);
        s.splitter->setUsePercent(false);
        s.splitter->setPercent(31);
        s.splitter->setStartPosition(162);
        QCOMPARE(s.splitter->percent(), 31);
        // This early layout must not use up the start position.
        s.resize(300); // laid out before it is shown
        s.show(500);
        QCOMPARE(s.first(), 162);
        s.resize(700);
        QCOMPARE(s.first(), 162);
        QCOMPARE(s.splitter->percent(), 24); // (162 + 3) of 700

        // Placing the bar by this share would move it to 141 at an extent of 600; it has to stay
        // at 162.
        s.splitter->applyPercent(24); // the same share: nothing changes
        s.resize(600);
        QCOMPARE(s.first(), 162);

        // From here on the share counts: half of 600 less 3 is 297, and half of 400 less 3 is 197.
        s.splitter->applyPercent(50);
        QCOMPARE(s.first(), 297);
        s.resize(400);
        QCOMPARE(s.first(), 197);
        QCOMPARE(s.splitter->percent(), 50);
    }

    void movedBarSetsTheShare()
    {
        Splitter s(Qt::Horizontal, 6);
        s.splitter->setPercent(20);
        s.show(400);
        // Sent by hand in place of a drag. The share comes from the position in the signal: 203 of
        // 400 is 50.75 %, rounded to 51.
        emit s.splitter->splitterMoved(200, 1);
        QCOMPARE(s.splitter->percent(), 51); // (200 + 3) of 400
        s.resize(800);
        // 51 % of 800 is 408, less half the bar.
        QCOMPARE(s.first(), 405);
    }
};

QTEST_MAIN(TestPercentSplitter)
#include "tst_percentsplitter.moc"
