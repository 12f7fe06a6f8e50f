#pragma once

// The files of one directory as a file list box shows them: regular files only
// (no subdirectories, no names starting with ".", no pipes, sockets or
// devices), sorted by name without regard to case in the user's locale.
//
// File names on Linux are bytes and need not be UTF-8. A name is held as text
// in which every byte that is not part of valid UTF-8 stands as the code unit
// U+DC80 + byte, so that it turns back into the same bytes: a file is always
// found by its real name.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// A file as listFiles takes it, with what its status says.
struct FileStatus
{
    QString name;             // as decodeFileName gives it
    qint64 size = 0;          // in bytes
    qint64 modifiedMSecs = 0; // last modification, milliseconds since the epoch (UTC)
};

// The files that listFiles lists, in the order the folder gives them, with
// their status. A file whose status cannot be read (removed meanwhile) is
// left out. Raises FileError as listFiles does.
std::vector<FileStatus> listFileStatus(const QString &directory);

// The names of the folders in `directory` (and of links to folders), except
// those starting with ".", in the order the folder gives them. Raises
// FileError as listFiles does.
QStringList listFolderNames(const QString &directory);

// The file names of `directory`, sorted. Raises FileError naming the
// directory and the reason when it does not exist or cannot be read.
QStringList listFiles(const QString &directory);

// A file name's or path's bytes as text, and back; lossless for any bytes.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// A name as a person reads it: bytes that are not UTF-8 and control
// characters (a line feed in a name) as \xNN.
QString readableFileName(const QString &name);

} // namespace platform
