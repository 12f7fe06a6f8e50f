#pragma once

// Facts about the running system that a support request asks for: the kernel's
// name and release, the distribution's name and the memory figures.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace platform {

struct MemoryStatus
{
    // Kibibytes (bytes shifted right by 10).
    uint64_t physicalAvailable = 0;
    uint64_t physicalTotal = 0;
    uint64_t swapFree = 0;
    uint64_t swapTotal = 0;
};

// "Linux 6.1.0-13-amd64": the system name and release of uname(); empty when
// uname() fails.
QString kernelVersion();

// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release); empty when neither
// names one.
QString distributionName();
// PRETTY_NAME of an os-release text, its shell quoting undone.
QString prettyNameFromOsRelease(const QByteArray &text);

// The figures of /proc/meminfo; zeros where it cannot be read.
MemoryStatus memoryStatus();
// MemAvailable, MemTotal, SwapFree and SwapTotal of a /proc/meminfo text.
MemoryStatus memoryStatusFromMemInfo(const QByteArray &text);

} // namespace platform
