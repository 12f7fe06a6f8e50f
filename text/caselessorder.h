#pragma once

// Sorting lines without regard to letter case as qstricmp compares them
// (each line up to its first zero byte), equal lines in their given order.
// Each line's sort key is made once, so that a comparison is a plain byte
// comparison instead of folding both lines again.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

namespace text {

// The bytes of `line` up to its first zero byte, each replaced by its rank in
// qstricmp's order: two keys compare as bytes exactly as qstricmp compares
// their lines.
QByteArray caselessSortKey(const QByteArray &line);

// The indexes of `lines` in the order of a stable sort by qstricmp.
std::vector<qsizetype> caselessOrder(const QList<QByteArray> &lines);

// Compares `a` and `b` as qstricmp compares them, without making keys: negative,
// 0 or positive. Neither may hold a zero byte (cut them at the first one).
// Bytes that are equal are passed over a word at a time; only where they
// differ are their ranks looked up.
int caselessCompare(QByteArrayView a, QByteArrayView b);
// The same for the texts `aHead` + `aTail` and `bHead` + `bTail`, without joining them.
int caselessCompare(QByteArrayView aHead, QByteArrayView aTail, QByteArrayView bHead,
                    QByteArrayView bTail);

} // namespace text
