#include "cli/helpwrap.h"

#include <QRegularExpression>
#include <QStringList>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace cli {

namespace {

constexpr int DefaultColumns = 80;
constexpr qsizetype NarrowestText = 20;

// The words of `text` in lines of at most `width` characters.
QStringList wrapWords(const QString &text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        if (!line.isEmpty())
            line += QLatin1Char(' ');
        line += word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Appends `text` wrapped into the column `indent`, the first line after
// `lead` (as wide as the indent).
void appendWrapped(QString &out, const QString &lead, qsizetype indent, const QString &text,
                   int columns)
{
    const QStringList lines = wrapWords(text, std::max(columns - indent, NarrowestText));
    if (lines.isEmpty()) {
        out += QLatin1Char('\n');
        return;
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += (i == 0 ? lead : QString(indent, QLatin1Char(' '))) + lines[i] + QLatin1Char('\n');
}

} // namespace

std::optional<int> terminalColumns(std::FILE *stream)
{
    winsize size{};
    if (::isatty(::fileno(stream)) == 1 && ::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    return std::nullopt;
}

int helpColumns(std::FILE *stream)
{
    if (const std::optional<int> columns = terminalColumns(stream))
        return *columns;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : DefaultColumns;
}

QString wrapHelp(const QString &help, int columns)
{
    // An entry's names (single spaces inside), then two spaces or more.
    static const QRegularExpression Entry(QStringLiteral("^  \\S+(?: \\S+)* {2,}(?=\\S)"));
    QStringList lines = help.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QRegularExpressionMatch entry = Entry.match(line);
        if (entry.hasMatch()) {
            // The entry's text goes on in the lines indented to its column.
            const qsizetype indent = entry.capturedLength();
            QString text = line.mid(indent);
            const QString continued(indent, QLatin1Char(' '));
            while (i + 1 < lines.size() && lines[i + 1].startsWith(continued) &&
                   lines[i + 1].size() > indent)
                text += QLatin1Char(' ') + lines[++i].mid(indent);
            appendWrapped(out, line.left(indent), indent, text, columns);
            continue;
        }
        // Prose: each line on its own, its continuations indented as it is.
        const qsizetype lead =
            std::find_if(line.begin(), line.end(), [](QChar c) { return c != QLatin1Char(' '); }) -
            line.begin();
        appendWrapped(out, line.left(lead), lead, line.mid(lead), columns);
    }
    return out;
}

} // namespace cli
