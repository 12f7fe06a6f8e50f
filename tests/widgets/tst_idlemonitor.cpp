// The idle hook: once per burst of outside events, never from timers and never
// inside a nested event loop.

#include "widgets/idlemonitor.h"

#include <QBasicTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Runs `steps` zero-time timer steps, then `done`.
class ZeroTimerBurst : public QObject
{
public:
    ZeroTimerBurst(int steps, std::function<void()> done) : m_steps(steps), m_done(std::move(done))
    {
        m_timer.start(0, this);
    }

protected:
    void timerEvent(QTimerEvent *) override
    {
        if (--m_steps > 0)
            return;
        m_timer.stop();
        m_done();
    }

private:
    QBasicTimer m_timer;
    int m_steps;
    std::function<void()> m_done;
};

} // namespace

class TestIdleMonitor : public QObject
{
    Q_OBJECT

private slots:
    void oncePerBurstAndOnlyInItsOwnLoop()
    {
        QLineEdit input;
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        QCoreApplication::processEvents();

        widgets::IdleMonitor monitor;
        QList<int> levels;
        connect(&monitor, &widgets::IdleMonitor::idle, this,
                [&] { levels << QThread::currentThread()->loopLevel(); });
        monitor.start(1);

        QEventLoop loop;
        std::vector<std::unique_ptr<ZeroTimerBurst>> bursts;
        auto burst = [&](std::function<void()> then) {
            bursts.push_back(std::make_unique<ZeroTimerBurst>(5, std::move(then)));
        };
        QList<int> seen; // idle reports counted at each stage
        burst([&] {
            seen << int(levels.size());
            QTest::keyClick(&input, Qt::Key_A);
            burst([&] {
                seen << int(levels.size());
                QEventLoop nested;
                QTimer::singleShot(0, &nested, [&] {
                    QTest::keyClick(&input, Qt::Key_B);
                    burst([&] { nested.quit(); });
                });
                nested.exec();
                burst([&] {
                    seen << int(levels.size());
                    loop.quit();
                });
            });
        });
        loop.exec();

        // The first report comes as the loop starts; a key press brings one
        // more; the key press inside the nested loop is reported once the own
        // loop is back. The timer steps bring none.
        QCOMPARE(seen, (QList<int>{1, 2, 3}));
        QCOMPARE(levels, (QList<int>{1, 1, 1}));
        monitor.stop();
    }
};

QTEST_MAIN(TestIdleMonitor)
#include "tst_idlemonitor.moc"
