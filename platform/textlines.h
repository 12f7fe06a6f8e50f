#pragma once

// 8-bit text as the server hands it out: splitting it into lines and turning a
// line into characters. No widgets: the window's lists and the command line
// share these.

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform {

// Splits a text into lines at CR LF, a lone CR or a lone LF. A zero byte ends
// the text; a line break at the very end adds no empty line after it.
QList<QByteArray> splitTextLines(const QByteArray &text);

// The characters of 8-bit text: UTF-8 when the bytes are valid UTF-8, else one
// character per byte (Latin-1), so no byte is ever lost.
QString decodeText(const QByteArray &text);

} // namespace platform
