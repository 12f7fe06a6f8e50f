#pragma once

// Saving files so that a failure never destroys what was there: the text goes
// to a temporary file in the target's folder, which replaces the target only
// after everything was written (QSaveFile).

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace platform {

// A file that could not be read or written; the text names the file and the
// reason.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes `data` to `path`, replacing the file only when all of it was
// written. Raises FileError; the old file then stays as it was.
void saveFileAtomically(const QString &path, const QByteArray &data);

// Every line followed by CR LF, the form of a saved list of lines.
QByteArray joinTextLines(const QList<QByteArray> &lines);

// Writes every line followed by CR LF, as saveFileAtomically does.
void saveTextLines(const QString &path, const QList<QByteArray> &lines);

} // namespace platform
