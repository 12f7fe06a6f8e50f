#pragma once

// Rows of cells as lines of a plain-text table for a terminal: the first
// column left-aligned, the others right-aligned (figures), each column as wide
// as its widest cell, columns two blanks apart.

#include <QList>
#include <QStringList>

namespace text {

QStringList alignedTable(const QList<QStringList> &rows);

} // namespace text
