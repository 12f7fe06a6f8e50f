#include "text/hugepages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace text {

void adviseHugePages(void *data, qsizetype bytes)
{
#ifdef MADV_HUGEPAGE
    // Smaller buffers gain little: a huge page is 2 MiB on most systems.
    constexpr qsizetype Worthwhile = qsizetype(4) << 20;
    if (bytes < Worthwhile)
        return;
    // The whole pages inside the buffer, advised through a pointer into it.
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto start = quintptr(data);
    const quintptr begin = (start + page - 1) & ~(page - 1);
    const quintptr end = (start + quintptr(bytes)) & ~(page - 1);
    if (end > begin)
        ::madvise(static_cast<char *>(data) + (begin - start), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace text
