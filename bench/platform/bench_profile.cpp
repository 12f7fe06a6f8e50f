// A large settings file: 100 MB of lines of other programs around the
// window's section and a search history of 1,000 entries. The reference,
// measured in the same run, is copying the file (read whole, written whole);
// then what the window does with it: load, read the history, and on closing
// erase it, write it anew and save. Interleaved rounds after a warm-up; each
// figure is the best of 3.
//   bench_profile [MEGABYTES] [ENTRIES]

#include "bench/support/benchbus.h"
#include "platform/profile.h"
#include "platform/textfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zedora.ini"));
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    const QString history = QStringLiteral("MainForm.History");
    {
        QByteArray text = "[Other]\n";
        text.reserve(megabytes * 1024 * 1024 + entries * 32);
        for (int i = 0; text.size() < megabytes * 1024 * 1024; ++i)
            text += "key" + QByteArray::number(i) + "=a value of another program, caf\xe9\n";
        text += "[" + history.toUtf8() + "]\nCount=" + QByteArray::number(entries) + '\n';
        for (int i = 0; i < entries; ++i)
            text += "Item" + QByteArray::number(i) + "=pattern " + QByteArray::number(i) + '\n';
        platform::saveFileAtomically(path, text);
    }

    qsizetype read = 0;
    const std::vector<std::function<void()>> works = {
        [&] {
            QFile in(path);
            in.open(QIODevice::ReadOnly);
            platform::saveFileAtomically(copy, in.readAll());
        },
        [&] {
            platform::IniProfile profile(path);
            profile.load();
            const int count = profile.readString(history, QStringLiteral("Count")).toInt();
            read = 0;
            for (int i = 0; i < count; ++i)
                read += profile.readString(history, QStringLiteral("Item%1").arg(i)).size();
            profile.eraseSection(history);
            profile.writeInt(history, QStringLiteral("Count"), count);
            for (int i = 0; i < count; ++i)
                profile.writeString(history, QStringLiteral("Item%1").arg(i),
                                    QStringLiteral("pattern %1").arg(i));
            profile.save();
        },
    };
    std::vector<double> best(works.size(), 1e9);
    for (const auto &work : works)
        work();
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < works.size(); ++i)
            best[i] = std::min(best[i], bench::secondsOf(works[i]));
    }
    if (read == 0) {
        std::fprintf(stderr, "the history was not read\n");
        return 1;
    }
    std::printf("settings file of %lld MB with %d history entries, best of 3, load %s, %u cores\n",
                qlonglong(megabytes), entries, bench::loadAverage().constData(),
                std::thread::hardware_concurrency());
    std::printf("copy (reference)              %8.1f ms\n", best[0] * 1000);
    std::printf("load, read, rewrite, save     %8.1f ms  %.2fx\n", best[1] * 1000,
                best[1] / best[0]);
    return 0;
}
