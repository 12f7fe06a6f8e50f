/*
 * Converts text between QString and the locale's encoding, falling back to UTF-8. The constructor
 * settles the encoding once, and the other methods follow that choice.
 */
#include "cli/terminaltext.h"

#include "text/textlines.h"

#include <langinfo.h>

namespace cli {

namespace {

bool namesUtf8OrAscii(const QByteArray &codeset)
{
    const QByteArray name = codeset.toUpper();
    return name.isEmpty() || name == "UTF-8" || name == "UTF8" || name == "ANSI_X3.4-1968" ||
           name == "ASCII" || name == "US-ASCII";
}

} // namespace

TerminalText::TerminalText(const QByteArray &codeset)
{
    if (namesUtf8OrAscii(codeset))
        return;
    // An encoding that Qt cannot provide leaves the encoder invalid, and m_utf8 stays true.
    m_encoder = QStringEncoder(codeset.constData(), QStringConverter::Flag::Stateless);
    m_utf8 = !m_encoder.isValid();
    if (!m_utf8)
        m_codeset = codeset;
}

QByteArray TerminalText::localeCodeset()
{
    // Reads the locale in force at the call, so QCoreApplication must have set it from the
    // environment before.
    return QByteArray(::nl_langinfo(CODESET));
}

QByteArray TerminalText::encode(const QString &text)
{
    return m_utf8 ? text.toUtf8() : QByteArray(m_encoder.encode(text));
}

QString TerminalText::decode(const QByteArray &bytes) const
{
    if (m_utf8)
        return QString::fromUtf8(bytes);
    // A new decoder for each call keeps this method const and carries nothing over between calls.
    QStringDecoder decoder(m_codeset.constData(), QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray TerminalText::line(const QByteArray &eightBit)
{
    // ASCII is the same in every encoding a terminal uses; most lines are.
    if (text::isAsciiText(eightBit))
        return eightBit;
    return encode(text::decodeText(eightBit));
}

} // namespace cli
