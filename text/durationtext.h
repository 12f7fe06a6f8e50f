#pragma once

// Durations as a person reads and writes them: "3 h 12 min" on screen, "2h"
// on a command line.

#include <QString>

#include <optional>

namespace text {

// A duration in whole seconds, to two units: "45 s", "12 min", "3 h 12 min",
// "2 d 5 h".
QString readableDuration(qint64 seconds);

// A duration given as a number and a unit, "90s", "15m", "2h" or "1d", in
// seconds; nothing for any other text (no unit, a sign, a fraction, too large).
std::optional<qint64> parseDuration(const QString &text);

} // namespace text
