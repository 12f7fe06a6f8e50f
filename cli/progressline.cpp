#include "cli/progressline.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr qint64 RepaintEveryMs = 100;

int terminalColumns(std::FILE *terminal)
{
    winsize size{};
    if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Cuts at a character boundary so that a UTF-8 sequence is never split.
QByteArray fitted(const QByteArray &text, int columns)
{
    QByteArray line = text;
    line.replace('\r', ' ').replace('\n', ' ');
    qsizetype end = 0;
    int shown = 0;
    while (end < line.size() && shown < columns) {
        ++end;
        while (end < line.size() && (uchar(line[end]) & 0xC0) == 0x80)
            ++end;
        ++shown;
    }
    return line.left(end);
}

} // namespace

ProgressLine::ProgressLine(std::FILE *terminal, bool enabled, qint64 delayMs)
    : m_terminal(terminal), m_enabled(enabled), m_delayMs(delayMs)
{
    m_clock.start();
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
    // Carriage return, the text, then "erase to the end of the line".
    const QByteArray line = '\r' + fitted(text, terminalColumns(m_terminal) - 1) + "\x1b[K";
    std::fwrite(line.constData(), 1, size_t(line.size()), m_terminal);
    std::fflush(m_terminal);
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    std::fputs("\r\x1b[K", m_terminal);
    std::fflush(m_terminal);
    m_shown = false;
}

void ProgressLine::showCount(int64_t current, int64_t total, const QByteArray &text)
{
    if (m_enabled)
        show(QByteArray::number(current) + '/' + QByteArray::number(total) + ' ' + text);
}

} // namespace cli
