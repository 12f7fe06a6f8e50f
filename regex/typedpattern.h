#pragma once

// A pattern typed as Unicode text (the Search page's field, a command-line
// argument) made into the 8-bit pattern that the matchers compile. Articles
// are bytes, shown decoded: a line that is valid UTF-8 as UTF-8, any other as
// Latin-1. So that a typed character finds what the window shows, each
// character beyond ASCII becomes an alternation of the byte sequences that
// show as it: its Latin-1 byte (where it has one) and its UTF-8 bytes, for
// the character and its case partners (the matcher folds ASCII letters only):
//
//     müller  ->  m(?:\xfc|\xdc|\xc3\xbc|\xc3\x9c)ller
//
// Everything written in ASCII keeps its meaning: an escape such as \xfc is
// still the one byte, and a pattern of ASCII only comes out as it went in.
// A class with such characters becomes a class of its single bytes beside an
// alternation of its UTF-8 sequences; inside \Q...\E the quote is closed
// around the alternation; a comment (?#...) keeps its text as UTF-8.
//
// The result is ordinary PCRE syntax: the server's index filter reads it
// like any other alternation.

#include <QByteArray>
#include <QStringView>

namespace regex {

QByteArray typedPattern(QStringView typed);

} // namespace regex
