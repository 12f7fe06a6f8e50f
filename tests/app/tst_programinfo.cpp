// Help and version of the three programs: the same flags everywhere, answered
// on standard output without a display and without a session bus.

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Starts each program under test as a child process, one run per data row, and checks how it ended
// and what it printed. The paths come from the macros ZEDORA, ZEDORA_CLI and CORVANE_SPOOLD, which
// the build has to define as string literals. A row pairs a program and its arguments with a
// regular expression for standard output; a run passes if it exits normally with code 0, its
// output matches and standard error stays empty.
class TestProgramInfo : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("pattern"); // what standard output holds

        const QString window = QStringLiteral(ZEDORA);
        const QString cli = QStringLiteral(ZEDORA_CLI);
        const QString server = QStringLiteral(CORVANE_SPOOLD);
        // The program name replaces %1, and the anchors leave room for one line, so "zedora 1.2\n"
        // matches while "zedora 1\n" lacks the required dot.
        const QString version = QStringLiteral("^%1 \\d+\\.\\d+[.\\d]*\\n$");
        const QString zedora = QStringLiteral("zedora");
        const QString zedoraCli = QStringLiteral("zedora-cli");
        // clang-format off
        QTest::newRow("zedora -v") << window << QStringList{QStringLiteral("-v")} << version.arg(zedora);
        QTest::newRow("zedora --version") << window << QStringList{QStringLiteral("--version")} << version.arg(zedora);
        // With DISPLAY removed the xcb platform could not connect, so this row passes only if the
        // version is answered before the platform plugin is loaded.
        QTest::newRow("zedora --version among Qt's options") << window << QStringList{QStringLiteral("-reverse"), QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")} << version.arg(zedora);
        // A dot does not match a line break by default, hence (.|\n)* to span lines.
        QTest::newRow("zedora --help") << window << QStringList{QStringLiteral("--help")} << QStringLiteral("^Usage: zedora \\[options\\]\\n(.|\\n)*-v, --version");
        QTest::newRow("zedora-cli -v") << cli << QStringList{QStringLiteral("-v")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli -V") << cli << QStringList{QStringLiteral("-V")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli --version") << cli << QStringList{QStringLiteral("--version")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli --help") << cli << QStringList{QStringLiteral("--help")} << QStringLiteral("^Usage: zedora-cli (.|\\n)*  -v, --version ");
        QTest::newRow("zedora-cli --help-all") << cli << QStringList{QStringLiteral("--help-all")} << QStringLiteral("^Usage: zedora-cli \\[options\\](.|\\n)*\\nUsage: zedora-cli stats (.|\\n)*\\nUsage: zedora-cli article ");
        QTest::newRow("zedora-cli stats --help-all") << cli << QStringList{QStringLiteral("stats"), QStringLiteral("--help-all")} << QStringLiteral("^Usage: zedora-cli stats \\[options\\]\\n");
        QTest::newRow("corvane-spoold -v") << server << QStringList{QStringLiteral("-v")} << version.arg(QStringLiteral("corvane-spoold"));
        QTest::newRow("corvane-spoold --version") << server << QStringList{QStringLiteral("--version")} << version.arg(QStringLiteral("corvane-spoold"));
        // clang-format on
    }

    void answers()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, pattern);
        // Starting from the full environment keeps what the programs may need to load, such as
        // library paths; the display and bus variables are then taken out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // This also fails when the program cannot be started or still runs after 30 seconds.
        QVERIFY(process.waitForFinished(30000));
        // Read before the exit code is checked, so that a failure can show the program's own
        // message.
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(QRegularExpression(pattern).match(out).hasMatch(), qPrintable(out));
        QCOMPARE(err, QByteArray());
    }
};

// The test itself runs on a QCoreApplication and so needs no display either.
QTEST_GUILESS_MAIN(TestProgramInfo)
#include "tst_programinfo.moc"
