#pragma once

// Newsgroup names are bytes, in no particular encoding. Every output names a
// group in one lossless text form: the characters of valid UTF-8 as they
// are, and each byte that is not part of one, each control character and
// the backslash as \xNN (two lower-case hex digits). Two groups never share
// a form, and the form is read back to the name's bytes, so that what an
// output shows can be given back (zedora-cli -g).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace text {

QString groupNameText(const QByteArray &name);
// The same form as UTF-8, for the outputs made of bytes. A name that needs
// no escape (printable ASCII without a backslash, as most are) comes back
// as its own bytes, without a copy: valid while those bytes are.
QByteArray groupNameUtf8(QByteArrayView name);

// The bytes of a name in that form: each \xNN as its byte, every other
// character as UTF-8. Text typed by hand reads as itself (a backslash not
// followed by xNN stays one).
QByteArray groupNameBytes(const QString &text);

} // namespace text
