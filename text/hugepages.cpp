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
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes)) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace text
