// The Search page's match list through MatchRows: the list box shows the held
// matches in the order and with the numbers it gave lines added one by one,
// and a selected match stays selected while later ones are sorted in.

#include "app/matchrows.h"
#include "widgets/textlistbox.h"

#include <QTest>

using widgets::TextListBox;

using Found = QList<std::pair<QByteArray, QByteArray>>; // group, summary
Q_DECLARE_METATYPE(Found)

class TestMatchRows : public QObject
{
    Q_OBJECT

private slots:
    void batchesShowAsLinesAddedOneByOne_data()
    {
        QTest::addColumn<Found>("first");
        QTest::addColumn<Found>("batch");
        QTest::newRow("into an empty list")
            << Found{} << Found{{"g", "b"}, {"G", "A"}, {"g", "a"}, {"g.a", "B"}};
        QTest::newRow("equal lines after the old ones")
            << Found{{"g", "a"}, {"g", "c"}, {"G", "C"}}
            << Found{{"g", "C"}, {"g", "b"}, {"G", "A"}, {"g:", "z"}, {"g", "a"}};
        QTest::newRow("a zero byte ends the line's order")
            << Found{{"g", QByteArray("x\0b", 3)}, {"g", "y"}}
            << Found{{"g", QByteArray("X\0a", 3)}, {"g", "w"}};
    }
    void batchesShowAsLinesAddedOneByOne()
    {
        QFETCH(Found, first);
        QFETCH(Found, batch);
        TextListBox single;
        single.setSorted(true);
        TextListBox shown;
        shown.setSorted(true);
        search::MatchList matches;
        app::MatchRows rows(matches);
        shown.lineModel()->setSource(&rows);
        int32_t number = 0;
        const auto add = [&](const Found &found) {
            for (const auto &[group, summary] : found) {
                const search::SearchMatch match{0, group, ++number, summary, "<id>"};
                matches.add(match);
                single.addLine(match.line(), match.artNo);
            }
            shown.lineModel()->sourceRowsAdded();
        };
        add(first);
        if (!first.isEmpty())
            shown.setCurrentRow(int(first.size() - 1));
        const qint64 selected = first.isEmpty() ? 0 : shown.tag(shown.currentRow());
        add(batch);
        QCOMPARE(shown.lines(), single.lines());
        QCOMPARE(shown.lineModel()->tags(), single.lineModel()->tags());
        if (!first.isEmpty())
            QCOMPARE(shown.tag(shown.currentRow()), selected);
    }
};

QTEST_MAIN(TestMatchRows)
#include "tst_matchrows.moc"
