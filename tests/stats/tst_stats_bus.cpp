// The Statistics page against the real corvane-spoold on the test's private
// bus: a detailed report of the demo spool, posted with the Post button, is
// stored as an article of internal.misc with the header lines of a statistics
// post and the report as its body.

#include "app/ZDMain.h"
#include "app/appinfo.h"
#include "app/shell.h"
#include "connection/corvaneobject.h"
#include "connection/zbCorvane.h"
#include "platform/dbusdispatch.h"
#include "stats/statsreport.h"
#include "tests/support/buswait.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testfiles.h"
#include "widgets/textlistbox.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>

namespace {

// The article files of a group folder, by number.
QStringList articleFiles(const QString &folder)
{
    // QDir sorts by name, which puts "10" before "9". Sorting by value makes the last entry the
    // highest article number, which the test relies on to find the newest article.
    QStringList files = QDir(folder).entryList(QDir::Files);
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return files;
}

} // namespace

class TestStatsOnBus : public QObject
{
    Q_OBJECT

private:
    // Declared before the process, so it is destroyed after it: the folder is removed only once
    // the process object is gone.
    QTemporaryDir m_dir;
    QProcess m_server;

    QString base() const { return m_dir.path() + QStringLiteral("/spool"); }

private slots:
    void initTestCase()
    {
        // Makes QStandardPaths hand out test locations instead of the user's own, so it comes
        // before any path is asked for.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        // Returns only when the server has its name on the bus, so the test can connect at once.
        // The limit is 60 seconds instead of the default 30.
        QVERIFY2(startDemoServer(m_server, QStringLiteral(CORVANE_SPOOLD), base(), 200,
                                 QDeadlineTimer(std::chrono::seconds(60))),
                 "the server did not start");
    }

    void cleanupTestCase()
    {
        // terminate() only asks the process to end; the wait lets it finish before the spool
        // folder is removed.
        m_server.terminate();
        m_server.waitForFinished();
        QFile::remove(app::settingsFilePath());
    }

    void postedReportArrivesInInternalMisc()
    {
        const QString misc = base() + QStringLiteral("/groups/internal.misc");
        // The demo spool may hold articles in this group already, so the test compares counts
        // instead of expecting a single file.
        const qsizetype before = articleFiles(misc).size();

        // The services keep a pointer to this object, so it is declared before the shell and
        // outlives it.
        widgets::ScriptedDialogs dialogs;
        // Only an existing file whose path can stand as the program path; nothing is written to
        // it.
        QTemporaryFile program;
        QVERIFY(program.open());
        app::ShellServices services;
        services.factory = connection::corvaneFactory();
        services.dialogs = &dialogs;
        // Reports success without opening anything, so no browser starts during the test.
        services.launcher = [](const QUrl &) { return true; };
        services.programPath = program.fileName();
        services.settingsFile = app::settingsFilePath();
        services.screen = [] { return widgets::ScreenFacts{QSize(1024, 768), 96, QRect()}; };
        app::ZedoraShell shell(services);
        TMainForm &main = shell.mainForm();
        // Everything below dereferences the connection, so the test ends here when there is none.
        QVERIFY(main.corvane());

        // click() runs the connected slots before it returns, and the lines are read straight
        // afterwards.
        main.findChild<QToolButton *>(QStringLiteral("bDetailStat"))->click();
        const QList<QByteArray> report =
            main.findChild<widgets::TextListBox *>(QStringLiteral("lbStats"))->lines();
        const TCorvane &corvane = *main.corvane();
        QVERIFY(corvane.ArticlesTotal > 0);
        // The size grows by 7 lines for each group on top of 14 fixed ones: a spool of two groups
        // gives 3 + 9 + 1 + 14 + 1 = 28.
        QCOMPARE(report.size(), qsizetype(3 + 9 + 1 + 7 * corvane.Groups.size() + 1));
        QCOMPARE(report.first(), "Statistics for " + corvane.ServerInfo);
        main.findChild<QToolButton *>(QStringLiteral("bPost"))->click();
        // Posting has to go through without a dialog; if one was shown, its text becomes the
        // failure message.
        QVERIFY2(dialogs.shown().empty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));

        const QStringList after = articleFiles(misc);
        QCOMPARE(after.size(), before + 1);
        // The list is in number order, so the last file is the article just posted.
        const QByteArray stored = readFile(misc + QLatin1Char('/') + after.last());
        const QByteArray header = TCorvane::ExtractHeader(stored);
        // The comparison stops after "Date: " because the value changes with every run.
        QVERIFY2(header.startsWith("Newsgroups: internal.misc\r\nFrom: Zedora\r\n"
                                   "Subject: Zedora statistics\r\nDate: "),
                 header.constData());
        // The empty line that ends the header is part of the comparison, so the body has to follow
        // it directly and run to the end of the file.
        QVERIFY(stored.endsWith("\r\n\r\n" + stats::postBody(report)));
        main.close();
    }
};

QTEST_MAIN(TestStatsOnBus)
#include "tst_stats_bus.moc"
