#pragma once

// Help texts fitted to the terminal: QCommandLineParser leaves a command's
// description on one line and wraps the options' texts at 79 columns,
// whatever the terminal's width.

#include <QString>

#include <cstdio>
#include <optional>

namespace cli {

// The width of the terminal that `stream` writes to; none when it is not one.
std::optional<int> terminalColumns(std::FILE *stream);

// The width to fit help to: the terminal's, else $COLUMNS, else 80.
int helpColumns(std::FILE *stream);

// `help` (QCommandLineParser's layout) in lines of at most `columns`
// characters, broken between words only: a word longer than the room has a
// line of its own. An entry ("  -f, --format <FORMAT>  Output format...")
// keeps its text in the column where it starts, at least 20 characters wide.
QString wrapHelp(const QString &help, int columns);

} // namespace cli
