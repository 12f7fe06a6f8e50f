#pragma once

// Damage to an index file as a failing disk leaves it: the start of a
// table's first page overwritten, at the offset SQLite's own records give
// for it (the write-ahead log is first folded into the file).

#include <QByteArray>

void damageFirstPage(const QByteArray &path, const char *table);
