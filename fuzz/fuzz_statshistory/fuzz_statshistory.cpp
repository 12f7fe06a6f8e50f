// The statistics history file, read back at every run, on arbitrary files:
// reading it, and keeping a run in it, which must then be the last run read
// back. A damaged file is set aside, so each input gets a folder of its own
// that is emptied afterwards.

#include "platform/textfile.h"
#include "stats/statshistory.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder =
        QDir::tempPath() + QStringLiteral("/fuzz_statshistory-%1").arg(::getpid());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QByteArray server = "/srv/corvane";
    const QString path = stats::historyFileFor(folder, server);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    try {
        stats::readHistory(path, server);
        stats::RunRecord run;
        run.time = 1766037600;
        run.detailed = size % 2 == 0;
        run.groups = {{QByteArray(reinterpret_cast<const char *>(data),
                                  qsizetype(std::min<size_t>(size, 40))),
                       3, 1, 3, run.detailed ? 1234 : -1},
                      {"alt.test", 0, 0, 0, run.detailed ? 0 : -1}};
        stats::appendRun(path, server, run, 4);
        const stats::HistoryRead back = stats::readHistory(path, server);
        if (back.runs.isEmpty() || !(back.runs.back() == run) || !back.setAside.isEmpty())
            std::abort(); // the run kept is not the run read back
    } catch (const platform::FileError &) {
        // a file that cannot be read or written here: told, never fatal
    }
    QDir(folder).removeRecursively();
    return 0;
}
