// The about box: checksums of the program file, the info text, the clipboard
// copy and the e-mail link.

#include "app/zbAbout.h"
#include "text/zbStr.h"
#include "widgets/clicklabel.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets QtTest keep the facts in a QVariant, which addColumn and QFETCH need for a column of this
// type.
Q_DECLARE_METATYPE(app::AboutFacts)

class TestAbout : public QObject
{
    Q_OBJECT

private:
    // Holds the files the tests write and removes them with the test object.
    QTemporaryDir m_dir;
    // Kept as a member so that the formats stay in force for all tests, not just within
    // initTestCase().
    std::unique_ptr<text::ScopedRegionalSettings> m_regional;

    // The counter gives every call a new file (program1, program2 and so on), so no test
    // overwrites another's. The QFile closes on return, which puts the content on disk before the
    // caller reads it.
    QString fileWith(const QByteArray &content)
    {
        static int count = 0;
        QString path = m_dir.filePath(QStringLiteral("program%1").arg(++count));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // The starting point of the infoText rows. The checksums are those of "abc" although the size
    // says 123456: buildInfoText() only formats what it is given and reads no file.
    static app::AboutFacts sampleFacts()
    {
        app::AboutFacts facts;
        facts.title = QStringLiteral("Corvane Zedora");
        facts.fileName = QStringLiteral("zedora");
        facts.version = {QStringLiteral("0.8.42.27"), 2, 0x3F};
        facts.fileDate = QDateTime(QDate(2024, 3, 5), QTime(13, 45, 10));
        facts.fileSize = 123456;
        facts.checksums = app::FileChecksums{0xCADBBE3D, 0x024D0127};
        facts.system = QStringLiteral("Linux 6.1.0-13-amd64");
        facts.servicePack = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        facts.memory = {1024, 2048, 0, 4096};
        return facts;
    }

private slots:
    // QtTest runs this once before the tests. Fixed formats keep the expected dates independent of
    // the machine's locale.
    void initTestCase()
    {
        text::RegionalSettings regional;
        regional.shortDateFormat = QStringLiteral("dd.MM.yyyy");
        regional.longTimeFormat = QStringLiteral("HH:mm:ss");
        m_regional = std::make_unique<text::ScopedRegionalSettings>(regional);
    }

    void checksums_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<uint>("sum1");
        QTest::addColumn<uint>("sum2");
        QTest::newRow("abc") << QByteArray("abc") << 0xCADBBE3Du << 0x024D0127u;
        // An empty file still has checksums; only an unreadable one has none, see
        // unreadableFileHasNoChecksums().
        QTest::newRow("empty") << QByteArray() << 0xFFFFFFFFu << 0x00000001u;
        QTest::newRow("one block") << QByteArray(2048, 'a') << 0xBBC28D13u << 0x41FE082Eu;
        QByteArray bytes;
        // 4096 bytes run through all 256 values 16 times, so bytes from 128 up, negative where
        // char is signed, are covered too.
        for (int i = 0; i < 4096; ++i)
            bytes += char(i % 256);
        QTest::newRow("two blocks, every byte value") << bytes << 0x5D6EDF7Du << 0x60AEF86Au;
    }
    void checksums()
    {
        QFETCH(QByteArray, content);
        QFETCH(uint, sum1);
        QFETCH(uint, sum2);
        const auto sums = app::computeFileChecksums(fileWith(content));
        // Ends the test when there is no result, before the lines below dereference it.
        QVERIFY(sums);
        QCOMPARE(sums->CheckSum1, sum1);
        QCOMPARE(sums->CheckSum2, sum2);
    }

    void unreadableFileHasNoChecksums()
    {
        QVERIFY(!app::computeFileChecksums(m_dir.filePath(QStringLiteral("missing"))));
    }

