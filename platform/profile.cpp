/*
 * Keeps an INI file as a plain list of its lines and scans that list anew for each lookup, so
 * comments, blank lines and unknown text stay where they were. findSection() gives the range of
 * lines a section covers, findKey() searches inside that range, and the reading and writing
 * methods build on these two. Writes change only the lines in memory until save() puts them on
 * disk. load() discards the lines held so far, so it has to come before any writes that are to be
 * kept.
 */
#include "platform/profile.h"

#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isQuoted(QStringView value)
{
    // A lone quote character is both first and last, so without this check it would count as a
    // quoted value.
    if (value.size() < 2)
        return false;
    const QChar first = value.front();
    return (first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first;
}

// The section name of a "[name]" line, or a null view for any other line.
QStringView sectionName(const QString &line)
{
    const QStringView text = trimBlanks(line);
    if (!text.startsWith(QLatin1Char('[')))
        return {};
    // The name ends at the first "]" and what follows is ignored; without a "]" it runs to the end
    // of the line, so "[Main" still opens section Main.
    qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        close = text.size();
    // "[]" gives a view that is empty but not null, so findSection() still sees a header there.
    return trimBlanks(text.sliced(1, close - 1));
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits "key=value"; false for a line without an equals sign.
bool splitPair(const QString &line, QStringView &key, QStringView &value)
{
    // Only the first equals sign splits: "a=b=c" is key "a" with value "b=c".
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    // Both views point into `line`, which must outlive them unchanged.
    key = trimBlanks(QStringView(line).first(equals));
    value = trimBlanks(QStringView(line).sliced(equals + 1));
    return true;
}

} // namespace

IniProfile::IniProfile(const QString &path) : m_path(path) {}

bool IniProfile::load()
{
    m_lines.clear();
    m_error.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    m_lines = text.split(QLatin1Char('\n'));
    // Text ending in a line feed splits into one extra empty piece: "a=1\n" gives "a=1" and "".
    // Kept, it would add an empty line to the file at each save, since toText() ends every line
    // itself.
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
    for (QString &line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

// Of several sections with the same name, the first is found. The range runs from its header up to
// the next header of any name, or to the end of the file.
IniProfile::Position IniProfile::findSection(const QString &section) const
{
    Position where;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QStringView name = sectionName(m_lines[i]);
        if (name.isNull())
            continue;
        if (where.header >= 0) {
            where.end = i;
            return where;
        }
        if (sameName(name, section))
            where.header = i;
    }
    if (where.header >= 0)
        where.end = m_lines.size();
    return where;
}

qsizetype IniProfile::findKey(const Position &where, const QString &key) const
{
    // For an absent section both bounds are -1, so the loop does not run. A commented line such as
    // ";key=1" has the name ";key" and does not match "key".
    for (qsizetype i = where.header + 1; i < where.end; ++i) {
        QStringView name, value;
        if (splitPair(m_lines[i], name, value) && sameName(name, key))
            return i;
    }
    return -1;
}

bool IniProfile::hasKey(const QString &section, const QString &key) const
{
    const Position where = findSection(section);
    return where.header >= 0 && findKey(where, key) >= 0;
}

QString IniProfile::readString(const QString &section, const QString &key,
                               const QString &defaultValue) const
{
    const Position where = findSection(section);
    if (where.header < 0)
        return defaultValue;
    const qsizetype line = findKey(where, key);
    if (line < 0)
        return defaultValue;
    QStringView name, value;
    splitPair(m_lines[line], name, value);
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    // The limit applies after the quotes are off, so they do not count towards it.
    return value.first(std::min<qsizetype>(value.size(), MaxValueLength)).toString();
}

void IniProfile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A line break inside a value would end the line early and leave the rest
    // as a bogus line of the file.
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // readString() takes off one pair of quotes, so a value that has its own gets a second pair:
    // "a" in quotes is stored as ""a"" and comes back with its own pair intact.
    if (isQuoted(trimBlanks(text)))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    const QString line = key + QLatin1Char('=') + text;

    const Position where = findSection(section);
    if (where.header < 0) {
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << line;
        return;
    }
    if (const qsizetype existing = findKey(where, key); existing >= 0) {
        m_lines[existing] = line;
        return;
    }
    // Steps back over blank lines so that a new key joins the others and the gap before the next
    // section stays. With the header at 0, a key at 1, a blank at 2 and the next header at 3, the
    // new line goes in at 2.
    qsizetype insertAt = where.end;
    while (insertAt > where.header + 1 && trimBlanks(m_lines[insertAt - 1]).isEmpty())
        --insertAt;
    m_lines.insert(insertAt, line);
}

void IniProfile::writeInt(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniProfile::eraseSection(const QString &section)
{
    // The range also holds the comments and blank lines up to the next header, and they go with
    // the section.
    const Position where = findSection(section);
    if (where.header >= 0)
        m_lines.remove(where.header, where.end - where.header);
}

QByteArray IniProfile::toText() const
{
    QByteArray text;
    for (const QString &line : m_lines) {
        text += line.toUtf8();
        text += '\n';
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
