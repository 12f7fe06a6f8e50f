#pragma once

// Two checksums of a file, as a support request quotes them: CheckSum1 is the
// bitwise complement of the standard CRC-32, CheckSum2 is Adler-32.

#include <QString>

#include <cstdint>
#include <optional>

namespace app {

struct FileChecksums
{
    uint32_t CheckSum1 = 0;
    uint32_t CheckSum2 = 0;
};

// The checksums of the file at `path`, read in blocks of 2048 bytes; none when
// the file cannot be read.
std::optional<FileChecksums> computeFileChecksums(const QString &path);

} // namespace app
