/*
 * Turns the text of server logs into events that can be searched by unit, event and field.
 * serverLogEvents() reads the files in name order and hands each line to parseServerLogLine(),
 * which checks the four leading words and then alternates between a key and readValue() until the
 * line is used up. Parsing is strict: one malformed part rejects the whole line.
 */
#include "tests/support/serverlogevents.h"

#include "tests/support/testfiles.h"

#include <QDir>

#include <algorithm>

bool ServerLogEvent::has(const QByteArray &key) const
{
    return std::any_of(fields.begin(), fields.end(),
                       [&key](const auto &field) { return field.first == key; });
}

// With a repeated key the first value wins; has() tells an empty value from a missing field.
QByteArray ServerLogEvent::field(const QByteArray &key) const
{
    for (const auto &[name, value] : fields) {
        if (name == key)
            return value;
    }
    return {};
}

namespace {

bool isWord(const QByteArray &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Only digits and upper-case A to F count; -1 marks everything else, lower case included.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the value at `at` up to the blank after it (or the end of the
// line), undoing the log's quoting and escaping; false when it is not
// written as the log writes values.
bool readValue(const QByteArray &line, qsizetype &at, QByteArray *value)
{
    const bool quoted = at < line.size() && line.at(at) == '"';
    if (quoted)
        ++at;
    value->clear();
    while (at < line.size()) {
        const char c = line.at(at);
        if (quoted && c == '"') {
            ++at;
            // A closing quote must end the value: text directly after it makes the line malformed.
            return at == line.size() || line.at(at) == ' ';
        }
        if (!quoted && c == ' ')
            break;
        if (uchar(c) < 0x20 || c == 0x7F || (!quoted && (c == '"' || c == '=')))
            return false;
        if (c != '\\') {
            *value += c;
            ++at;
            continue;
        }
        // A backslash at the end of the line yields '\0' here, which matches no escape and so
        // fails below.
        const char next = at + 1 < line.size() ? line.at(at + 1) : '\0';
        if (next == '\\' || (quoted && next == '"')) {
            *value += next;
            at += 2;
            continue;
        }
        // For \x1F the digits 1 and 15 give 1 * 16 + 15 = 31, and four characters are consumed.
        // The bound on at + 3 keeps both digits inside the line.
        const int high = next == 'x' && at + 3 < line.size() ? hexDigit(line.at(at + 2)) : -1;
        const int low = high >= 0 ? hexDigit(line.at(at + 3)) : -1;
        if (low < 0)
            return false;
        *value += char(high * 16 + low);
        at += 4;
    }
    // An unquoted value is never empty; a quoted one ends with its quote.
    return !quoted && !value->isEmpty();
}

} // namespace

std::optional<ServerLogEvent> parseServerLogLine(const QByteArray &line)
{
    // Date and time, unit and event: the first four words.
    const QByteArrayList head = line.split(' ').mid(0, 4);
    if (head.size() < 4)
        return std::nullopt;
    ServerLogEvent parsed;
    parsed.line = line;
    parsed.when = QDateTime::fromString(QString::fromLatin1(head[0] + ' ' + head[1]),
                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.when.isValid() || !isWord(head[2]) || !isWord(head[3]))
        return std::nullopt;
    parsed.unit = head[2];
    parsed.event = head[3];
    // The 3 counts the blanks between the four words: lengths 10, 8, 4 and 5 give 30, the index of
    // the blank before the first field, or the line's end when there are no fields.
    qsizetype at = head[0].size() + head[1].size() + head[2].size() + head[3].size() + 3;
    while (at < line.size()) {
        if (line.at(at) != ' ')
            return std::nullopt;
        ++at;
        // A stray word before the next '=' becomes part of the key, and isWord() then rejects it
        // for its blank.
        const qsizetype equals = line.indexOf('=', at);
        if (equals < 0)
            return std::nullopt;
        const QByteArray key = line.mid(at, equals - at);
        at = equals + 1;
        QByteArray value;
        if (!isWord(key) || !readValue(line, at, &value))
            return std::nullopt;
        parsed.fields.append({key, value});
    }
    return parsed;
}

std::string linesOf(const QList<ServerLogEvent> &events)
{
    QByteArray lines;
    for (const ServerLogEvent &event : events)
        lines += event.line + '\n';
    return lines.toStdString();
}

QList<ServerLogEvent> serverLogEvents(const QString &base, const QByteArray &unit,
                                      const QByteArray &event)
{
    QList<ServerLogEvent> found;
    const QDir logs(base + QStringLiteral("/logs"));
    for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        for (const QByteArray &line : readFile(logs.filePath(name)).split('\n')) {
            if (line.isEmpty())
                continue;
            // A line that does not parse becomes an event with only its raw text, so any filter on
            // unit or event drops it.
            ServerLogEvent parsed = parseServerLogLine(line).value_or(ServerLogEvent{});
            parsed.line = line;
            if ((unit.isEmpty() || parsed.unit == unit) &&
                (event.isEmpty() || parsed.event == event))
                found << parsed;
        }
    }
    return found;
}
