/*
 * Turns one score test's result into display lines, the score last.
 */
#include "scores/scoretest.h"

#include "text/textlines.h"

namespace scores {

QList<QByteArray> scoreTestLines(const QByteArray &explanation, int32_t score)
{
    QList<QByteArray> lines = text::splitTextLines(explanation);
    // A score of -5 appends two elements: an empty one, then "Score: -5".
    lines << QByteArray() << "Score: " + QByteArray::number(score);
    return lines;
}

} // namespace scores
