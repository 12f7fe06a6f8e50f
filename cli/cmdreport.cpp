// zedora-cli report: the report page for the web, written for cron into a web
// server's folder.

#include "cli/clicommands.h"

#include "platform/textfile.h"
#include "queues/queuehistory.h"
#include "report/htmlreport.h"
#include "stats/statshistory.h"

#include <QDir>

namespace cli {

// Turns the histories already kept for one server into a single static web page; it counts nothing
// anew. The run step checks its option and makes the target folder before it asks the context for
// the server, then reads the statistics runs and the queue snapshots from the same history folder.
// Both lists are moved into one ReportInput, from which the page text is built and saved in a
// single atomic step.
Command reportCommand()
{
    Command command;
    command.name = QStringLiteral("report");
    command.summary = QStringLiteral("Write the report page for the web: the kept runs and "
                                     "queue snapshots as pictures.");
    command.description = QStringLiteral(
        "Writes DIR/index.html, one static page with no scripts and nothing fetched from "
        "elsewhere: the last kept statistics run, the largest newsgroups' articles over time, "
        "each newsgroup's growth over the last day, week and month, and each queue's files and "
        "oldest age over time, from what zedora-cli stats, zedora-cli queues and the window "
        "kept for the server. The page is replaced whole (a temporary file, then a rename), so "
        "a web server never serves half of it.");
    command.declare = [](QCommandLineParser &parser) {
        parser.addOption({QStringLiteral("html"),
                          QStringLiteral("The folder to write index.html in (made if missing)."),
                          QStringLiteral("DIR")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser, const QStringList &) {
        if (!parser.isSet(QStringLiteral("html")))
            throw CliError(QStringLiteral("--html DIR is required"));
        const QString folder = parser.value(QStringLiteral("html"));
        // mkpath also succeeds when the folder is there already, and it makes missing parents, so
        // a repeated job can name the same folder each time.
        if (!QDir().mkpath(folder))
            throw CliError(QStringLiteral("cannot create the folder %1")
                               .arg(QDir::toNativeSeparators(folder)));
        const TCorvane &corvane = context.corvane();
        report::ReportInput input;
        input.serverPath = corvane.ServerPath;
        input.serverInfo = corvane.ServerInfo;
        input.madeAt = QDateTime::currentDateTime();
        // The stats command hands this same default folder to keepRun, so the runs it keeps are
        // the ones read here.
        const QString history = stats::defaultHistoryFolder();
        stats::HistoryRead runs = stats::historyOf(corvane, history);
        queues::QueueHistoryRead snapshots = queues::readQueueHistory(
            queues::queueHistoryFileFor(history, corvane.ServerPath), corvane.ServerPath);
        // An empty text means there is nothing to tell. A note does not end the command: the page
        // is still made from what could be read.
        for (const QString &setAside : {runs.setAside, snapshots.setAside})
            if (!setAside.isEmpty())
                context.note(setAside);
        // The moves empty the lists in runs and snapshots, so anything that still needs those must
        // come before this.
        input.runs = std::move(runs.runs);
        input.snapshots = std::move(snapshots.snapshots);
        const QString path = QDir(folder).filePath(QLatin1String(report::ReportFileName));
        platform::saveFileAtomically(path, report::pageHtml(input));
        context.note(QStringLiteral("wrote %1").arg(QDir::toNativeSeparators(path)));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
