#pragma once

// Small helpers shared by the spool tests: files in a temporary base directory.

#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace spooltest {

// The shared file helpers, under the name these tests use.
using ::readFile;
using ::writeFile;

// A base directory with the given groups (and nothing else).
inline void makeSpool(const QString &base, const QStringList &groups)
{
    for (const QString &group : groups)
        QDir().mkpath(base + QStringLiteral("/groups/") + group);
}

// Every byte value 1..255, a NUL, bare CR and LF among them, as an article body.
inline QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 1; i < 256; ++i)
        bytes += char(i);
    bytes += '\0';
    bytes += "\r\nlast line\r\n";
    return bytes;
}

// One record of a news batch.
inline QByteArray rnews(const QByteArray &article)
{
    return "#! rnews " + QByteArray::number(article.size()) + '\n' + article;
}

// A relative listing of every file and folder below `dir` with each file's content.
inline QByteArray snapshot(const QString &dir)
{
    QByteArray out;
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    for (const QString &entry : entries) {
        out += QDir(dir).relativeFilePath(entry).toUtf8() + '\n';
        if (QFileInfo(entry).isFile())
            out += readFile(entry) + '\n';
    }
    return out;
}

} // namespace spooltest
