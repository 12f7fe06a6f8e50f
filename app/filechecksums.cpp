#include "app/filechecksums.h"

#include <QFile>

#include <zlib.h>

namespace app {

std::optional<FileChecksums> computeFileChecksums(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    uLong crc = crc32(0, nullptr, 0);
    uLong adler = adler32(0, nullptr, 0);
    char block[2048];
    for (;;) {
        const qint64 got = file.read(block, sizeof block);
        if (got < 0)
            return std::nullopt;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block), uInt(got));
        adler = adler32(adler, reinterpret_cast<const Bytef *>(block), uInt(got));
        if (got < qint64(sizeof block))
            break;
    }
    // The table-driven CRC without its final inversion is the complement of
    // the standard one.
    return FileChecksums{uint32_t(~crc), uint32_t(adler)};
}

} // namespace app
