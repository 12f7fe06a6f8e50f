/*
 * Lays out rows in two passes, first measuring every column and then padding the cells, because a
 * later row can still widen a column.
 */
#include "text/texttable.h"

#include <algorithm>

namespace text {

QStringList alignedTable(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        // Rows of one cell are not measured, so a long heading does not widen the first column.
        if (row.size() <= 1)
            continue;
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        // A row of one cell (a heading, an empty line) is not padded.
        if (row.size() <= 1) {
            lines << row.value(0);
            continue;
        }
        // This row was measured above, so widths has an entry for each cell.
        QString line = row.first().leftJustified(widths.first());
        for (qsizetype column = 1; column < row.size(); ++column)
            line += QStringLiteral("  ") + row[column].rightJustified(widths[column]);
        lines << line;
    }
    return lines;
}

} // namespace text
