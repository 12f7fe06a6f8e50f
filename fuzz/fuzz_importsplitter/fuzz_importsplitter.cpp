// The import splitter on arbitrary input: news batches, mbox files and
// single articles, read from a file as an import job reads them.

#include "spoold/intake/importsplitter.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("import", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    std::atomic_bool stop{false};
    // A small limit, so that oversize articles and long lines are reached too.
    spoold::intake::ImportSplitter stream(fd, stop, 256);
    QByteArray article;
    for (int i = 0; i < 100000; ++i) {
        const auto status = stream.next(&article);
        if (status != spoold::intake::ImportSplitter::Status::Article &&
            status != spoold::intake::ImportSplitter::Status::Oversize)
            break;
        if (article.size() > 2 * 256 + 2)
            std::abort(); // an article over the limit was handed out
    }
    ::close(fd);
    return 0;
}
