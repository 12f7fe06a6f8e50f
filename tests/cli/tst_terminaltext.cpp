// The bytes zedora-cli writes for 8-bit server text in the encodings a
// terminal may use.

#include "cli/terminaltext.h"

#include <QTest>

// Checks how cli::TerminalText converts in both directions for a given codeset name: line() turns
// 8-bit server text into terminal bytes, decode() turns such bytes into text. Qt Test runs each
// test slot once per row of the slot with the same name plus _data, so the names and types in
// QFETCH must match the columns added there.
class TestTerminalText : public QObject
{
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<QByteArray>("codeset");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");

        // The same name in two encodings: FC in Latin-1 is C3 BC in UTF-8. A lone FC is not valid
        // UTF-8, so the bytes themselves tell the two apart.
        const QByteArray latin1("J\xfcrgen M\xfcller");
        const QByteArray utf8("J\xc3\xbcrgen M\xc3\xbcller");
        QTest::newRow("Latin-1 to UTF-8") << QByteArray("UTF-8") << latin1 << utf8;
        QTest::newRow("UTF-8 stays") << QByteArray("UTF-8") << utf8 << utf8;
        // ANSI_X3.4-1968 is glibc's name for the ASCII of the C locale. ASCII has no code for FC,
        // yet the row expects UTF-8 rather than a question mark.
        QTest::newRow("C locale writes UTF-8") << QByteArray("ANSI_X3.4-1968") << latin1 << utf8;
        QTest::newRow("no codeset writes UTF-8") << QByteArray() << latin1 << utf8;
        QTest::newRow("unknown codeset writes UTF-8")
            << QByteArray("NO-SUCH-SET") << latin1 << utf8;
        QTest::newRow("Latin-1 terminal") << QByteArray("ISO-8859-1") << latin1 << latin1;
        QTest::newRow("UTF-8 text on a Latin-1 terminal")
            << QByteArray("ISO-8859-1") << utf8 << latin1;
        // E2 82 AC is the euro sign, which ISO-8859-1 lacks; its three bytes become one question
        // mark.
        QTest::newRow("a character the terminal lacks")
            << QByteArray("ISO-8859-1") << QByteArray("5 \xe2\x82\xac") << QByteArray("5 ?");
        QTest::newRow("ASCII as it is")
            << QByteArray("ISO-8859-1") << QByteArray("a\tb") << QByteArray("a\tb");
    }

    void line()
    {
        QFETCH(QByteArray, codeset);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        cli::TerminalText terminal(codeset);
        QCOMPARE(terminal.line(line), expected);
    }

    // An argument's bytes as the locale encodes them.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("codeset");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray latin1("caf\xe9");
        const QByteArray utf8("caf\xc3\xa9");
        QTest::newRow("Latin-1") << QByteArray("ISO-8859-1") << latin1;
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << utf8;
        QTest::newRow("C locale reads UTF-8") << QByteArray("ANSI_X3.4-1968") << utf8;
        QTest::newRow("unknown codeset reads UTF-8") << QByteArray("NO-SUCH-SET") << utf8;
    }

    void decode()
    {
        QFETCH(QByteArray, codeset);
        QFETCH(QByteArray, bytes);
        // The rows all spell the same word, so one literal serves as the expected value.
        QCOMPARE(cli::TerminalText(codeset).decode(bytes), QStringLiteral("caf\u00e9"));
    }
};

QTEST_GUILESS_MAIN(TestTerminalText)
#include "tst_terminaltext.moc"
