#pragma once

// The score test of one article as the Scores page and the command line show
// it.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace scores {

// The server's explanation line by line, an empty line and "Score: N".
QList<QByteArray> scoreTestLines(const QByteArray &explanation, int32_t score);

} // namespace scores
