/*
 * Holds the settings as a list of sections with their raw lines, so that whatever is not rewritten
 * goes back out as the same bytes. load() cuts the text into sections and indexes their names;
 * reads and writes then go through findSection() and findKey(), which look up positions in two
 * indexes. Code that moves a section or a key's line must keep those positions right:
 * indexSections() rebuilds the first index, writeString() extends the second. Changes stay in
 * memory until save() hands toText() to saveFileAtomically().
 */
#include "platform/profile.h"

#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line as parsed: without the carriage return of a CR LF line.
QByteArrayView content(const QByteArray &line)
{
    const QByteArrayView text(line);
    return text.endsWith('\r') ? text.chopped(1) : text;
}

// The result is a view into the same bytes and is valid only while they live. Text made only of
// blanks gives an empty view, since the first loop stops at `end`.
QByteArrayView trimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isBlankLine(const QByteArray &line)
{
    return trimBlanks(content(line)).isEmpty();
}

bool isQuoted(QStringView value)
{
    // A lone quote character must not count as both ends, or readString() would take two
    // characters off a value of one.
    if (value.size() < 2)
        return false;
    const QChar first = value.front();
    return (first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first;
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [&](qsizetype i) {
        return text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t');
    };
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    return text.sliced(begin, end - begin);
}

// The folded form under which a name is found.
QString nameKey(QByteArrayView name)
{
    return QString::fromUtf8(name).toCaseFolded();
}

// Whether `line` is a "[name]" line; `name` then gets its name.
bool isSectionLine(const QByteArray &line, QByteArrayView &name)
{
    const QByteArrayView text = trimBlanks(content(line));
    if (!text.startsWith('['))
        return false;
    // Text after the bracket is ignored and a missing bracket is tolerated: "[ Main ] x" has its
    // bracket at 7, so the six characters from 1 are trimmed to "Main"; "[Main" gives the same
    // name.
    qsizetype close = text.indexOf(']');
    if (close < 0)
        close = text.size();
    name = trimBlanks(text.sliced(1, close - 1));
    return true;
}

// Splits "key=value"; false for a line without an equals sign.
bool splitPair(const QByteArray &line, QByteArrayView &key, QByteArrayView &value)
{
    const QByteArrayView text = content(line);
    // The first equals sign splits the line, so "a = b=c" has the key "a" and the value "b=c".
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return false;
    key = trimBlanks(text.first(equals));
    value = trimBlanks(text.sliced(equals + 1));
    return true;
}

} // namespace

IniProfile::IniProfile(const QString &path) : m_path(path) {}

bool IniProfile::load()
{
    m_sections.clear();
    m_sectionIndex.clear();
    m_error.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    // A final line feed leaves an empty last piece: "a\nb\n" splits into "a", "b" and "". Kept, it
    // would become an extra blank line, as toText() ends every line with a line feed.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    // The first section takes the lines before any header. Its header stays null, which is how
    // toText() knows not to write a line for it.
    m_sections.append(Section());
    for (QByteArray &line : lines) {
        QByteArrayView name;
        if (isSectionLine(line, name))
            m_sections.append(Section{std::move(line), {}, {}, false});
        else
            m_sections.back().lines.append(std::move(line));
    }
    indexSections();
    return true;
}

void IniProfile::indexSections()
{
    m_sectionIndex.clear();
    // Going backwards lets the first of several equal names win, because insert() replaces: with
    // the same name at 1 and 4, the index ends up holding 1.
    for (qsizetype i = m_sections.size() - 1; i >= 0; --i) {
        QByteArrayView name;
        if (isSectionLine(m_sections[i].header, name))
            m_sectionIndex.insert(nameKey(name), i);
    }
}

const IniProfile::Section *IniProfile::findSection(const QString &section) const
{
    // The pointer returned leads into m_sections, so it must not be used after a section is
    // appended or removed.
    const auto it = m_sectionIndex.constFind(section.toCaseFolded());
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[it.value()];
}

IniProfile::Section *IniProfile::findSection(const QString &section)
{
    const auto it = m_sectionIndex.constFind(section.toCaseFolded());
    return it == m_sectionIndex.constEnd() ? nullptr : &m_sections[it.value()];
}

