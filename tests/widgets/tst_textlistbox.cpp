// The text list box: the lines of a text, sorted lines, a horizontal range
// that follows the widest line, and choosing and copying lines.

#include "text/textlines.h"
#include "widgets/textlistbox.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

using widgets::TextListBox;

// Makes a list of byte arrays known to Qt's meta-type system, which test data columns of that type
// rely on.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestTextListBox : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a text with the lines expected from it. Together they fix the rules: CR LF is
    // one break, any other CR or LF is a break of its own, a break at the very end adds no empty
    // line, and a zero byte ends the text.
    void splitsLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
        QTest::newRow("LF") << QByteArray("a\nb\n") << L{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb") << L{"a", "b"};
        QTest::newRow("empty line inside")
            << QByteArray("head\r\n\r\nbody\r\n") << L{"head", "", "body"};
        // Only CR followed by LF pairs up. Here the LF ends "a" and the CR then ends an empty
        // line.
        QTest::newRow("LF then CR is two breaks") << QByteArray("a\n\rb") << L{"a", "", "b"};
        // The first CR ends "a"; the second one joins the LF, and that pair ends an empty line.
        QTest::newRow("CR then CR LF is two breaks") << QByteArray("a\r\r\nb") << L{"a", "", "b"};
        // The explicit size carries the array past its inner zero byte, where a plain literal
        // would stop. The "b" cut off by that byte still counts as a line.
        QTest::newRow("zero byte ends the text") << QByteArray("a\r\nb\0c\r\nd", 10) << L{"a", "b"};
        // Nothing stands between the break and the zero byte, so no empty last line appears.
        QTest::newRow("zero byte after a break") << QByteArray("a\r\n\0b", 5) << L{"a"};
        // One break ends one empty line, whereas the empty text in the next row has no line at
        // all.
        QTest::newRow("only a break") << QByteArray("\r\n") << L{""};
        QTest::newRow("empty") << QByteArray() << L{};
        QTest::newRow("8-bit bytes kept") << QByteArray("\xe4\xf6\n\xff") << L{"\xe4\xf6", "\xff"};
        QTest::newRow("control bytes kept") << QByteArray("\x01\x7f\t\n") << L{"\x01\x7f\t"};
        QTest::newRow("last line without a break") << QByteArray("a\r\nlast") << L{"a", "last"};
        QTest::newRow("CR at the very end") << QByteArray("a\r") << L{"a"};
        // Read as LF, CR LF, CR: three breaks, hence three empty lines before "a".
        QTest::newRow("empty lines first") << QByteArray("\n\r\n\ra") << L{"", "", "", "a"};
        QTest::newRow("zero byte first") << QByteArray("\0a\n", 3) << L{};
        QTest::newRow("long line")
            << QByteArray(100000, 'x') + "\r\ny" << L{QByteArray(100000, 'x'), "y"};
    }
    // The list filled from a text holds its lines as text::splitTextLines
    // splits them (tests/text/textlines_test.cpp has the same rows).
    void splitsLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, lines);
        TextListBox box;
        box.setText(text);
        QCOMPARE(box.lines(), lines);
    }

    // A line taken from a list filled from a text is its own: it outlives
    // the text, which the list lets go when it gets other lines.
    void lineTakenOutlivesTheText()
    {
        TextListBox box;
        // The short line sits at the start of a buffer of some 8 MiB. Were line(0) only a view
        // into it, the comparison at the end could read memory already released.
        box.setText(QByteArray("first\n") + QByteArray(8 << 20, 'x'));
        const QByteArray first = box.line(0);
        box.setText("other");
        QCOMPARE(first, QByteArray("first"));
    }

    // A sorted list compares whole lines, not what follows a line in the text.
    void sortedListFromText_data()
    {
        // Both orders of setSorted and setText must end in the same list: one sorts lines as they
        // come in, the other sorts lines already there.
        QTest::addColumn<bool>("sortedFirst");
        QTest::newRow("sorted, then the text") << true;
        QTest::newRow("the text, then sorted") << false;
    }
    void sortedListFromText()
    {
        QFETCH(bool, sortedFirst);
        TextListBox box;
        box.setSorted(sortedFirst);
        // In the text "a" is followed by a break and then "ab", so a comparison that ran on past
        // the end of the line would not see "a" as a whole line that is a prefix of "ab".
        box.setText("b\na\nab\n");
        // Changes nothing in the row that sorted first; in the other row the sorting happens here.
        box.setSorted(true);
        // Equal to a line already there, so it has to land behind it, in row 1. The tag tells the
        // two apart.
        box.addLine("a", 7);
        QCOMPARE(box.lines(), (QList<QByteArray>{"a", "a", "ab", "b"}));
        QCOMPARE(box.tag(1), 7);
    }

    // Letter case does not count in the order, and lines that compare equal stay in the order they
    // were added.
    void sortedListKeepsEqualTexts()
    {
        TextListBox box;
        box.setSorted(true);
        const QList<QByteArray> added{"b", "A: 1", "a: 1", "C", "a: 1"};
        // The tag is the position in `added`, which shows where each line went: the three equal
        // texts had positions 1, 2 and 4 and must come out in that order.
        for (qsizetype i = 0; i < added.size(); ++i)
            box.addLine(added[i], i);
        QCOMPARE(box.lines(), (QList<QByteArray>{"A: 1", "a: 1", "a: 1", "b", "C"}));
        QCOMPARE(box.tag(0), 1);
        QCOMPARE(box.tag(1), 2);
        QCOMPARE(box.tag(2), 4);
        QCOMPARE(box.tag(4), 3);
    }

    void batchesMergeAsSingleLinesWould_data()
    {
        QTest::addColumn<QList<QByteArray>>("first");
        QTest::addColumn<QList<QByteArray>>("batch");
        QTest::newRow("into an empty list")
            << QList<QByteArray>{} << QList<QByteArray>{"b", "A", "a", "B"};
        // With tags 0 to 2 for the old lines and 100 to 104 for the batch, the merged tags are 0,
        // 102, 104, 101, 1, 2, 100, 103: the new "C" follows both the old "c" and the old "C".
        QTest::newRow("equal texts after the old ones")
            << QList<QByteArray>{"a", "c", "C"} << QList<QByteArray>{"C", "b", "A", "z", "a"};
        QTest::newRow("all in front") << QList<QByteArray>{"x", "y"} << QList<QByteArray>{"b", "a"};
    }
    // Two lists get the same lines, one of them line by line throughout, the other with the second
    // part as one batch. The first serves as the reference for both texts and tags.
    void batchesMergeAsSingleLinesWould()
    {
        QFETCH(QList<QByteArray>, first);
        QFETCH(QList<QByteArray>, batch);
        TextListBox single;
        TextListBox batched;
        single.setSorted(true);
        batched.setSorted(true);
        QList<qint64> tags;
        for (qsizetype i = 0; i < first.size(); ++i) {
            single.addLine(first[i], i);
            batched.addLine(first[i], i);
        }
        for (qsizetype i = 0; i < batch.size(); ++i) {
            single.addLine(batch[i], 100 + i);
            // Counting from 100 keeps these tags apart from those of the first lines, so a swap of
            // equal texts shows up in the tags.
            tags << 100 + i;
        }
        // The selected line stays selected while the others arrive around it.
        if (!first.isEmpty())
            batched.setCurrentRow(int(first.size() - 1));
        batched.lineModel()->addLines(batch, tags);
        QCOMPARE(batched.lines(), single.lines());
        for (int row = 0; row < single.count(); ++row)
            QCOMPARE(batched.tag(row), single.tag(row));
        // The first lines are given already sorted in each row, so the last of them has the tag
        // size - 1. Its row number may change: in the "equal texts" row it moves from row 2 to row
        // 5.
        if (!first.isEmpty())
            QCOMPARE(batched.tag(batched.currentRow()), first.size() - 1);
    }

    // Saving writes CR LF whatever break the text came with, and also after a last line that had
    // none.
    void savedTextEndsEveryLine()
    {
        TextListBox box;
        box.setText("one\ntwo");
        QCOMPARE(box.toText(), QByteArray("one\r\ntwo\r\n"));
    }

    void scrollRangeFollowsWidestLine()
    {
        TextListBox box;
        box.resize(200, 150);
        box.show();
        // Sizes of the viewport and the scroll bar are compared below, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setLines({"short", "also short"});
        // Lets work waiting in the event loop run before the scroll bar is read; the same holds
        // after each change below.
        QCoreApplication::processEvents();
        QCOMPARE(box.horizontalScrollBar()->maximum(), 0);

        const QByteArray wide(300, 'W');
        box.addLine(wide);
        QCoreApplication::processEvents();
        const int width = box.fontMetrics().horizontalAdvance(QString::fromLatin1(wide));
        QVERIFY(box.widestLineWidth() >= width);
        // Scrolled fully to the right, the end of the line must be in view: a line of 3000 pixels
        // in a viewport of 180 needs a maximum of at least 2820.
        QVERIFY(box.horizontalScrollBar()->maximum() >= width - box.viewport()->width());

        // The range has to shrink again too, not only grow with the widest line so far.
        box.clear();
        QCoreApplication::processEvents();
        QCOMPARE(box.widestLineWidth(), 0);
        QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
    }

    // The widest line is not always the longest in bytes; whatever the font,
    // the widest is found among lines that are shorter.
    void widestIsNotTheLongest_data()
    {
        QTest::addColumn<bool>("fixedPitch");
        QTest::addColumn<QByteArray>("widest");
        const QByteArray filler =
            "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii";
        for (const bool fixed : {false, true}) {
            const char *font = fixed ? "fixed" : "proportional";
            QTest::addRow("%s, wide letters", font) << fixed << QByteArray(40, 'W');
            QTest::addRow("%s, tabs", font) << fixed << QByteArray("a\tb\tc\td\te\tf\tg\th\t.");
            // Two characters of three bytes each, ten times: 60 bytes but only 20 characters,
            // still fewer bytes than the 64 of the other lines.
            QTest::addRow("%s, UTF-8", font)
                << fixed << QByteArray("\xe6\x97\xa5\xe6\x9c\xac").repeated(10);
            QTest::addRow("%s, longest", font) << fixed << filler + filler;
        }
    }

    void widestIsNotTheLongest()
    {
        QFETCH(bool, fixedPitch);
        QFETCH(QByteArray, widest);
        QList<QByteArray> lines(2000, QByteArray(64, 'i'));
        // Far from both ends, so that looking at only the first or the last lines would miss it.
        lines[1234] = widest;
        TextListBox box;
        if (fixedPitch)
            box.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const QFontMetrics metrics(box.font());
        // Measured over all lines instead of taking `widest` as given: in a fixed-pitch font 64
        // letters "i" are wider than 40 letters "W", so the odd line out is not the widest in each
        // row.
        int expected = 0;
        for (const QByteArray &line : lines)
            expected = std::max(expected, metrics.horizontalAdvance(text::displayTextOf(line)));
        // The lines are given away here, which is why the expected width is worked out before.
        box.setLines(std::move(lines));
        QCOMPARE(box.widestLineWidth(), expected);
    }

    // Real key events in a shown list; the clipboard gets the chosen lines as
    // shown, in list order, one per line.
    void keysChooseAndCopyLines_data()
    {
        // The test makes row `current` the current one, plays `keys` and then copies. An empty key
        // sequence leaves just that one row chosen.
        QTest::addColumn<int>("current");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("copied");
        QTest::newRow("one line") << 1 << QKeySequence() << QStringLiteral("J\u00fcrgen");
        QTest::newRow("Shift+Down")
            << 1 << QKeySequence(Qt::SHIFT | Qt::Key_Down) << QStringLiteral("J\u00fcrgen\nthree");
        // Extending upwards from row 2 must copy the same text as extending downwards from row 1:
        // the order of choosing does not matter.
        QTest::newRow("Shift+Up") << 2 << QKeySequence(Qt::SHIFT | Qt::Key_Up)
                                  << QStringLiteral("J\u00fcrgen\nthree");
        QTest::newRow("Ctrl+A") << 1 << QKeySequence(QKeySequence::SelectAll)
                                << QStringLiteral("one\nJ\u00fcrgen\nthree\nfour");
        // Ctrl+Down moves the current row without choosing it, so after two of them row 2 is
        // current while only row 0 is chosen. Ctrl+Space adds row 2, and row 1 stays out.
        QTest::newRow("Ctrl+Space adds a line")
            << 0
            << QKeySequence(Qt::CTRL | Qt::Key_Down, Qt::CTRL | Qt::Key_Down,
                            Qt::CTRL | Qt::Key_Space)
            << QStringLiteral("one\nthree");
    }

    void keysChooseAndCopyLines()
    {
        QFETCH(int, current);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, copied);
        TextListBox box;
        // The byte 0xFC alone is not valid UTF-8; it is expected to be shown and copied as U+00FC.
        box.setLines({"one", "J\xfcrgen", "three", "four"});
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setFocus();
        box.setCurrentRow(current);
        // A QKeySequence can hold several key combinations, which are sent here one at a time.
        for (uint i = 0; i < uint(keys.count()); ++i)
            QTest::keySequence(&box, QKeySequence(keys[i]));
        // Text left by an earlier row must not be able to satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::keySequence(&box, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // The context menu holds Copy and Select all; nothing chosen copies
    // nothing, or the whole list where that is asked for (the viewer).
    void contextMenuCopiesAndSelectsAll()
    {
        TextListBox box;
        box.setLines({"a", "b"});
        // With this policy Qt builds the menu from the widget's own actions, so their order
        // checked below is the order in the menu.
        QCOMPARE(box.contextMenuPolicy(), Qt::ActionsContextMenu);
        const auto action = [&box](const char *name) {
            return box.findChild<QAction *>(QLatin1String(name));
        };
        // Checked before use, as the calls of trigger() below need both actions to exist.
        QVERIFY(action("actCopyLines") && action("actSelectAllLines"));
        QCOMPARE(box.actions().value(0), action("actCopyLines"));
        QCOMPARE(box.actions().value(1), action("actSelectAllLines"));

        // A marker: if it is still there after Copy, nothing was written to the clipboard, not
        // even an empty text.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        action("actCopyLines")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        box.setCopyAllWhenNoneChosen(true);
        action("actCopyLines")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));

        box.setCopyAllWhenNoneChosen(false);
        // Copying with just this row chosen would give "b", so the two lines at the end show that
        // Select all took effect.
        box.setCurrentRow(1);
        action("actSelectAllLines")->trigger();
        action("actCopyLines")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
    }

    // The same search for the widest line at the size of a long log, where the one wide line has
    // 500 characters and the others have 48.
    void millionLinesFindTheWidest()
    {
        // The entries share one byte array, as QByteArray is implicitly shared, so the million
        // lines cost little memory here.
        QList<QByteArray> lines(1000000,
                                QByteArray("2024-01-01 12:00:00 server: a line of a long log"));
        lines[654321] = QByteArray(500, 'm');
        TextListBox box;
        box.setLines(std::move(lines));
        QCOMPARE(box.count(), 1000000);
        QCOMPARE(box.widestLineWidth(),
                 box.fontMetrics().horizontalAdvance(QString(500, QLatin1Char('m'))));
    }
};

// Supplies main(), which runs the private slots as tests; a slot whose name ends in _data fills
// the rows for the test it is named after.
QTEST_MAIN(TestTextListBox)
#include "tst_textlistbox.moc"
