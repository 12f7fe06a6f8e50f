#pragma once

// Files a test lays out for the code under test, and what that code leaves
// behind, read back.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// The whole content of the file at `path`; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes `content` as the whole file at `path`, making its folder first;
// false when the file could not be written in full.
bool writeFile(const QString &path, const QByteArray &content);

// Sets the modification time of the file whose name in the file system is
// `nativePath` (its bytes, any encoding) to `secsSinceEpoch`, whole seconds;
// false when it could not be set.
bool setModified(const QByteArray &nativePath, qint64 secsSinceEpoch);

// A QTemporaryDir that is removed whole however its files are named:
// QTemporaryDir removes through QString paths and leaves behind the names
// that are not UTF-8 (the 8-bit mailbox and file names the tests lay out).
class TemporaryFolder : public QTemporaryDir
{
public:
    TemporaryFolder() = default;
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
};