qsizetype IniProfile::findKey(const Section &section, const QString &key)
{
    // The key index is built at the first lookup, even from const callers, and backwards so that
    // the first line of a repeated key wins. Lines without an equals sign get no entry.
    if (!section.indexed) {
        section.keys.clear();
        for (qsizetype i = section.lines.size() - 1; i >= 0; --i) {
            QByteArrayView name, value;
            if (splitPair(section.lines[i], name, value))
                section.keys.insert(nameKey(name), i);
        }
        section.indexed = true;
    }
    return section.keys.value(key.toCaseFolded(), -1);
}

bool IniProfile::hasKey(const QString &section, const QString &key) const
{
    const Section *where = findSection(section);
    return where && findKey(*where, key) >= 0;
}

QString IniProfile::readString(const QString &section, const QString &key,
                               const QString &defaultValue) const
{
    const Section *where = findSection(section);
    const qsizetype line = where ? findKey(*where, key) : -1;
    if (line < 0)
        return defaultValue;
    QByteArrayView name, bytes;
    splitPair(where->lines[line], name, bytes);
    const QString text = QString::fromUtf8(bytes);
    QStringView value = text;
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    // The limit applies after the quotes are off, so they do not count towards MaxValueLength.
    return value.first(std::min<qsizetype>(value.size(), MaxValueLength)).toString();
}

void IniProfile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A line break inside a value would end the line early and leave the rest
    // as a bogus line of the file.
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // readString() takes off one pair of quotes, so a value that has its own needs a second: 'x'
    // is stored as "'x'" and read back as 'x'. The blanks are trimmed for the test only; those
    // around a quoted value end up inside the new pair and survive.
    if (isQuoted(trimBlanks(text)))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    const QByteArray line = (key + QLatin1Char('=') + text).toUtf8();

    Section *where = findSection(section);
    if (!where) {
        // After loading a missing file the list is empty; this keeps the section without a header
        // in front, as load() does.
        if (m_sections.isEmpty())
            m_sections.append(Section());
        m_sections.append(
            Section{(QLatin1Char('[') + section + QLatin1Char(']')).toUtf8(), {line}, {}, false});
        // Appending moves no other section, so one new entry is enough and the index need not be
        // rebuilt.
        m_sectionIndex.insert(section.toCaseFolded(), m_sections.size() - 1);
        return;
    }
    // Replacing a line leaves its position, and so the index, unchanged. The call also makes sure
    // the section is indexed before a key is added below.
    if (const qsizetype existing = findKey(*where, key); existing >= 0) {
        where->lines[existing] = line;
        return;
    }
    // Before the blank lines that end the section; they hold no key, so the
    // index of the keys stays as it is.
    qsizetype insertAt = where->lines.size();
    while (insertAt > 0 && isBlankLine(where->lines[insertAt - 1]))
        --insertAt;
    where->lines.insert(insertAt, line);
    where->keys.insert(key.toCaseFolded(), insertAt);
}

void IniProfile::writeInt(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniProfile::eraseSection(const QString &section)
{
    const auto it = m_sectionIndex.constFind(section.toCaseFolded());
    if (it == m_sectionIndex.constEnd())
        return;
    // The sections behind the removed one move down by one, so their indexed positions must be
    // made anew. A later section of the same name is then the one found.
    m_sections.remove(it.value());
    indexSections();
}

QByteArray IniProfile::toText() const
{
    qsizetype size = 0;
    for (const Section &section : m_sections) {
        size += section.header.isNull() ? 0 : section.header.size() + 1;
        for (const QByteArray &line : section.lines)
            size += line.size() + 1;
    }
    QByteArray text;
    text.reserve(size);
    for (const Section &section : m_sections) {
        // The test is for null, not for empty: null marks the lines before the first header.
        if (!section.header.isNull())
            text.append(section.header).append('\n');
        for (const QByteArray &line : section.lines)
            text.append(line).append('\n');
    }
    return text;
}

bool IniProfile::save()
{
    m_error.clear();
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    // The same checked save as every other file: the old settings stay when
    // the new ones cannot be written whole.
    try {
        saveFileAtomically(m_path, toText());
    } catch (const FileError &error) {
        m_error = QString::fromStdString(error.what());
        return false;
    }
    return true;
}

} // namespace platform
