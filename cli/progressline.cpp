#include "cli/progressline.h"

#include "cli/helpwrap.h"

#include <algorithm>

namespace cli {

namespace {

constexpr qint64 RepaintEveryMs = 100;

// Cuts at a character boundary so that a UTF-8 sequence is never split;
// `shown` gets the characters kept.
QByteArray fitted(const QByteArray &text, int columns, int &shown)
{
    QByteArray line = text;
    line.replace('\r', ' ').replace('\n', ' ');
    qsizetype end = 0;
    shown = 0;
    while (end < line.size() && shown < columns) {
        ++end;
        while (end < line.size() && (uchar(line[end]) & 0xC0) == 0x80)
            ++end;
        ++shown;
    }
    return line.left(end);
}

} // namespace

ProgressLine::ProgressLine(std::FILE *terminal, bool enabled, qint64 delayMs, bool plain)
    : m_terminal(terminal), m_enabled(enabled), m_delayMs(delayMs), m_plain(plain)
{
    m_clock.start();
}

bool ProgressLine::plainTerminal()
{
    const QByteArray term = qgetenv("TERM");
    return term.isEmpty() || term == "dumb" || !qgetenv("NO_COLOR").isEmpty();
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::show(const QByteArray &text)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    if (now < m_delayMs || (m_lastShownMs >= 0 && now - m_lastShownMs < RepaintEveryMs))
        return;
    m_lastShownMs = now;
    // Carriage return, the text, then "erase to the end of the line" or, on
    // a plain terminal, blanks over what is left of the line before.
    int width = 0;
    QByteArray line = '\r' + fitted(text, terminalColumns(m_terminal).value_or(80) - 1, width);
    if (m_plain)
        line += QByteArray(std::max(0, m_shownWidth - width), ' ');
    else
        line += "\x1b[K";
    std::fwrite(line.constData(), 1, size_t(line.size()), m_terminal);
    std::fflush(m_terminal);
    m_shown = true;
    m_shownWidth = width;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    const QByteArray erase =
        m_plain ? '\r' + QByteArray(m_shownWidth, ' ') + '\r' : QByteArray("\r\x1b[K");
    std::fwrite(erase.constData(), 1, size_t(erase.size()), m_terminal);
    std::fflush(m_terminal);
    m_shown = false;
    m_shownWidth = 0;
}

void ProgressLine::showCount(int64_t current, int64_t total, const QByteArray &text)
{
    if (m_enabled)
        show(QByteArray::number(current) + '/' + QByteArray::number(total) + ' ' + text);
}

} // namespace cli
