// Help and version of the three programs: the same flags everywhere, answered
// on standard output without a display and without a session bus; the window
// without a display, and ended by the signals of a logout.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Whether process `pid` blocks `signal` (read from /proc): zedora blocks the
// signals of a logout first thing, to read them in its event loop.
bool blocks(qint64 pid, int signal)
{
    // /proc has a status file for a process only while that process exists. The open fails once it
    // has gone, and the answer is then the same as for a signal that isn't blocked.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The SigBlk line holds a hexadecimal mask in which signal n is bit n - 1. SIGTERM is 15 on
    // Linux, so a mask of 4000 shifted right by 14 leaves 1; SIGHUP is 1 and is read from bit 0
    // without a shift.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    // Without a SigBlk line the answer is no, so a caller that polls goes on until its own time
    // limit.
    return false;
}

} // namespace

// The tests start the built programs as child processes with an edited copy of the environment.
// They judge them from outside, by exit status, exit code, the two output streams and the settings
// file left behind.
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
        // The name replaces %1. The rest accepts "zedora 1.2" and "zedora 1.2.3" with a line end,
        // but not "zedora 1" or text before the name, since ^ without the multiline option matches
        // only at the start of the output.
        const QString version = QStringLiteral("^%1 \\d+\\.\\d+[.\\d]*\\n$");
        const QString zedora = QStringLiteral("zedora");
        const QString zedoraCli = QStringLiteral("zedora-cli");
        // clang-format off
        QTest::newRow("zedora -v") << window << QStringList{QStringLiteral("-v")} << version.arg(zedora);
        QTest::newRow("zedora --version") << window << QStringList{QStringLiteral("--version")} << version.arg(zedora);
        // The xcb platform needs a display, which answers() takes away. The row therefore passes
        // only if --version is found behind Qt's own options and answered before the platform is
        // loaded.
        QTest::newRow("zedora --version among Qt's options") << window << QStringList{QStringLiteral("-reverse"), QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")} << version.arg(zedora);
        // A dot doesn't match a line end by default, so (.|\n)* is what lets the pattern reach an
        // option further down the help.
        QTest::newRow("zedora --help") << window << QStringList{QStringLiteral("--help")} << QStringLiteral("^Usage: zedora \\[options\\]\\n(.|\\n)*-v, --version");
        QTest::newRow("zedora-cli -v") << cli << QStringList{QStringLiteral("-v")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli -V") << cli << QStringList{QStringLiteral("-V")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli --version") << cli << QStringList{QStringLiteral("--version")} << version.arg(zedoraCli);
        QTest::newRow("zedora-cli --help") << cli << QStringList{QStringLiteral("--help")} << QStringLiteral("^Usage: zedora-cli (.|\\n)*  -v, --version ");
        // The pattern also fixes the order: the general usage first, then that of stats, then that
        // of article.
        QTest::newRow("zedora-cli --help-all") << cli << QStringList{QStringLiteral("--help-all")} << QStringLiteral("^Usage: zedora-cli \\[options\\](.|\\n)*\\nUsage: zedora-cli stats (.|\\n)*\\nUsage: zedora-cli article ");
        // With a command named, the output has to begin with that command's usage, not with the
        // general one.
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, because a value such as offscreen inherited from the test run
        // would let a program create its window system connection without a display and hide the
        // mistake.
        for (const char *name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(30000));
        // Standard error is read before the checks so that a nonzero exit code can be reported
        // together with what the program said.
        const QByteArray err = process.readAllStandardError();
        // The exit code means something only after a normal exit, so this check comes before it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(QRegularExpression(pattern).match(out).hasMatch(), qPrintable(out));
        // A stray warning on standard error fails the test even when the answer itself is right.
        QCOMPARE(err, QByteArray());
    }

    void withoutADisplayTheWindowSaysSo()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited offscreen platform would let the window start after all. The session bus
        // address stays, as this test is about the display alone.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZEDORA), QStringList{});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("zedora: no display: DISPLAY and WAYLAND_DISPLAY are unset; "
                            "zedora-cli does the same work from a terminal\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    void endSignalsSaveTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Without a server: the window tells so in a dialog while it starts, and
    // the signal ends it there too.
    void endSignalsSaveTheSettings()
    {
        QFETCH(int, signal);
        // The settings are written below this directory, so the run neither reads nor changes
        // those of the user. It is removed with the object at the end of the test.
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // No socket exists at this path in the new directory, so the program can't reach the
        // session bus of the desktop the test runs on.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + config.filePath(QStringLiteral("none")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ZEDORA), QStringList{});
        QVERIFY(process.waitForStarted());
        // A signal sent before the program blocks it would kill the process by its default action.
        // Started alone doesn't mean ready, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(blocks(process.processId(), signal), 30000);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(30000));
        // QProcess reports a death by signal as CrashExit, so NormalExit shows that the program
        // took the signal itself and left in its own way.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The search covers subdirectories, so the test doesn't depend on the folder the program
        // chooses below the configuration directory.
        QDirIterator settings(config.path(), {QStringLiteral("zedora.ini")}, QDir::Files,
                              QDirIterator::Subdirectories);
        QVERIFY(settings.hasNext());
        QFile file(settings.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("Pages_ActivePage"), qPrintable(file.fileName()));
    }
};

// The guiless main creates a QCoreApplication, so the test itself runs without a display as well.
QTEST_GUILESS_MAIN(TestProgramInfo)
#include "tst_programinfo.moc"
