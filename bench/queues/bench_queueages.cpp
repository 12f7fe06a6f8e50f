// Measuring a large queue: a News.Out of 100,000 files with spread-out
// modification times. The reference, measured in the same run, is what the
// View files page already did for the folder: platform::listFiles (read,
// stat and sort the names). Then the same folder listed with each file's
// status (listFileStatus), and measureQueues over the whole base, which the
// command and the page's queue line add. Interleaved rounds after a warm-up;
// each figure is the best of 3.
//   bench_queueages [FILES]

#include "bench/support/benchbus.h"
#include "platform/filelist.h"
#include "queues/queueages.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString base = dir.path();
    for (const char *folder : {"groups/news.out", "mails/mail.out", "mails/admin", "logs"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
    const QByteArray queue = QFile::encodeName(base) + "/groups/news.out/";
    const time_t now = ::time(nullptr);
    for (int i = 0; i < fileCount; ++i) {
        const QByteArray path = queue + QByteArray::number(i) + ".out";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, "x", 1) != 1 || ::close(fd) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.constData());
            return 1;
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {now - time_t(i) * 7, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, 0);
    }
    const QString folder = QFile::decodeName(queue);
    const QDateTime clock = QDateTime::currentDateTimeUtc();

    qsizetype listed = 0, withStatus = 0;
    qint64 measured = 0;
    const std::vector<std::function<void()>> works = {
        [&] { listed = platform::listFiles(folder).size(); },
        [&] { withStatus = qsizetype(platform::listFileStatus(folder).size()); },
        [&] { measured = queues::measureQueues(base, clock).front().files; },
    };
    std::vector<double> best(works.size(), 1e9);
    for (const auto &work : works) // warm-up: the folder in the cache
        work();
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < works.size(); ++i)
            best[i] = std::min(best[i], bench::secondsOf(works[i]));
    }
    if (listed != fileCount || withStatus != fileCount || measured != fileCount) {
        std::fprintf(stderr, "counted %lld, %lld and %lld of %d files\n", qlonglong(listed),
                     qlonglong(withStatus), qlonglong(measured), fileCount);
        return 1;
    }
    std::printf("%d files in News.Out, best of 3\n", fileCount);
    std::printf("listFiles (reference)   %8.1f ms\n", best[0] * 1000);
    std::printf("listFileStatus          %8.1f ms  %.2fx\n", best[1] * 1000, best[1] / best[0]);
    std::printf("MeasureQueues (base)    %8.1f ms  %.2fx\n", best[2] * 1000, best[2] / best[0]);
    return 0;
}