    void infoText_data()
    {
        QTest::addColumn<app::AboutFacts>("facts");
        QTest::addColumn<QString>("text");
        // Starts with a line break of its own, which makes the empty line between the file's
        // details and the checksums.
        const QString tail = QStringLiteral("\r\nCheckSum1: CADBBE3D\r\nCheckSum2: 024D0127\r\n\r\n"
                                            "Linux 6.1.0-13-amd64\r\n");
        const QString memory =
            QStringLiteral("1024/2048 kb physical memory\r\n0/4096 kb pagefile\r\n");

        // Each row stores a copy of facts, so changing the variable afterwards leaves the earlier
        // rows alone.
        app::AboutFacts facts = sampleFacts();
        QTest::newRow("pre-release")
            << facts
            << QStringLiteral("Corvane Zedora\r\nFilename: zedora\r\n"
                              "Version: 0.8.42.27 (beta)\r\n"
                              "Date: 05.03.2024 13:45:10\r\nSize: 123456\r\n") +
                   tail + QStringLiteral("Debian GNU/Linux 12 (bookworm)\r\n") + memory;
        // Three cases in one row: "(beta)" stays although the mask is 0, an empty service pack
        // leaves an empty line, and midnight drops the time from the date.
        facts.version.fileFlagsMask = 0;
        facts.servicePack.clear();
        facts.fileDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
        QTest::newRow("flag outside the mask, no distribution name, midnight")
            << facts
            << QStringLiteral("Corvane Zedora\r\nFilename: zedora\r\nVersion: 0.8.42.27 (beta)\r\n"
                              "Date: 05.03.2024\r\nSize: 123456\r\n") +
                   tail + QStringLiteral("\r\n") + memory;
        // Starts afresh, as the row before changed the mask, the service pack and the date.
        facts = sampleFacts();
        facts.version.fileFlags = 0;
        // Without a file date both the Date and the Size line go, even though fileSize is still
        // set.
        facts.fileDate.reset();
        QTest::newRow("release, file not found")
            << facts
            << QStringLiteral("Corvane Zedora\r\nFilename: zedora\r\nVersion: 0.8.42.27\r\n") +
                   tail + QStringLiteral("Debian GNU/Linux 12 (bookworm)\r\n") + memory;
    }
    void infoText()
    {
        QFETCH(app::AboutFacts, facts);
        QFETCH(QString, text);
        QCOMPARE(app::buildInfoText(facts), text);
    }

    // The number is that of the built program, so it has to be changed here together with the
    // program's version, as do the version strings in the dialog test.
    void builtVersionInformation()
    {
        const app::VersionInfo version = app::VersionInfo::program();
        QCOMPARE(version.fileVersion, QStringLiteral("0.8.42.27"));
        QVERIFY(version.isPreRelease());
    }

    // Runs the box on a real file holding "abc", which is why the size is 3 and the checksums are
    // those of the first checksums row. The launcher only records the address, so no mail program
    // starts.
    void dialogShowsCopiesAndMails()
    {
        QList<QUrl> launched;
        const QString program = fileWith("abc");
        TzbAboutBox box(
            [&](const QUrl &url) {
                launched << url;
                return true;
            },
            program, app::VersionInfo::program(), QStringLiteral("feedback@example.org"));
        QCOMPARE(box.checkSums()->CheckSum1, 0xCADBBE3Du);
        box.show();
        // Showing a window is asynchronous; its size is checked only once it is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QStringLiteral("About Corvane Zedora ..."));
        QCOMPARE(box.size(), QSize(320, 160));
        QCOMPARE(box.findChild<QLabel *>(QStringLiteral("lMail"))->text(),
                 QStringLiteral("e-mail: feedback@example.org"));
        const QStringList lines = box.infoText().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.at(1), QStringLiteral("Filename: ") + QFileInfo(program).fileName());
        QCOMPARE(lines.at(2), QStringLiteral("Version: 0.8.42.27 (beta)"));
        QCOMPARE(lines.at(4), QStringLiteral("Size: 3"));
        QCOMPARE(lines.at(6), QStringLiteral("CheckSum1: CADBBE3D"));

        box.SpeedButton1Click();
        QCOMPARE(QApplication::clipboard()->text(), box.infoText());
        QVERIFY(box.infoText().endsWith(QStringLiteral("\r\n")));

        // Emitting the signal stands in for a mouse click and tests what is connected to the
        // label, not its mouse handling.
        emit box.findChild<widgets::ClickLabel *>(QStringLiteral("lMail"))->clicked();
        QCOMPARE(launched.size(), 1);
        QCOMPARE(launched.front().scheme(), QStringLiteral("mailto"));
        QCOMPARE(launched.front().path(), QStringLiteral("feedback@example.org"));
        // Blanks in the subject may be percent-encoded in the URL; full decoding lets it be
        // compared as plain text.
        QCOMPARE(launched.front().query(QUrl::FullyDecoded),
                 QStringLiteral("subject=Feedback about Corvane Zedora 0.8.42.27"));
    }
};

// With Qt Widgets this creates a QApplication, which the box and the clipboard need. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
