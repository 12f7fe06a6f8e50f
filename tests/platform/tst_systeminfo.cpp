// System facts read from os-release and /proc/meminfo texts.

#include "platform/systeminfo.h"

#include <QTest>

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void prettyName_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("double quotes")
            << QByteArray("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("escapes") << QByteArray("PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"")
                                 << "A \"B\" \\ C";
        // Only the outer quotes are removed. The two inner ones stay, where a shell would join the
        // parts to Its.
        QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='It''s'") << "It''s";
        QTest::newRow("bare word") << QByteArray("PRETTY_NAME=Plain\n") << "Plain";
        QTest::newRow("absent") << QByteArray("NAME=x\n") << "";
    }
    void prettyName()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QCOMPARE(platform::prettyNameFromOsRelease(text), expected);
    }

    // Figures are kept in kB as the text gives them. The available memory comes from MemAvailable,
    // 24189332, and not from MemFree, 23731176.
    void memInfoInKibibytes()
    {
        const QByteArray text = "MemTotal:       24683500 kB\nMemFree:        23731176 kB\n"
                                "MemAvailable:   24189332 kB\nSwapTotal:       2097148 kB\n"
                                "SwapFree:        1048574 kB\n";
        const platform::MemoryStatus status = platform::memoryStatusFromMemInfo(text);
        QCOMPARE(status.physicalTotal, 24683500u);
        QCOMPARE(status.physicalAvailable, 24189332u);
        QCOMPARE(status.swapTotal, 2097148u);
        QCOMPARE(status.swapFree, 1048574u);
    }

    // Runs against the live machine, so it checks only what holds on any Linux system.
    void thisSystem()
    {
        QVERIFY(platform::kernelVersion().startsWith(QStringLiteral("Linux ")));
        QVERIFY(platform::memoryStatus().physicalTotal > 0);
    }
};

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
