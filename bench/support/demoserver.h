#pragma once

// What a benchmark against corvane-spoold begins with: its command line, a
// demo base directory in a temporary folder, the server on it and a
// connection to it. Runs under the private bus (see benchbus.h).

#include "connection/zbCorvane.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace bench {

// Parses the command line of a benchmark against a demo server: its own
// `options`, --articles N (`defaultArticles` by default), the hidden mark of
// the run under the private bus and --help. Answers the number of articles.
int parseDemoCommandLine(QCommandLineParser &parser, const QCoreApplication &app,
                         const QList<QCommandLineOption> &options, const QString &defaultArticles);

class DemoServer
{
public:
    // Generates a demo base directory of `articles` articles, starts the
    // server on it with `extraArguments`, waits however long generating
    // takes until it serves "Corvane.App", and connects with the group table
    // loaded. When a step fails, it is said on standard error under the name
    // `benchmark`, and the server is not up.
    DemoServer(const char *benchmark, int articles, const QStringList &extraArguments = {});
    // Lets go of the connection, ends the server and waits for it.
    ~DemoServer();

    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    bool isUp() const { return m_corvane != nullptr; }
    TCorvane &corvane() { return *m_corvane; }
    // Another connection, with its group table loaded, that is offered no
    // streams of the methods `hiddenStreams` (as by a server without them);
    // null, once said on standard error, when it cannot be made.
    std::unique_ptr<TCorvane> connectHiding(const QStringList &hiddenStreams) const;

    QString base() const { return m_temp.filePath(QStringLiteral("spool")); }
    // A file of the temporary folder, beside the base directory.
    QString filePath(const QString &name) const { return m_temp.filePath(name); }
    qint64 processId() const { return m_server.processId(); }
    // Waits at most `seconds` until the server's log says its search index
    // is current, and answers what it says then, in words ("current, N
    // articles (R read in S s)"); empty when it did not come.
    QByteArray waitForIndex(int seconds) const;

private:
    const char *m_benchmark;
    QTemporaryDir m_temp;
    QProcess m_server;
    std::unique_ptr<TCorvane> m_corvane;
};

} // namespace bench
