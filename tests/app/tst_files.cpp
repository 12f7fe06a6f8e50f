// The View files page against a scripted server whose base directory is a
// temporary folder: the entries, the file list, the file text, saving,
// deleting, finding in the text and the starting height of the entry list.

#include "platform/profile.h"
#include "queues/queuehistory.h"
#include "tests/app/shellharness.h"
#include "tests/support/testfiles.h"
#include "widgets/filelistbox.h"
#include "widgets/findbar.h"
#include "widgets/textlistbox.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Drives the file page of a real main window and compares its lists, text pane, labels and
// scripted dialogs after clicks and key presses. Each test gets a fresh harness and temporary
// folder from init(), fills the folder through file(), folder() or demoSpool(), and then calls
// enterPage(), which hands the folder's path to the server before the shell starts. Tests that use
// the mouse or the focus call show() next. Dialog answers are queued before the click that opens
// the dialog, and the questions are read back from the harness afterwards. Changes on disk made
// while the page is open are awaited with QTRY_COMPARE, since they reach the list through the
// event loop.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestFiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellHarness> m_h;
    // The folder the server names as its base. It must outlive the harness, whose window lists and
    // follows folders below it.
    std::unique_ptr<QTemporaryDir> m_base;

    QString at(const QString &relative) const { return m_base->filePath(relative); }
    // A failed QVERIFY leaves only this helper: the test is marked as failed, but its caller runs
    // on. Parents are made too, and a folder that already exists is no error.
    void folder(const char *relative) { QVERIFY(QDir().mkpath(at(QLatin1String(relative)))); }
    // Parent folders need not exist, as demoSpool() starts from an empty base. The default content
    // is one byte, which the queue figures count on. A plain literal ends at its first NUL, so
    // content with a NUL inside must come as a QByteArray with an explicit size.
    QString file(const char *relative, const QByteArray &content = "x")
    {
        QString name = at(QLatin1String(relative));
        // QVERIFY cannot stand here, because its bare return does not compile in a function that
        // returns a value.
        if (!writeFile(name, content))
            qFatal("cannot write a test file");
        return name;
    }
    // One folder of each kind the entry list knows, with the edge cases the tests need: a mailbox
    // stored with a capital, an empty mailbox, an empty server folder, and log names whose order
    // differs once case is ignored.
    void demoSpool()
    {
        file("groups/news.out/n1.msg");
        file("groups/news.out/n2.msg");
        file("mails/mail.out/m1.msg");
        file("mails/Admin/1.msg", "Subject: hi\r\n\r\nbody\r\n");
        folder("mails/bob");
        file("logs/news.log", "one\r\ntwo\r\n");
        file("logs/Access.log");
        file("logs/b.log");
        folder("server/spool");
    }

    // An empty `serverPath` stands for the temporary folder; a test passes its own to vary the
    // spelling. Making the page current is what fills the entry list and lists the first entry, so
    // the files have to be on disk before this call. The window is not shown yet.
    TMainForm &enterPage(const QByteArray &serverPath = {})
    {
        m_h->server.serverPath =
            serverPath.isEmpty() ? QFile::encodeName(m_base->path()) : serverPath;
        TMainForm &main = m_h->start();
        m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsFileView"));
        return main;
    }
    QListWidget *viewDir() const { return m_h->find<QListWidget>("lbViewDir"); }
    QListWidget *viewFiles() const { return m_h->find<QListWidget>("lbViewFiles"); }
    // A row without side text has no data under this role, and the invalid QVariant turns into an
    // empty string.
    QString sideText(int row) const
    {
        return viewFiles()->item(row)->data(widgets::FileListBox::SideTextRole).toString();
    }
    // Whether anything is drawn in the last quarter of a file's row (its
    // short name stays at the start).
    bool rowEndDrawn(int row) const
    {
        // Renders the viewport and looks for a pixel that differs from the row's background. In a
        // row 160 pixels wide the last 40 columns before the right edge are searched.
        QListWidget *list = viewFiles();
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualItemRect(list->item(row));
        // The background is sampled from the row itself, one pixel in from its top right corner,
        // so a row in another colour, such as a selected one, is judged by its own colour. The
        // sampled corner must stay free of text.
        const QRgb background = image.pixel(rect.right() - 1, rect.top());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.right() - rect.width() / 4; x < rect.right(); ++x)
                if (image.pixel(x, y) != background)
                    return true;
        return false;
    }
    widgets::TextListBox *fileView() const { return m_h->find<widgets::TextListBox>("lbFileView"); }
    QString detail() const { return m_h->find<QLabel>("DetailStatus")->text(); }
    QAbstractButton *deleteButton() const { return m_h->find<QAbstractButton>("bIODelete"); }

    // Lets expected lists be written as plain literals; they are read as UTF-8.
    static QStringList names(std::initializer_list<const char *> items)
    {
        QStringList result;
        for (const char *item : items)
            result << QString::fromUtf8(item);
        return result;
    }
    static QStringList texts(const QListWidget *list)
    {
        QStringList result;
        for (int row = 0; row < list->count(); ++row)
            result << list->item(row)->text();
        return result;
    }
    // Clicks an item as the user does.
    static void click(QListWidget *list, const QString &text)
    {
        // The text has to match exactly one item. With none or several the helper returns without
        // clicking, and the test goes on, marked as failed.
        const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(text));
        // visualItemRect() gives viewport coordinates, so a row scrolled out of sight would have
        // its centre outside the viewport and the click would miss it.
        list->scrollToItem(items.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.front()).center());
    }
    // Needs a started shell, so enterPage() or start() comes first. Waiting for the exposure gives
    // the lists their final geometry before rows are clicked by position.
    void show()
    {
        m_h->main().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_h->main()));
    }

