// Progress passed on at a bounded rate: the first report at once, the ones
// that follow within the interval held back, the last one passed on at the
// end; a run that ends by an error leaves the handler as it was.

#include "app/boundedprogress.h"
#include "run/connectionprogress.h"

#include <QTest>

class TestBoundedProgress : public QObject
{
    Q_OBJECT

private:
    QList<QByteArray> m_passed;
    TProgressEvent m_handler;

private slots:
    void init()
    {
        m_passed.clear();
        m_handler = [this](const QByteArray &text, int32_t total, int32_t current) {
            m_passed << text + ' ' + QByteArray::number(current) + '/' + QByteArray::number(total);
            return true;
        };
    }

    void passesTheFirstAndTheLast()
    {
        {
            app::BoundedProgress bounded(m_handler, 3600 * 1000);
            // As the article list's call reports to it.
            const run::Observer observer = bounded.observer();
            const TProgressEvent report = run::progressEventOf(observer);
            for (int32_t n = 1; n <= 1000; ++n)
                QVERIFY(report("line " + QByteArray::number(n), 1000, n));
            QCOMPARE(m_passed, QList<QByteArray>{"line 1 1/1000"});
            bounded.finish();
        }
        QCOMPARE(m_passed, (QList<QByteArray>{"line 1 1/1000", "line 1000 1000/1000"}));
        m_handler("after", 1, 1); // the handler is the window's own again
        QCOMPARE(m_passed.back(), "after 1/1");
    }

    void anErrorDropsTheHeldReport()
    {
        {
            app::BoundedProgress bounded(m_handler, 3600 * 1000);
            const run::Observer observer = bounded.observer();
            observer.progress("first", 1, 3);
            observer.progress("held", 2, 3);
        }
        QCOMPARE(m_passed, QList<QByteArray>{"first 1/3"});
        m_handler("after", 1, 1);
        QCOMPARE(m_passed.back(), "after 1/1");
    }
};

QTEST_GUILESS_MAIN(TestBoundedProgress)
#include "tst_boundedprogress.moc"
