#pragma once

// Text for the terminal: 8-bit lines from the server decoded as the window
// shows them (text::decodeText) and written in the encoding of the user's
// locale, so that "J\xFCrgen" stored in Latin-1 reaches a UTF-8 terminal as
// "Jürgen".

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace cli {

class TerminalText
{
public:
    // The encoding named by `codeset` (nl_langinfo's name). UTF-8 when it is
    // empty, unknown or plain ASCII: the C locale names no encoding that a
    // terminal really has, and UTF-8 keeps every character.
    explicit TerminalText(const QByteArray &codeset = localeCodeset());

    // The encoding of LC_CTYPE, as set from the environment at start-up.
    static QByteArray localeCodeset();

    QByteArray encode(const QString &text);
    // Bytes in the locale's encoding, such as a command-line argument: Qt
    // reads those as UTF-8 under any locale, so that a Latin-1 terminal's
    // "caf\xE9" would arrive as "caf\uFFFD".
    QString decode(const QByteArray &bytes) const;
    // An 8-bit line: its characters as the window shows them, encoded.
    QByteArray line(const QByteArray &eightBit);

    bool isUtf8() const { return m_utf8; }

private:
    bool m_utf8 = true;
    QStringEncoder m_encoder;
    QByteArray m_codeset; // empty for UTF-8
};

} // namespace cli
