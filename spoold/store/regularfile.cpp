#include "spoold/store/regularfile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace spoold::store {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string realPathOf(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Opened as usual, then refused when what was opened does not lie inside the
// base: for a kernel without openat2, and for an absolute link, which
// RESOLVE_BENEATH refuses even when it leads back inside.
int openThenCheck(int baseFd, const char *path, int flags)
{
    const int fd = ::openat(baseFd, path, flags);
    if (fd < 0)
        return -1;
    const std::string base = realPathOf("/proc/self/fd/" + std::to_string(baseFd));
    const std::string opened = realPathOf("/proc/self/fd/" + std::to_string(fd));
    if (!base.empty() && opened.compare(0, base.size() + 1, base + '/') == 0)
        return fd;
    ::close(fd);
    errno = EXDEV;
    return -1;
}

int openBeneath(int baseFd, const char *path, int flags)
{
    open_how how = {};
    how.flags = unsigned(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const int fd = int(::syscall(SYS_openat2, baseFd, path, &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EXDEV))
        return openThenCheck(baseFd, path, flags);
    return fd;
}

// `fd` when it is open on a regular file; else closed, and -1 with ENOENT.
int keepRegular(int fd)
{
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    ::close(fd);
    errno = ENOENT;
    return -1;
}

} // namespace

int openRegularAt(int dirFd, const char *path)
{
    return keepRegular(::openat(dirFd, path, kReadFlags));
}

int openRegularBeneath(int baseFd, const char *path)
{
    return keepRegular(openBeneath(baseFd, path, kReadFlags));
}

bool staysBeneath(int baseFd, const char *path)
{
    const int fd = openBeneath(baseFd, path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool openRegular(QFile &file, const QByteArray &path)
{
    const int fd = openRegularAt(AT_FDCWD, path.constData());
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

} // namespace spoold::store
