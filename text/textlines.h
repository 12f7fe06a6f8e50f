#pragma once

// 8-bit text split into lines and turned into display text. No widgets: the
// list boxes and the units that count or sort lines share these.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace text {

// A tab advances to the next multiple of this many columns.
inline constexpr int TextTabColumns = 8;

// Splits a text into lines at CR LF, a lone CR or a lone LF. A zero byte ends
// the text; a line break at the very end adds no empty line after it.
QList<QByteArray> splitTextLines(const QByteArray &text);
// The same lines as views into the bytes of `text` (QByteArray::fromRawData):
// no line is copied. They are valid only while those bytes are: whoever keeps
// the views keeps `text` unchanged beside them.
QList<QByteArray> textLineViews(const QByteArray &text);
// Where those lines lie in the text: the first byte of each and the byte just
// behind it.
QList<std::pair<qsizetype, qsizetype>> textLineSpans(const QByteArray &text);

// The characters of 8-bit text: UTF-8 when the bytes are valid UTF-8, else one
// character per byte (Latin-1), so that no byte is lost.
QString decodeText(const QByteArray &text);

// The text shown for an 8-bit line: UTF-8 when the bytes are valid UTF-8, else
// one character per byte (Latin-1); tabs expanded to columns of eight.
QString displayTextOf(const QByteArray &line);

bool isAsciiText(const QByteArray &line);

} // namespace text
