// The units and events of the code are those that spoold/README.md lists
// for administrators.

#include "spoold/log/logunits.h"
#include "tests/support/testfiles.h"

#include <gtest/gtest.h>

using namespace spoold;
using namespace spoold::log;

namespace {

// The rows of the README's table whose header row is `header`, each as its
// cells without blanks around them and without backticks.
QList<QByteArrayList> readmeTable(const QByteArray &header)
{
    const QByteArrayList lines = readFile(QStringLiteral(SPOOLD_README)).split('\n');
    QList<QByteArrayList> rows;
    const qsizetype start = lines.indexOf(header);
    if (start < 0)
        return rows;
    for (qsizetype i = start + 2; i < lines.size() && lines.at(i).startsWith('|'); ++i) {
        QByteArrayList cells = lines.at(i).split('|').mid(1);
        cells.removeLast();
        for (QByteArray &cell : cells)
            cell = cell.trimmed().replace('`', "");
        rows << cells;
    }
    return rows;
}

TEST(LogUnits, AreTheCategoriesTheReadmeLists)
{
    QByteArrayList inReadme;
    for (const QByteArrayList &row : readmeTable("| unit | covers |"))
        inReadme << row.value(0);
    QByteArrayList inCode;
    for (const LogUnitInfo &unit : logUnits()) {
        inCode << unit.name;
        EXPECT_EQ(QByteArray(unit.category().categoryName()),
                  "corvane.spoold." + QByteArray(unit.name));
    }
    EXPECT_EQ(inReadme, inCode);
}

TEST(LogEvents, AreThoseTheReadmeListsWithTheirFields)
{
    QByteArrayList inReadme;
    for (const QByteArrayList &row : readmeTable("| unit | event | fields | when |"))
        inReadme << row.value(0) + ' ' + row.value(1) + ": " + row.value(2).simplified();
    QByteArrayList inCode;
    for (const LogEventInfo &event : logEvents())
        inCode << QByteArray(logUnit(event.unit).name) + ' ' + event.name + ": " + event.keys;
    EXPECT_EQ(inReadme, inCode);
}

} // namespace
