/*
 * Moves a benchmark onto a session bus of its own and supplies its measuring tools. The first run
 * finds no marker flag in its arguments and replaces itself, through dbus-run-session, with a
 * second run that carries the flag and goes on to measure. Wall time comes from a monotonic clock;
 * the CPU figures are running totals, so the cost of a piece of work is the difference of two
 * readings.
 */
#include "bench/support/benchbus.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

const char kPrivateBusFlag[] = "--on-private-bus";

} // namespace

bool onPrivateBus(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], kPrivateBusFlag) == 0)
            return true;
    }
    return false;
}

int rerunOnPrivateBus(int argc, char **argv)
{
    // execvp takes writable strings and a closing null, so the literals are copied into locals
    // that live until the call. The "--" keeps dbus-run-session from reading the benchmark's
    // options as its own: `bench --rounds 5` becomes `dbus-run-session -- bench --rounds 5
    // --on-private-bus`.
    std::vector<char *> args;
    char tool[] = "dbus-run-session";
    char separator[] = "--";
    args.push_back(tool);
    args.push_back(separator);
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    std::string flag = kPrivateBusFlag;
    args.push_back(flag.data());
    args.push_back(nullptr);
    ::execvp(tool, args.data());
    std::perror("dbus-run-session");
    return 2;
}

QCommandLineOption privateBusOption()
{
    // Qt option names carry no dashes, so the leading two are skipped.
    QCommandLineOption option(QString::fromLatin1(kPrivateBusFlag + 2));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

QCommandLineOption demoArticlesOption(const QString &defaultCount)
{
    return QCommandLineOption(QStringLiteral("articles"),
                              QStringLiteral("Articles in the base directory."),
                              QStringLiteral("N"), defaultCount);
}

QCommandLineOption roundsOption(const QString &defaultCount)
{
    return QCommandLineOption(QStringLiteral("rounds"),
                              QStringLiteral("Runs of each; the best counts."), QStringLiteral("N"),
                              defaultCount);
}

double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArrayLiteral("?");
}

namespace {

double cpuSecondsOfUsage(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

double ownCpuSeconds()
{
    return cpuSecondsOfUsage(RUSAGE_SELF);
}

double childrenCpuSeconds()
{
    return cpuSecondsOfUsage(RUSAGE_CHILDREN);
}

double cpuSecondsOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // The fields after the command name, which ends at the last ')';
    // utime and stime are the 14th and 15th of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Index 0 holds field 3, so fields 14 and 15 are at 11 and 12, which takes 13 entries. They
    // count clock ticks: 250 + 50 at 100 per second give 3 s.
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, int okExitCode)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    ProgramRun run;
    // After ten minutes, or when the program cannot start, the defaults go back: ok is false and
    // nothing is printed.
    if (!process.waitForFinished(600000))
        return run;
    run.seconds = secondsSince(clock);
    // Counts newlines, so a last line without one is left out.
    run.lines = process.readAllStandardOutput().count('\n');
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == okExitCode;
    if (!run.ok)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
    return run;
}

} // namespace bench
