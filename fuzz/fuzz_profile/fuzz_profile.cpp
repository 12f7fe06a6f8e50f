// The settings-file parser on arbitrary files: reading, changing and writing
// back a profile.

#include "platform/profile.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzers running side by side from overwriting each other's file. Within
    // a process the path is built once, and each input truncates the one before.
    static const QString path =
        QDir::tempPath() + QStringLiteral("/fuzz_profile-%1.ini").arg(::getpid());
    {
        // The inner scope closes the file, which flushes it, before load() reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    platform::IniProfile profile(path);
    profile.load();
    const QString value = profile.readString(QStringLiteral("Main"), QStringLiteral("Left"));
    if (value.size() > platform::IniProfile::MaxValueLength)
        std::abort();
    profile.hasKey(QStringLiteral("Search"), QStringLiteral("History0"));
    // Blanks and quotes at both ends of the value give the writer something to preserve.
    profile.writeString(QStringLiteral("Main"), QStringLiteral("Left"), QStringLiteral(" \"x\" "));
    profile.writeInt(QStringLiteral("New"), QStringLiteral("Count"), -5);
    profile.eraseSection(QStringLiteral("Search"));
    profile.toText();
    return 0;
}
