// The INI profile: reading, writing in place, quoting and atomic saving.

#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using platform::IniProfile;

// Checks how IniProfile reads, edits and saves INI text, with real files in a temporary folder.
// Reading tests write the bytes, load them and compare readString with the expected value. Editing
// tests load, change the profile in memory and compare toText byte by byte, without saving. The
// remaining tests save and then look at the disk, including a target that cannot be replaced.
// Names match without regard to case, and one pair of outer quotes is dropped on reading, so
// writing has to add a pair where a value would lose its own.
class TestProfile : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files stay from one row to the next and a test must
    // replace or remove what it reuses.
    QTemporaryDir m_dir;

    // Reuses one file name, so a profile must be loaded before the next call replaces its text.
    // The QFile closes on return, which puts the bytes on disk before the caller loads them.
    QString writeFile(const QByteArray &text)
    {
        QString path = m_dir.filePath(QStringLiteral("settings.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

private slots:
    void readsValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("names without case") << QByteArray("[Sec]\nKey=v\n") << "sEC"
                                            << "kEY"
                                            << "v";
        // Blanks and tabs go from both ends of the key and of the value; the one inside "a b"
        // stays.
        QTest::newRow("blanks trimmed") << QByteArray("[S]\n  k  =  a b \t\n") << "S"
                                        << "k"
                                        << "a b";
        QTest::newRow("double quotes") << QByteArray("[S]\nk=\"a b\"\n") << "S"
                                       << "k"
                                       << "a b";
        QTest::newRow("single quotes") << QByteArray("[S]\nk='a b'\n") << "S"
                                       << "k"
                                       << "a b";
        // Removing one pair from ""a"" leaves "a" with its quotes. That is what lets a quoted
        // value be stored inside an added pair.
        QTest::newRow("one pair only") << QByteArray("[S]\nk=\"\"a\"\"\n") << "S"
                                       << "k"
                                       << "\"a\"";
        QTest::newRow("unmatched quote") << QByteArray("[S]\nk=\"a\n") << "S"
                                         << "k"
                                         << "\"a";
        // A pair needs the same sign at both ends, so a double quote closed by a single one counts
        // as text.
        QTest::newRow("mixed quotes kept") << QByteArray("[S]\nk=\"a'\n") << "S"
                                           << "k"
                                           << "\"a'";
        // If the CR were left on the line, the value would be "v" with a CR at its end.
        QTest::newRow("CR LF lines") << QByteArray("[S]\r\nk=v\r\n") << "S"
                                     << "k"
                                     << "v";
        QTest::newRow("key of another section") << QByteArray("[A]\nk=1\n[B]\nj=2\n") << "B"
                                                << "k"
                                                << "<absent>";
        // A key above the first header belongs to no section and is not found through one.
        QTest::newRow("no section") << QByteArray("k=1\n") << "S"
                                    << "k"
                                    << "<absent>";
        QTest::newRow("first equals sign splits") << QByteArray("[S]\nk=a=b\n") << "S"
                                                  << "k"
                                                  << "a=b";
    }
    void readsValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        IniProfile profile(writeFile(file));
        QVERIFY(profile.load());
        // The default is a text that no row has as its value, so a missing key cannot be mistaken
        // for a value that was read.
        QCOMPARE(profile.readString(section, key, QStringLiteral("<absent>")), expected);
    }

    void readsAtMost2047Characters()
    {
        const QByteArray value(3000, 'x');
        IniProfile profile(writeFile("[S]\nk=" + value + "\n"));
        QVERIFY(profile.load());
        // The cut happens without an error: load succeeds and the remaining 953 of the 3000
        // characters are dropped.
        QCOMPARE(profile.readString(QStringLiteral("S"), QStringLiteral("k")).size(), 2047);
    }

    void writesInPlace_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("rewritten in place") << QByteArray("[A]\nx=1\ny=2\n") << "A"
                                            << "x"
                                            << "3" << QByteArray("[A]\nx=3\ny=2\n");
        // The header keeps its spelling from the file, while the key line is written anew with the
        // caller's spelling: KEY becomes key.
        QTest::newRow("name matched without case") << QByteArray("[Main]\nKEY=1\n") << "MAIN"
                                                   << "key"
                                                   << "2" << QByteArray("[Main]\nkey=2\n");
        // The new line goes after the last key of [A] and before the blank line, so the gap
        // between the sections stays where it was.
        QTest::newRow("new key ends its section")
            << QByteArray("[A]\nx=1\n\n[B]\nz=1\n") << "A"
            << "y"
            << "2" << QByteArray("[A]\nx=1\ny=2\n\n[B]\nz=1\n");
        QTest::newRow("new section ends the file") << QByteArray("[A]\nx=1\n") << "B"
                                                   << "k"
                                                   << "v" << QByteArray("[A]\nx=1\n[B]\nk=v\n");
        // An empty file gets the header at once, with no blank line in front.
        QTest::newRow("first write") << QByteArray() << "A"
                                     << "k"
                                     << "v" << QByteArray("[A]\nk=v\n");
        // Reading drops one outer pair, so "q" would return as q. With the added pair the file
        // holds ""q"" and reading gives "q" again.
        QTest::newRow("double-quoted value gets a pair")
            << QByteArray() << "A"
            << "k"
            << "\"q\"" << QByteArray("[A]\nk=\"\"q\"\"\n");
        // Single quotes at both ends would be dropped on reading too; the added pair is double,
        // and the inner quotes survive.
        QTest::newRow("single-quoted value gets a pair") << QByteArray() << "A"
                                                         << "k"
                                                         << "'q'" << QByteArray("[A]\nk=\"'q'\"\n");
        // A quote in the middle is not touched on reading and needs no pair.
        QTest::newRow("inner quote left alone") << QByteArray() << "A"
                                                << "k"
                                                << "a\"b" << QByteArray("[A]\nk=a\"b\n");
        // Lines that are not written here keep every byte, whatever the bytes.
        QTest::newRow("other lines kept byte for byte")
            << QByteArray("\xe9t\xe9\n[A]\nx=1\nname=caf\xe9\n[B]\r\n\xff\xfe=\x80\r\n") << "A"
            << "x"
            << "2" << QByteArray("\xe9t\xe9\n[A]\nx=2\nname=caf\xe9\n[B]\r\n\xff\xfe=\x80\r\n");
        // CR and LF become one blank each, hence two. Kept as they are, they would split the value
        // and leave "b" as a line of its own.
        QTest::newRow("line breaks become blanks") << QByteArray() << "A"
                                                   << "k"
                                                   << "a\r\nb" << QByteArray("[A]\nk=a  b\n");
    }
    void writesInPlace()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        IniProfile profile(writeFile(before));
        QVERIFY(profile.load());
        profile.writeString(section, key, value);
        QCOMPARE(profile.toText(), after);
    }

    void valuesSurviveWriteAndRead_data()
    {
        QTest::addColumn<QString>("value");
        // Values that the quoting rules could damage: a lone quote, a bare pair, both kinds inside
        // a text, nothing at all, and an equals sign.
        for (const char *value :
             {"\"begins and ends\"", "'single'", "\"", "\"\"", "a\"b'c", "", "x=y"})
            QTest::newRow(value) << QString::fromLatin1(value);
    }
    void valuesSurviveWriteAndRead()
    {
        QFETCH(QString, value);
        const QString path = m_dir.filePath(QStringLiteral("roundtrip.ini"));
        // The rows share this path, so the file of the row before is removed first.
        QFile::remove(path);
        IniProfile writer(path);
        writer.writeString(QStringLiteral("S"), QStringLiteral("k"), value);
        QVERIFY(writer.save());
        // A second object has to take the value from the disk, so the check covers the file and
        // not the writer's memory.
        IniProfile reader(path);
        QVERIFY(reader.load());
        QCOMPARE(reader.readString(QStringLiteral("S"), QStringLiteral("k")), value);
    }

    void eraseSectionRemovesItsKeys()
    {
        IniProfile profile(writeFile("[A]\nx=1\n[H]\nCount=1\nItem0=a\n[B]\ny=2\n"));
        QVERIFY(profile.load());
        profile.eraseSection(QStringLiteral("h"));
        // The header goes with its keys, although the name was given in another case, and the
        // neighbours close up without a gap.
        QCOMPARE(profile.toText(), QByteArray("[A]\nx=1\n[B]\ny=2\n"));
        QVERIFY(!profile.hasKey(QStringLiteral("H"), QStringLiteral("Count")));
    }

    void saveCreatesTheFolder()
    {
        const QString path = m_dir.filePath(QStringLiteral("new/folder/zedora.ini"));
        IniProfile profile(path);
        // A file that does not exist loads as an empty profile, which is no error; a first start
        // depends on this.
        QVERIFY(profile.load());
        profile.writeInt(QStringLiteral("S"), QStringLiteral("n"), -7);
        // Neither "new" nor "new/folder" exists yet, so save has to create both.
        QVERIFY2(profile.save(), qPrintable(profile.errorString()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[S]\nn=-7\n"));
    }

    void failedSaveReportsAndKeepsNothingHalfWritten()
    {
        // A folder in the file's place cannot be replaced by a file.
        const QString path = m_dir.filePath(QStringLiteral("blocked.ini"));
        QVERIFY(QDir().mkpath(path));
        IniProfile profile(path);
        // Something is there but cannot be read, so load reports failure, unlike for a missing
        // file.
        QVERIFY(!profile.load());
        profile.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(!profile.save());
        QVERIFY(!profile.errorString().isEmpty());
        // The failed save must leave what stood at the path in place.
        QVERIFY(QFileInfo(path).isDir());
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
