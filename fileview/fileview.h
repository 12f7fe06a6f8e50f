#pragma once

// The server file browser without widgets: which of the server's folders can
// be viewed, where each one lies, reading a file as text and deleting a file.
// Paths are local file names; errors are platform::FileError with a text that
// names the path and the reason.
//
// The folders under a server's base directory:
//   "News.Out"          groups/news.out
//   "Mail.Out"          mails/mail.out
//   "Mail -> <name>"    mails/<name>, one per mailbox folder
//   "Logs"              logs
//   "Server -> <name>"  server/<name>, one per folder there
// The files of a folder are listed by platform::listFiles (filelist.h).

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fileview {

// The separator between an entry's label and its folder name.
inline constexpr char EntrySeparator[] = " -> ";

// The most of a file that is read for display.
inline constexpr qint64 MaxViewBytes = qint64(256) << 20;

// `relative` under `base`, joined with one "/" whether or not `base` ends
// with one. An empty base gives `relative` itself.
QString joinPath(const QString &base, const QString &relative);

// The entries of the server whose base directory is `serverPath`, in order:
// "News.Out", "Mail.Out", one "Mail -> <name>" per folder of mails/ except
// mail.out in any letter case, "Logs", one "Server -> <name>" per folder of
// server/. Folders whose names start with "." are left out; a missing or
// unreadable mails/ or server/ adds no entries.
QStringList serverEntries(const QString &serverPath);

// The folder an entry stands for. Labels and fixed names are matched without
// regard to case; the folder name of a "Mail" or "Server" entry is taken as
// stored on disk (the exact name when it exists, else the one folder that
// differs from it only in case). Raises FileError for text that names no
// entry, including names with "/" or a leading ".".
QString entryDirectory(const QString &serverPath, const QString &entryText);

struct ViewFileText
{
    QByteArray text;        // the file's bytes up to its first NUL
    qint64 fileSize = 0;    // the size of the whole file
    bool truncated = false; // only the first maxBytes were read
    // Another program held the file locked (a daemon writing its log): it
    // was read as it stood, perhaps in the middle of a write.
    bool beingWritten = false;
};

// Reads a regular file for display, up to its first NUL byte and at most
// `maxBytes`. The file is held with a shared lock while it is read; a writer
// holding an exclusive lock is neither waited for nor a reason to refuse (a
// lock does not stop reading on Linux): the file is read as it stands and
// `beingWritten` says so. Raises FileError when the file cannot be read or is
// not a regular file.
ViewFileText readViewFile(const QString &path, qint64 maxBytes = MaxViewBytes);

// Deletes `path` when it names a regular file or a symbolic link directly
// inside `directory`; a link is removed itself, never what it points to.
// Answers whether a file was deleted.
bool deleteViewFile(const QString &directory, const QString &path);

} // namespace fileview
