// The progress line of zedora-cli: what reaches standard error for a run that
// is short, long, quiet or not on a terminal.

#include "cli/progressline.h"

#include <QTest>

#include <cstdio>

namespace {

// Everything `write` sends to a stream, as bytes.
template <typename Write> QByteArray written(Write write)
{
    // The temporary file is opened for reading and writing in binary mode, so control bytes come
    // back as they were written, and it disappears when closed.
    std::FILE *stream = std::tmpfile();
    write(stream);
    std::fflush(stream);
    // The position after the writing is the byte count, so it has to be taken before the rewind
    // sets it to 0.
    QByteArray bytes(int(std::ftell(stream)), '\0');
    std::rewind(stream);
    bytes.resize(qsizetype(std::fread(bytes.data(), 1, size_t(bytes.size()), stream)));
    std::fclose(stream);
    return bytes;
}

} // namespace

// QTest runs each test slot once per row of the slot with the same name and the suffix _data.
class TestProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void output_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<QByteArrayList>("shown");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("plain");

        // Back to the first column, then erase to the end of the line.
        const QByteArray eraseLine("\r\x1b[K");
        // A stream that is no terminal counts as 80 columns: 79 and the cursor.
        const QByteArray wide(100, 'x');
        // Each character takes two bytes but one column.
        const QByteArray umlauts = QByteArray("\xc3\xa4").repeated(100);
        QTest::newRow("not a terminal or quiet")
            << false << qint64(0) << QByteArrayList{"a"} << QByteArray() << false;
        // A minute cannot pass during the test, so nothing is painted and there is nothing to
        // erase either.
        QTest::newRow("work under the delay")
            << true << qint64(60000) << QByteArrayList{"a"} << QByteArray() << false;
        QTest::newRow("long work") << true << qint64(0) << QByteArrayList{"12/40 alt.test"}
                                   << "\r12/40 alt.test\x1b[K" + eraseLine << false;
        // Both texts arrive within the same tenth of a second, so "b" is dropped, and it is not
        // painted at the end either.
        QTest::newRow("repaints at most ten times a second")
            << true << qint64(0) << QByteArrayList{"a", "b"} << "\ra\x1b[K" + eraseLine << false;
        QTest::newRow("cut to the width") << true << qint64(0) << QByteArrayList{wide}
                                          << '\r' + wide.left(79) + "\x1b[K" + eraseLine << false;
        // 79 columns hold 79 characters of two bytes, which is 158 bytes. A cut at 79 bytes would
        // split the fortieth character.
        QTest::newRow("cut between characters")
            << true << qint64(0) << QByteArrayList{umlauts}
            << '\r' + umlauts.left(158) + "\x1b[K" + eraseLine << false;
        // CR and LF become one blank each. Sent raw, the LF would leave the line, and the erasing
        // would miss the text above.
        QTest::newRow("line breaks shown as blanks")
            << true << qint64(0) << QByteArrayList{"a\r\nb"} << "\ra  b\x1b[K" + eraseLine << false;
        // TERM=dumb, NO_COLOR: blanks instead of escape sequences.
        QTest::newRow("plain") << true << qint64(0) << QByteArrayList{"12/40 alt.test"}
                               << QByteArray("\r12/40 alt.test\r              \r") << true;
        // Three bytes fill two columns, so two blanks wipe them. The literals are split because
        // "b" would otherwise be read as another hex digit.
        QTest::newRow("plain counts characters") << true << qint64(0)
                                                 << QByteArrayList{"\xc3\xa4"
                                                                   "b"}
                                                 << QByteArray("\r\xc3\xa4"
                                                               "b\r  \r")
                                                 << true;
    }

    void output()
    {
        QFETCH(bool, enabled);
        QFETCH(qint64, delayMs);
        QFETCH(QByteArrayList, shown);
        QFETCH(QByteArray, expected);
        QFETCH(bool, plain);
        // The object dies inside the lambda, before written() flushes and measures, so whatever
        // its destructor writes is among the compared bytes.
        const QByteArray bytes = written([&](std::FILE *stream) {
            cli::ProgressLine progress(stream, enabled, delayMs, plain);
            for (const QByteArray &text : shown)
                progress.show(text);
        });
        QCOMPARE(bytes, expected);
    }

    void plainTerminal_data()
    {
        QTest::addColumn<QByteArray>("term"); // null: unset
        QTest::addColumn<QByteArray>("noColor");
        QTest::addColumn<bool>("plain");
        QTest::newRow("xterm") << QByteArray("xterm-256color") << QByteArray() << false;
        QTest::newRow("dumb") << QByteArray("dumb") << QByteArray() << true;
        QTest::newRow("no TERM") << QByteArray() << QByteArray() << true;
        QTest::newRow("NO_COLOR") << QByteArray("xterm") << QByteArray("1") << true;
        // An empty but non-null value sets the variable to nothing, which must count like an unset
        // one.
        QTest::newRow("empty NO_COLOR") << QByteArray("xterm") << QByteArray("") << false;
    }

    void plainTerminal()
    {
        QFETCH(QByteArray, term);
        QFETCH(QByteArray, noColor);
        QFETCH(bool, plain);
        // Null and empty have to stay apart here, hence isNull() and not isEmpty(). Both variables
        // are set or removed for each row, so no row inherits the environment of the one before.
        const auto set = [](const char *name, const QByteArray &value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("TERM", term);
        set("NO_COLOR", noColor);
        QCOMPARE(cli::ProgressLine::plainTerminal(), plain);
    }
};

QTEST_GUILESS_MAIN(TestProgressLine)
#include "tst_progressline.moc"
