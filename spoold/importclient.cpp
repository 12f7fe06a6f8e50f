/*
 * Hands files to the running server over the session bus, one blocking call per file, and prints
 * what became of each. A file that fails is reported and counted, and the loop goes on with the
 * next; the count decides the exit code at the end.
 */
#include "spoold/importclient.h"

#include "spoold/bus/spoolserver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold {

namespace {
// Enough without `wait`, where the reply says only that the job is queued.
constexpr int kCallTimeoutMs = 30'000;
// Waiting for a job: as long as the import takes; the server answers or goes away.
constexpr int kWaitTimeoutMs = 24 * 3600 * 1000;

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "corvane-spoold: %s\n", text.toLocal8Bit().constData());
}
} // namespace

int runImportCommand(const QStringList &files, bool wait)
{
    if (files.isEmpty()) {
        say(stderr, QStringLiteral("import: name at least one file"));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(stderr, QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        return bus::SpoolServer::NoBus;
    }
    int failures = 0;
    for (const QString &file : files) {
        // Without O_NONBLOCK, opening a FIFO waits for a writer, maybe for ever.
        const int fd =
            ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // Saved first, because building the message may overwrite errno.
            const int reason = errno;
            say(stderr, QStringLiteral("cannot open %1: %2")
                            .arg(file, QString::fromLocal8Bit(std::strerror(reason))));
            ++failures;
            continue;
        }
        // Checks the open descriptor, not the path, so the file tested is the file sent.
        // Directories, which open() accepts for reading, are turned away here as well.
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            say(stderr, QStringLiteral("%1 is not a regular file").arg(file));
            ::close(fd);
            ++failures;
            continue;
        }
        // Status flags belong to the open file, which the server's descriptor will share, so
        // O_NONBLOCK would reach the server too.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(bus::SpoolServer::kServiceName),
            QLatin1String(bus::SpoolServer::kObjectPath),
            QLatin1String(bus::SpoolServer::kServiceName),
            wait ? QStringLiteral("ControlImportFileWait") : QStringLiteral("ControlImportFile"));
        call << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << QFile::encodeName(file);
        ::close(fd); // QDBusUnixFileDescriptor holds its own copy
        const QDBusMessage reply =
            bus.call(call, QDBus::Block, wait ? kWaitTimeoutMs : kCallTimeoutMs);
        // A missing server and a timeout also arrive as error messages, not just refusals by the
        // server.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            say(stderr, QStringLiteral("%1: %2").arg(file, reply.errorMessage()));
            ++failures;
        } else if (!wait) {
            say(stdout, QStringLiteral("%1: queued for import").arg(file));
        } else {
            const QVariantList out = reply.arguments();
            // The first value tells whether the import was complete, the second is the summary. A
            // reply without a first value reads as false and counts as a failure.
            const bool complete = out.value(0).value<QDBusVariant>().variant().toBool();
            say(complete ? stdout : stderr,
                QStringLiteral("%1: %2").arg(file, QString::fromUtf8(out.value(1).toByteArray())));
            if (!complete)
                ++failures;
        }
    }
    // The count itself is not returned: exit codes keep only eight bits, so 256 failures would
    // look like success.
    return failures == 0 ? 0 : 1;
}

} // namespace spoold