private slots:
    void init()
    {
        m_h = std::make_unique<ShellHarness>();
        m_base = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        // The harness goes first, so that the window and whatever it still reads or watches are
        // gone before the folder is deleted.
        m_h.reset();
        m_base.reset();
    }

    void enteringListsTheFoldersAndShowsTheFirst_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("base path as reported") << false;
        QTest::newRow("base path with a slash") << true;
    }
    void enteringListsTheFoldersAndShowsTheFirst()
    {
        QFETCH(bool, trailingSlash);
        demoSpool();
        // Neither of these two may add an entry: a hidden folder is no mailbox, and MAIL.OUT is
        // the outgoing queue's name in another case, which the list already has as Mail.Out.
        folder("mails/.trash");
        folder("mails/MAIL.OUT");
        enterPage(
            QFile::encodeName(m_base->path() + (trailingSlash ? QStringLiteral("/") : QString())));
        // The two outgoing queues lead, then come the mailboxes, the logs and the server's
        // folders. Both data rows expect the same list, so a slash at the end of the base path
        // must make no difference.
        QCOMPARE(texts(viewDir()), names({"News.Out", "Mail.Out", "Mail -> Admin", "Mail -> bob",
                                          "Logs", "Server -> spool"}));
        QCOMPARE(viewDir()->currentRow(), 0);
        QCOMPARE(texts(viewFiles()), names({"n1.msg", "n2.msg"}));
        QCOMPARE(detail(), QStringLiteral("2 file(s)"));
        QVERIFY(m_h->dialogs.shown().empty());
    }

    void choosingAnEntryShowsItsFolder_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("mailbox stored as Admin")
            << QStringLiteral("Mail -> Admin") << names({"1.msg"});
        // By byte value "b.log" and "news.log" would still follow "Access.log"; the capital A is
        // there to show that the name is kept as stored while the list is in alphabetical order.
        QTest::newRow("logs, case ignored in order")
            << QStringLiteral("Logs") << names({"Access.log", "b.log", "news.log"});
        QTest::newRow("empty folder") << QStringLiteral("Server -> spool") << QStringList{};
        QTest::newRow("outgoing mail") << QStringLiteral("Mail.Out") << names({"m1.msg"});
    }
    void choosingAnEntryShowsItsFolder()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, files);
        demoSpool();
        enterPage();
        show();
        // Puts one line into the text pane first, so that the later count of 0 shows that choosing
        // another entry clears it.
        click(viewFiles(), QStringLiteral("n1.msg"));
        QCOMPARE(fileView()->count(), 1);
        click(viewDir(), entry);
        QCOMPARE(texts(viewFiles()), files);
        QCOMPARE(detail(), QStringLiteral("%1 file(s)").arg(files.size()));
        QCOMPARE(fileView()->count(), 0);
        QVERIFY(m_h->dialogs.shown().empty());
    }

    // Over a queue's list, its files' figures; each file's age as its tooltip
    // and in a column.
    void queueShowsItsFilesAges()
    {
        demoSpool();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The files get their ages through their modification times. Both are counted back from
        // one `now`, and the few seconds until the page reads them do not change ages given in
        // whole minutes.
        QVERIFY(setModified(QFile::encodeName(at(QStringLiteral("groups/news.out/n1.msg"))),
                            now - 3 * 60 * 60));
        QVERIFY(setModified(QFile::encodeName(at(QStringLiteral("groups/news.out/n2.msg"))),
                            now - 20 * 60));
        enterPage();
        show();
        const auto *ages = m_h->find<QLabel>("lQueueAges");
        QVERIFY(ages->isVisible());
        // Two files of the default one byte make 2 bytes, and the older of them, set back 3 * 60 *
        // 60 = 10800 seconds, gives the age.
        QCOMPARE(ages->text(), QStringLiteral("2 files, 2 bytes, oldest 3 h 0 min"));
        QCOMPARE(viewFiles()->item(0)->toolTip(), QStringLiteral("3 h 0 min old"));
        QCOMPARE(viewFiles()->item(1)->toolTip(), QStringLiteral("20 min old"));
        // The ages also in a column at the rows' end.
        QCOMPARE(sideText(0), QStringLiteral("3 h 0 min"));
        QCOMPARE(sideText(1), QStringLiteral("20 min"));
        QVERIFY(rowEndDrawn(0));
        QCOMPARE(detail(), QStringLiteral("2 file(s)"));
        // A mailbox is a queue as well, so an empty one keeps the label and says so, whereas the
        // log folder below hides it.
        click(viewDir(), QStringLiteral("Mail -> bob"));
        QCOMPARE(ages->text(), QStringLiteral("no files"));
        click(viewDir(), QStringLiteral("Logs"));
        QVERIFY(ages->isHidden());
        QCOMPARE(viewFiles()->item(0)->toolTip(), QString());
        QCOMPARE(sideText(0), QString());
        // The counterpart of the check above: with no age to draw, the end of the row must be
        // plain background. It relies on the first log's name being short.
        QVERIFY(!rowEndDrawn(0));

        // Each queue shown left a snapshot of its figures for the Trends
        // window; the log folder none.
        const QByteArray server = m_h->server.serverPath;
        // The history is kept per server, so the same path bytes choose the file and are passed on
        // for reading it.
        const QList<queues::QueueSnapshot> kept =
            queues::readQueueHistory(queues::queueHistoryFileFor(m_h->historyFolder.path(), server),
                                     server)
                .snapshots;
        QStringList shown;
        for (const queues::QueueSnapshot &snapshot : kept)
            for (const queues::QueueRecord &queue : snapshot.queues)
                shown << QStringLiteral("%1 %2 %3")
                             .arg(queue.entry)
                             .arg(queue.files)
                             .arg(queue.bytes);
        // One record for each queue visited, in the order of the visits: two files with 2 bytes,
        // then the empty mailbox. Logs was chosen last and must not appear.
        QCOMPARE(shown, names({"News.Out 2 2", "Mail -> bob 0 0"}));
        // The age was taken when the page was entered, a little after `now`, so it is compared
        // with a minute's leeway.
        QVERIFY(std::abs(kept.first().queues.first().oldestAgeSeconds - 3 * 60 * 60) <= 60);
    }

    void missingFolderIsReportedAndTheListKept()
    {
        // The only folder made is logs, so both outgoing queues are listed as entries but cannot
        // be read.
        file("logs/a.log");
        enterPage();
        // No groups/news.out: entering reports it, naming the folder.
        QCOMPARE(m_h->dialogs.texts().size(), 1);
        QVERIFY(m_h->dialogs.texts().front().contains(at(QStringLiteral("groups/news.out"))));
        show();
        click(viewDir(), QStringLiteral("Logs"));
        QCOMPARE(detail(), QStringLiteral("1 file(s)"));
        click(viewFiles(), QStringLiteral("a.log"));
        click(viewDir(), QStringLiteral("Mail.Out"));
        QCOMPARE(m_h->dialogs.texts().size(), 2);
        QVERIFY(m_h->dialogs.texts().back().contains(at(QStringLiteral("mails/mail.out"))));
        // The failed choice of Mail.Out leaves everything from Logs in place: the file list, its
        // count and the text of a.log.
        QCOMPARE(texts(viewFiles()), names({"a.log"}));
        QCOMPARE(detail(), QStringLiteral("1 file(s)"));
        QCOMPARE(fileView()->lines(), QList<QByteArray>{"x"});
    }

    void fileTextIsShownLineByLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        // A line end closes a line and does not open an empty one after it, so two terminated
        // lines give two rows. In the next row a lone LF and a lone CR each end a line too, and
        // the unterminated "c" still counts.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF and CR") << QByteArray("a\nb\rc") << QList<QByteArray>{"a", "b", "c"};
        // The size of 17 carries the array past the NUL: 6 bytes for the first line with its CR
        // LF, 4 for "line", 3 control bytes and 4 for "more". Text is shown up to the NUL only.
        QTest::newRow("binary after NUL")
            << QByteArray("head\r\nline\0\x01\x02more", 17) << QList<QByteArray>{"head", "line"};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    }
    void fileTextIsShownLineByLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        file("groups/news.out/f.txt", content);
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("f.txt"));
        QCOMPARE(fileView()->lines(), lines);
        // Clicking the chosen file again reads it again.
        file("groups/news.out/f.txt", "changed");
        // The file is already the current one, so this click changes no selection; the new text
        // shows that the click itself triggers the reading.
        click(viewFiles(), QStringLiteral("f.txt"));
        QCOMPARE(fileView()->lines(), QList<QByteArray>{"changed"});
    }

    void lockedFileIsShownAsBeingWritten()
    {
        const QString path = file("groups/news.out/spoold.log", "written\n");
        // A flock() lock belongs to the open file description, not to the process. The page opens
        // the file on its own, so it meets this lock even though both run in one process.
        const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(writer >= 0);
        // Closes the descriptor, and with it drops the lock, also when a failed check returns
        // early.
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QVERIFY(::flock(writer, LOCK_EX) == 0);
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("spoold.log"));
        // A lock held by a writer is no error: the text written so far is shown, the detail line
        // carries the notice and no dialog appears.
        QCOMPARE(fileView()->lines(), QList<QByteArray>{"written"});
        QVERIFY2(detail().startsWith(QStringLiteral("The file is being written")),
                 qPrintable(detail()));
        QVERIFY(m_h->dialogs.texts().empty());
    }

    void unreadableFileIsReportedAndTheTextKept()
    {
        file("groups/news.out/a.txt", "kept");
        const QString gone = file("groups/news.out/b.txt");
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("a.txt"));
        // The file goes after it was listed, and the click follows without waiting for the list to
        // catch up, so its row is still there to be chosen.
        QFile::remove(gone);
        click(viewFiles(), QStringLiteral("b.txt"));
        QCOMPARE(m_h->dialogs.texts().size(), 1);
        QVERIFY(m_h->dialogs.texts().front().contains(gone));
        QCOMPARE(fileView()->lines(), QList<QByteArray>{"kept"});
    }

    void saveWritesTheLinesWithCrLf()
    {
        // Of these 12 bytes only those before the NUL are shown, and saving writes the shown
        // lines: "rest" is lost, and each LF becomes CR LF.
        file("groups/news.out/a.txt", QByteArray("one\ntwo\0rest", 12));
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("a.txt"));
        const QString target = at(QStringLiteral("saved.txt"));
        // The answers are used in order, one for each save dialog; the empty name stands for
        // Cancel.
        m_h->dialogs.saveAnswers = {target, QString()};
        m_h->find<QAbstractButton>("bIOSave")->click();
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("one\r\ntwo\r\n"));
        // Refers into the record of shown dialogs, so it is checked before the second click adds
        // another one.
        const widgets::SaveDialogOptions &options = m_h->dialogs.shown().back().save;
        QCOMPARE(options.filter, QStringLiteral("Textfiles|*.txt|CSV-files|*.csv|All Files|*.*"));
        QCOMPARE(options.defaultExt, QStringLiteral(".txt"));
        QVERIFY(options.overwritePrompt);
        // The file's own name is proposed; the next dialog opens where it went.
        QCOMPARE(options.fileName, QStringLiteral("a.txt"));
        // Cancelled: nothing written.
        m_h->find<QAbstractButton>("bIOSave")->click();
        QCOMPARE(m_h->dialogs.shown().size(), size_t(2));
        QCOMPARE(m_h->dialogs.shown().back().save.folder, m_base->path());
    }

    void saveFailureNamesTheTarget()
    {
        // An existing, empty queue folder keeps entering the page quiet; without it the message
        // about a missing folder would come first.
        folder("groups/news.out");
        enterPage();
        // The parent folders do not exist and saving does not create them, so the file cannot be
        // opened for writing.
        const QString target = at(QStringLiteral("no/such/folder/saved.txt"));
        m_h->dialogs.saveAnswers = {target};
        m_h->find<QAbstractButton>("bIOSave")->click();
        QCOMPARE(m_h->dialogs.shown().back().kind, widgets::ScriptedDialogs::Kind::Message);
        QVERIFY(m_h->dialogs.shown().back().text.contains(target));
    }

    void deleteAsksAndReadsTheFolderAgain_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << true << names({"b.txt"});
        QTest::newRow("no") << false << names({"a.txt", "b.txt"});
    }
    void deleteAsksAndReadsTheFolderAgain()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        file("groups/news.out/a.txt", "text of a");
        file("groups/news.out/b.txt");
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("a.txt"));
        file("groups/news.out/.new"); // hidden: never listed
        m_h->dialogs.yesAnswers = {yes};
        m_h->find<QAbstractButton>("bIODelete")->click();
        // The last dialog shown must be the question. Its text, title and default button are
        // compared whether the answer was yes or no.
        const auto &question = m_h->dialogs.shown().back();
        QCOMPARE(question.kind, widgets::ScriptedDialogs::Kind::Question);
        QCOMPARE(question.title, QStringLiteral("Confirmation"));
        // The design's question, and the file it asks of on a line of its own.
        QCOMPARE(question.text, QStringLiteral("Really delete this file?\na.txt"));
        QCOMPARE(question.icon, widgets::Dialogs::Icon::None);
        QVERIFY(!question.yesIsDefault);
        // With "yes" a.txt is gone and the hidden file has not joined the list; with "no" both
        // names remain.
        QCOMPARE(texts(viewFiles()), left);
        // Deleted, nothing is chosen any more; kept, the file stays chosen.
        QCOMPARE(deleteButton()->isEnabled(), !yes);
        // The detail pane and the text stay as they were.
        QCOMPARE(detail(), QStringLiteral("2 file(s)"));
        QCOMPARE(fileView()->lines(), QList<QByteArray>{"text of a"});
    }

    // Del in the file list asks and deletes as the Delete button does; in
    // another list it deletes nothing.
    void delKeyAsksAndDeletesTheChosenFile()
    {
        file("groups/news.out/a.txt");
        file("groups/news.out/b.txt");
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("a.txt"));
        m_h->dialogs.yesAnswers = {true};
        viewDir()->setFocus();
        // Sent to the window and not to a list, so that the focus decides what the key does. The
        // queued answer stays unused here and serves the second press.
        QTest::keyClick(m_h->main().windowHandle(), Qt::Key_Delete);
        QCOMPARE(m_h->dialogs.shown().size(), size_t(0));
        viewFiles()->setFocus();
        QTest::keyClick(m_h->main().windowHandle(), Qt::Key_Delete);
        QCOMPARE(m_h->dialogs.texts(),
                 QStringList{QStringLiteral("Really delete this file?\na.txt")});
        QCOMPARE(texts(viewFiles()), names({"b.txt"}));
        // Nothing is chosen now: Del asks nothing.
        QTest::keyClick(m_h->main().windowHandle(), Qt::Key_Delete);
        QCOMPARE(m_h->dialogs.shown().size(), size_t(1));
    }

    // The shown folder follows the disk: a file that comes or goes shows up
    // by itself, and the chosen file stays chosen.
    void theFolderFollowsTheDisk()
    {
        file("logs/a.log");
        file("logs/b.log", "b\r\n");
        folder("groups/news.out");
        enterPage();
        show();
        click(viewDir(), QStringLiteral("Logs"));
        click(viewFiles(), QStringLiteral("b.log"));
        file("logs/c.log");
        // Nothing asks for a new listing; the macro runs the event loop until the change has been
        // noticed, or fails at its timeout.
        QTRY_COMPARE(texts(viewFiles()), names({"a.log", "b.log", "c.log"}));
        QVERIFY(QFile::remove(at(QStringLiteral("logs/a.log"))));
        QTRY_COMPARE(texts(viewFiles()), names({"b.log", "c.log"}));
        // Removing a.log moves b.log from row 1 to row 0, so the choice has to be restored by
        // name: kept by row number it would now be on c.log.
        QCOMPARE(viewFiles()->currentItem()->text(), QStringLiteral("b.log"));
        QVERIFY(viewFiles()->currentItem()->isSelected());
    }

    // A log that grows: shown from its end it follows the end, as less +F
    // does; read further up it keeps its place. F5 reads it at once.
    void aGrowingLogKeepsItsPlaceOrFollowsTheEnd_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("at the end") << true;
        QTest::newRow("further up") << false;
    }
    void aGrowingLogKeepsItsPlaceOrFollowsTheEnd()
    {
        QFETCH(bool, atEnd);
        QByteArray log;
        // Enough lines to overflow the pane, so that the scroll bar has a range and "further up"
        // differs from the end.
        for (int i = 0; i < 300; ++i)
            log += "line " + QByteArray::number(i) + "\r\n";
        file("logs/server.log", log);
        folder("groups/news.out");
        enterPage();
        show();
        click(viewDir(), QStringLiteral("Logs"));
        click(viewFiles(), QStringLiteral("server.log"));
        QScrollBar *bar = fileView()->verticalScrollBar();
        // The range is set once the list has laid out its rows, which may take a turn of the event
        // loop.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(atEnd ? bar->maximum() : bar->maximum() / 2);
        const int place = bar->value();

        QFile grown(at(QStringLiteral("logs/server.log")));
        QVERIFY(grown.open(QIODevice::Append));
        QVERIFY(grown.write("line 300\r\nline 301\r\n") > 0);
        grown.close();
        QTRY_COMPARE(fileView()->count(), 302);
        // At the end the bar must be at the new maximum, which two more lines have raised; further
        // up it must not move at all.
        QCOMPARE(bar->value(), atEnd ? bar->maximum() : place);
        // Makes sure the maximum really grew: had it stayed the same, the comparison above would
        // hold without any following.
        QVERIFY(!atEnd || bar->value() > place);

        // F5: read again at once, before the watcher's moment.
        QVERIFY(grown.open(QIODevice::Append));
        QVERIFY(grown.write("line 302\r\n") > 0);
        grown.close();
        fileView()->setFocus();
        QTest::keyClick(m_h->main().windowHandle(), Qt::Key_F5);
        // Compared at once and not with QTRY_COMPARE, so the 303rd line must come from the key
        // press and not from a later notice of the change.
        QCOMPARE(fileView()->count(), 303);
    }

    // Delete is enabled only while a file is chosen: not on entering the
    // page, after choosing one, not once the chosen file has gone from the
    // folder or another entry is listed; without a choice it asks nothing.
    void deleteIsEnabledOnlyWithAChosenFile()
    {
        file("logs/a.log");
        file("logs/b.log");
        file("groups/news.out/n1.msg");
        enterPage();
        show();
        QVERIFY(!deleteButton()->isEnabled());
        click(viewDir(), QStringLiteral("Logs"));
        // Listing a folder fills the list but chooses no file.
        QVERIFY(!deleteButton()->isEnabled());
        click(viewFiles(), QStringLiteral("b.log"));
        QVERIFY(deleteButton()->isEnabled());
        QVERIFY(QFile::remove(at(QStringLiteral("logs/b.log"))));
        QTRY_COMPARE(texts(viewFiles()), names({"a.log"}));
        // b.log was the chosen file, so its disappearance must clear the choice and not pass it on
        // to a.log.
        QVERIFY(!deleteButton()->isEnabled());
        // The keys choose as clicks do.
        viewFiles()->setFocus();
        QTest::keyClick(viewFiles(), Qt::Key_Home);
        QVERIFY(deleteButton()->isEnabled());
        click(viewDir(), QStringLiteral("News.Out"));
        QVERIFY(!deleteButton()->isEnabled());
        // Were the question asked after all, this answer would delete the file, and the checks
        // below would fail on both the dialog and the list.
        m_h->dialogs.yesAnswers = {true};
        deleteButton()->click(); // a disabled button's click does nothing
        QVERIFY(m_h->dialogs.shown().empty());
        QCOMPARE(texts(viewFiles()), names({"n1.msg"}));
    }

    void deleteRemovesALinkNotItsTarget()
    {
        // The target lies outside the listed folder, and the queue holds only a symbolic link to
        // it. Deleting must remove the link without following it.
        const QString outside = file("elsewhere/precious");
        folder("groups/news.out");
        QVERIFY(QFile::link(outside, at(QStringLiteral("groups/news.out/link"))));
        enterPage();
        show();
        click(viewFiles(), QStringLiteral("link"));
        m_h->dialogs.yesAnswers = {true};
        m_h->find<QAbstractButton>("bIODelete")->click();
        QCOMPARE(texts(viewFiles()), QStringList{});
        QVERIFY(QFile::exists(outside));
    }

    void findStepsThroughTheHits()
    {
        // The hits are in rows 1, 3 and 5, counted from 0, each in a different case.
        file("logs/server.log", "start\r\nERROR one\r\nok\r\nan error\r\nok\r\nError three\r\n");
        folder("groups/news.out");
        enterPage();
        show();
        click(viewDir(), QStringLiteral("Logs"));
        click(viewFiles(), QStringLiteral("server.log"));
        widgets::FindBar *bar = m_h->main().fileFindBar();
        QVERIFY(!bar->isVisible());
        fileView()->setFocus();
        QTest::keyClick(fileView(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->edit()->hasFocus());
        QTest::keyClicks(bar->edit(), QStringLiteral("error"));
        QTest::keyClick(bar->edit(), Qt::Key_Return);
        // Return goes to the first hit, and each F3 to the next one: row 1, then 3, then 5, then
        // back to 1.
        QCOMPARE(fileView()->currentRow(), 1);
        QCOMPARE(bar->statusText(), QStringLiteral("1 of 3"));
        QTest::keyClick(bar->edit(), Qt::Key_F3);
        QCOMPARE(fileView()->currentRow(), 3);
        QCOMPARE(bar->statusText(), QStringLiteral("2 of 3"));
        QTest::keyClick(bar->edit(), Qt::Key_F3);
        QTest::keyClick(bar->edit(), Qt::Key_F3); // wraps round
        QCOMPARE(bar->statusText(), QStringLiteral("1 of 3"));
        // Stepping back from the first hit wraps the other way, to row 5, the third hit.
        QTest::keyClick(bar->edit(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(fileView()->currentRow(), 5);
        QCOMPARE(bar->statusText(), QStringLiteral("3 of 3"));
        QVERIFY(fileView()->selectionModel()->isRowSelected(5));
        bar->edit()->setText(QStringLiteral("missing"));
        QTest::keyClick(bar->edit(), Qt::Key_Return);
        QCOMPARE(bar->statusText(), QStringLiteral("Not found"));
        QTest::keyClick(bar->edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void findLinesIgnoresCase_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("ASCII, any case") << QStringLiteral("ERROR") << QList<int>{0, 2};
        // Qt's case folding maps single characters, so "SS" does not match "ß"; the second word of
        // the line, which differs only in the case of its letters, gives the hit.
        QTest::newRow("UTF-8 line") << QStringLiteral("grüße") << QList<int>{3};
        // The line's single byte 0xE9 is not valid UTF-8, so the line has to be read as Latin-1
        // for its last letter to match, and then without regard to case.
        QTest::newRow("Latin-1 line") << QStringLiteral("CAFÉ") << QList<int>{4};
        QTest::newRow("across a tab") << QStringLiteral("a\tb") << QList<int>{5};
        QTest::newRow("nothing") << QStringLiteral("absent") << QList<int>{};
        // An empty needle finds no row, although an empty string is contained in every line.
        QTest::newRow("empty") << QString() << QList<int>{};
    }
    void findLinesIgnoresCase()
    {
        QFETCH(QString, needle);
        QFETCH(QList<int>, rows);
        const QList<QByteArray> lines{"an Error",     "fine",    "error again",
                                      "GRÜSSE grÜße", "caf\xe9", "a\tb"};
        QCOMPARE(widgets::findLines(lines, needle), rows);
    }

    void viewerFindsInTheMessage()
    {
        m_h->server.article = "Subject: hello\r\nFrom: a@b\r\n\r\nHello again\r\n";
        TMainForm &main = m_h->start();
        main.corvane()->LoadGroups();
        // The group's range is set by hand so that article 1, asked for below, lies within it.
        main.corvane()->Groups[0].ArtNoMin = 1;
        main.corvane()->Groups[0].ArtNoMax = 10;
        TMsgShowForm &viewer = m_h->shell->msgShowForm();
        QString status;
        int row = -1;
        // ShowArticle() returns only after the viewer has closed, so the steps are queued
        // beforehand and run inside its event loop. What they find is stored in `status` and `row`
        // and compared after the return.
        QTimer::singleShot(0, &viewer, [&] {
            QVERIFY(QTest::qWaitForWindowActive(&viewer));
            QTest::keyClick(viewer.lbMessage(), Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(viewer.findBar()->edit(), QStringLiteral("HELLO"));
            QTest::keyClick(viewer.findBar()->edit(), Qt::Key_F3);
            QTest::keyClick(viewer.findBar()->edit(), Qt::Key_F3);
            status = viewer.findBar()->statusText();
            row = viewer.lbMessage()->currentRow();
            // Escape closes the bar, not the viewer.
            QTest::keyClick(viewer.findBar()->edit(), Qt::Key_Escape);
            // Closing the viewer ends ShowArticle(). The condition passes over a viewer that
            // Escape has already closed.
            if (viewer.isVisible())
                viewer.close();
        });
        main.ShowArticle(0, 1);
        QCOMPARE(status, QStringLiteral("2 of 2"));
        // "hello" is in the subject, row 0, and in the body, row 3, after the From line and the
        // empty line. The first F3 reaches row 0, the second row 3.
        QCOMPARE(row, 3);
    }

    void entryListStartsAt162Pixels_data()
    {
        QTest::addColumn<bool>("enterFirst");
        QTest::newRow("page entered, then shown") << true;
        QTest::newRow("shown, then page entered") << false;
    }
    // The starting height must not depend on whether the page is laid out before or after the
    // window gets its size, so both orders are run.
    void entryListStartsAt162Pixels()
    {
        QFETCH(bool, enterFirst);
        folder("groups/news.out");
        m_h->server.serverPath = QFile::encodeName(m_base->path());
        m_h->start();
        if (enterFirst)
            m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsFileView"));
        show();
        if (!enterFirst)
            m_h->find<QTabWidget>("Pages")->setCurrentWidget(m_h->find<QWidget>("tsFileView"));
        auto *splitter = m_h->find<QSplitter>("ViewSplitter2");
        QCOMPARE(splitter->sizes().constFirst(), 162);
        // Taken before end(), since the window may not be used after that; the settings file is
        // read only once end() has returned.
        const int extent = splitter->height();
        m_h->end();
        platform::IniProfile profile(ShellHarness::settingsFile());
        QVERIFY(profile.load());
        // The position is stored as a whole percentage of the splitter's height. With a height of
        // 400 it would be 165 * 100 / 400 = 41.25, stored as "41".
        QCOMPARE(profile.readString(QStringLiteral("TMainForm"),
                                    QStringLiteral("ViewSplitter2_Percent")),
                 QString::number(qRound((162 + 3) * 100.0 / extent)));
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFiles)
#include "tst_files.moc"
