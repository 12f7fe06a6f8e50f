#pragma once

// Files a test lays out for the code under test, and what that code leaves
// behind, read back.

#include <QByteArray>
#include <QString>

// The whole content of the file at `path`; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes `content` as the whole file at `path`, making its folder first;
// false when the file could not be written in full.
bool writeFile(const QString &path, const QByteArray &content);

// Sets the modification time of the file whose name in the file system is
// `nativePath` (its bytes, any encoding) to `secsSinceEpoch`, whole seconds;
// false when it could not be set.
bool setModified(const QByteArray &nativePath, qint64 secsSinceEpoch);
