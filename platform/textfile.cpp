#include "platform/textfile.h"

#include <QDir>
#include <QSaveFile>

namespace platform {

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw FileError(QStringLiteral("Cannot write \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path), reason)
                        .toStdString());
}

} // namespace

void saveFileAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(path, file.errorString());
    // The write and the flush are checked before the commit: a commit after a
    // failed flush (a full disk) can report success and leave an empty file
    // in place of the old one. Cancelled, QSaveFile drops its temporary file.
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(path, reason);
    }
    if (!file.commit())
        fail(path, file.errorString());
}

QByteArray joinTextLines(const QList<QByteArray> &lines)
{
    qsizetype size = 0;
    for (const QByteArray &line : lines)
        size += line.size() + 2;
    QByteArray data;
    data.reserve(size);
    for (const QByteArray &line : lines) {
        data += line;
        data += "\r\n";
    }
    return data;
}

void saveTextLines(const QString &path, const QList<QByteArray> &lines)
{
    saveFileAtomically(path, joinTextLines(lines));
}

} // namespace platform
