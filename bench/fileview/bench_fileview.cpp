// Opening a large log on the View files page: a generated log of 1,000,000
// lines and about 100 MB is read for display (readViewFile), split into lines
// and handed to a text list box, which is then drawn once; next to it, as the
// reference measured in the same run, a plain read of the same file. Also:
// drawing after a jump to a line (scrolling) and finding a word in all lines.
// Each figure is the best of a few rounds. Run offscreen:
//   QT_QPA_PLATFORM=offscreen bench_fileview

#include "fileview/fileview.h"
#include "widgets/findbar.h"
#include "widgets/textlistbox.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int LineCount = 1000000;
constexpr int Rounds = 3;

double secondsOf(const std::function<void()> &work)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Log lines of varied length around 100 bytes, CR LF ended.
QByteArray generateLog()
{
    static const char *const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char *const words[] = {"connection", "article", "group", "spool",   "accepted",
                                        "client",     "timeout", "queue", "mailbox", "delivered"};
    QRandomGenerator random(42);
    QByteArray log;
    log.reserve(qsizetype(LineCount) * 104);
    for (int i = 0; i < LineCount; ++i) {
        char head[64];
        const int n = std::snprintf(head, sizeof head, "2026-12-16 %02d:%02d:%02d.%03d [%s] ",
                                    (i / 3600000) % 24, (i / 60000) % 60, (i / 1000) % 60, i % 1000,
                                    levels[random.bounded(4)]);
        log.append(head, n);
        const int count = 5 + int(random.bounded(7));
        for (int w = 0; w < count; ++w) {
            log += words[random.bounded(10)];
            log += ' ';
        }
        log += "id=";
        log += QByteArray::number(i);
        log += "\r\n";
    }
    return log;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generateLog()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    std::printf("log: %d lines, %.1f MB\n", LineCount, megabytes);

    // Reference: the file read whole, nothing else.
    const double plain = secondsOf([&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            (void)file.readAll();
    });

    // The read for display alone (shared lock, NUL search, size cap).
    const double viewRead = secondsOf([&] { (void)fileview::readViewFile(path); });

    widgets::TextListBox box;
    // The file view shows files in the system's fixed-pitch font.
    box.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box.resize(800, 600);
    box.show();
    QCoreApplication::processEvents();
    double read = 0;
    double split = 0;
    double widest = 0;
    const double open = secondsOf([&] {
        box.clear();
        const auto t0 = std::chrono::steady_clock::now();
        fileview::ViewFileText file = fileview::readViewFile(path);
        const auto t1 = std::chrono::steady_clock::now();
        // As the View files page does: the list keeps the text and splits it.
        box.setText(std::exchange(file.text, {}));
        const auto t2 = std::chrono::steady_clock::now();
        read = std::chrono::duration<double>(t1 - t0).count();
        split = std::chrono::duration<double>(t2 - t1).count();
        const auto t3 = std::chrono::steady_clock::now();
        (void)box.widestLineWidth(); // the horizontal scroll range
        widest = std::chrono::duration<double>(std::chrono::steady_clock::now() - t3).count();
        box.repaint(); // the first screen
    });
    if (box.count() != LineCount) {
        std::fprintf(stderr, "expected %d lines, got %d\n", LineCount, box.count());
        return 1;
    }

    // Scrolling: jumps through the whole list, each drawn at once.
    constexpr int Jumps = 200;
    const double scroll = secondsOf([&] {
        for (int j = 0; j < Jumps; ++j) {
            box.verticalScrollBar()->setValue(int(qint64(j) * (LineCount - 1) / (Jumps - 1)));
            box.viewport()->repaint();
        }
    });

    int hits = 0;
    const double find = secondsOf(
        [&] { hits = int(widgets::findLines(box.lines(), QStringLiteral("error")).size()); });

    std::printf("plain read (reference) %8.3f s  %7.0f MB/s\n", plain, megabytes / plain);
    std::printf("read for display       %8.3f s  %7.0f MB/s  ratio %.1f x plain read\n", viewRead,
                megabytes / viewRead, viewRead / plain);
    std::printf("open into the list box %8.3f s  %7.0f MB/s  ratio %.1f x plain read\n", open,
                megabytes / open, open / plain);
    std::printf("  of which read %.3f s, split into the list %.3f s, widest line %.3f s, first "
                "draw %.3f s (last round)\n",
                read, split, widest, open - read - split - widest);
    std::printf("scroll: %d jumps drawn  %8.3f s  %.2f ms per screen\n", Jumps, scroll,
                scroll * 1000 / Jumps);
    std::printf("find \"error\" in all lines %6.3f s  %d hits  ratio %.1f x plain read\n", find,
                hits, find / plain);
    return 0;
}
