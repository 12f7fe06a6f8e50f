/*
 * Turns loosely written text into usable values without ever reporting an error.
 */
#include "app/storedvalues.h"

namespace app {

QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text of blanks alone stops at begin == end, giving an empty result.
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

int wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace app
