#pragma once

// A benchmark against corvane-spoold runs under a session bus of its own, so
// that no other server that owns "Corvane.App" on the user's bus takes part
// in the measurement.

#include <QByteArray>
#include <QCommandLineOption>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>

namespace bench {

// Whether this run already is the one under the private bus.
bool onPrivateBus(int argc, char **argv);

// Runs this program again under dbus-run-session with the private-bus flag;
// returns only when that cannot be done, with the exit code to give.
int rerunOnPrivateBus(int argc, char **argv);

// The hidden option that marks the run under the private bus, for the
// program's command-line parser.
QCommandLineOption privateBusOption();

// The option --articles N: the number of articles of the demo base directory.
QCommandLineOption demoArticlesOption(const QString &defaultCount);

// The option --rounds N: runs of each measurement, the best of which counts.
QCommandLineOption roundsOption(const QString &defaultCount);

// Wall-clock seconds `work` took, by the monotonic clock.
double secondsOf(const std::function<void()> &work);

// Seconds since `clock` was started, to the nanosecond.
inline double secondsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The machine's load average as /proc/loadavg gives it, or "?".
QByteArray loadAverage();

// CPU seconds (user and system) this process has used.
double ownCpuSeconds();
// CPU seconds (user and system) of the children this process has waited for.
double childrenCpuSeconds();
// CPU seconds (user and system) process `pid` has used, from /proc; 0 when
// it cannot be read.
double cpuSecondsOf(qint64 pid);

// A program's run to its end: its seconds, the lines it printed on standard
// output, and whether it ended normally with `okExitCode` (its standard
// error is printed when it did not).
struct ProgramRun
{
    double seconds = 0;
    qint64 lines = 0;
    bool ok = false;
};
ProgramRun runProgram(const QString &program, const QStringList &arguments, int okExitCode = 0);

inline double perSecond(qint64 count, double seconds)
{
    return seconds > 0 ? static_cast<double>(count) / seconds : 0;
}

} // namespace bench
