#pragma once

// Progress of long work on a terminal: one line on standard error that is
// rewritten in place. It appears only once the work has taken longer than a
// second, so quick commands print nothing, and it is wiped before anything
// else is written there.

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdint>
#include <cstdio>

namespace cli {

class ProgressLine
{
public:
    // `enabled` false makes every call a no-op (not a terminal, --quiet).
    // `plain`: no escape sequences; a shorter line is padded with blanks.
    ProgressLine(std::FILE *terminal, bool enabled, qint64 delayMs = 1000, bool plain = false);

    // True when the terminal that the environment names takes no escape
    // sequences (TERM unset or "dumb") or the user asked for none (NO_COLOR).
    static bool plainTerminal();
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // Shows `text`, cut to the terminal's width; at most ten times a second.
    void show(const QByteArray &text);
    // "current/total text": a count of parts done before what is being done.
    void showCount(int64_t current, int64_t total, const QByteArray &text);
    // Removes the line, if one is shown.
    void clear();

private:
    std::FILE *m_terminal;
    bool m_enabled;
    qint64 m_delayMs;
    qint64 m_lastShownMs = -1;
    bool m_plain;
    bool m_shown = false;
    int m_shownWidth = 0; // characters on the line
    QElapsedTimer m_clock;
};

} // namespace cli
