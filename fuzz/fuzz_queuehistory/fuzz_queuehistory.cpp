// The queue history file, read back by every `zedora-cli history --queues`,
// the Trends view and the report page, on arbitrary files: reading it, and
// keeping a snapshot in it, which must then be the last snapshot read back. A
// damaged file is set aside, so each input gets a folder of its own that is
// emptied afterwards.

#include "platform/textfile.h"
#include "queues/queuehistory.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder =
        QDir::tempPath() + QStringLiteral("/fuzz_queuehistory-%1").arg(::getpid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray server = "/srv/corvane";
    const QString path = queues::queueHistoryFileFor(folder, server);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        queues::readQueueHistory(path, server);
        queues::QueueSnapshot snapshot;
        snapshot.time = 1766037600;
        snapshot.queues = {{QString::fromUtf8(reinterpret_cast<const char *>(data),
                                              qsizetype(std::min<size_t>(size, 40))),
                            qint64(size), qint64(size) * 512, 90},
                           {QStringLiteral("News.Out"), 0, 0, 0}};
        queues::appendSnapshot(path, server, snapshot, 4);
        const queues::QueueHistoryRead back = queues::readQueueHistory(path, server);
        if (back.snapshots.isEmpty() || !(back.snapshots.back() == snapshot) ||
            !back.setAside.isEmpty())
            std::abort(); // the snapshot kept is not the snapshot read back
    } catch (const platform::FileError &) {
        // a file that cannot be read or written here: told, never fatal
    }
    QDir(folder).removeRecursively();
    return 0;
}
