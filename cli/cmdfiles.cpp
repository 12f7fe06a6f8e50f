// zedora-cli files: the View files page's entries, the files of one entry and
// a file's text.

#include "cli/clicommands.h"

#include "fileview/fileview.h"
#include "platform/filelist.h"
#include "queues/queueages.h"
#include "text/durationtext.h"
#include "text/textlines.h"
#include "text/texttable.h"

#include <QDateTime>

#include <algorithm>
#include <map>

namespace cli {

namespace {

// The entry that `given` names: an entry as listed (a mailbox name that is
// not UTF-8 shown with \xNN), else the text as typed.
QString entryNamed(const QString &serverPath, const QString &given)
{
    for (const QString &entry : fileview::serverEntries(serverPath)) {
        if (platform::readableFileName(entry) == given)
            return entry;
    }
    return given;
}

// `files` as a table, as ls -l and mailq show them: each file's size in
// bytes, its age and its modification time (local), then its name.
QStringList longListing(const QString &directory, const QStringList &files)
{
    std::map<QString, platform::FileStatus> status;
    for (platform::FileStatus &file : platform::listFileStatus(directory))
        status.emplace(file.name, std::move(file));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QStringList> rows{{QStringLiteral("Size"), QStringLiteral("Age"),
                             QStringLiteral("Modified"), QStringLiteral("Name")}};
    for (const QString &name : files) {
        const auto found = status.find(name);
        if (found == status.end())
            continue; // removed meanwhile
        const platform::FileStatus &file = found->second;
        rows << QStringList{QString::number(file.size),
                            text::readableDuration(queues::fileAgeMSecs(file, now) / 1000),
                            QDateTime::fromMSecsSinceEpoch(file.modifiedMSecs)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            platform::readableFileName(name)};
    }
    return text::alignedTable(rows);
}

} // namespace

Command filesCommand()
{
    Command command;
    command.name = QStringLiteral("files");
    command.summary = QStringLiteral("List the server's queues, mailboxes, logs and their files.");
    command.description = QStringLiteral(
        "Without arguments, prints the View files page's entries (\"News.Out\", \"Mail.Out\", "
        "\"Mail -> NAME\", \"Logs\", \"Server -> NAME\"). With ENTRY, prints the names of the "
        "files in its folder (with -l also each file's size, age and modification time). With "
        "ENTRY and FILE, prints the file's lines up to its first NUL "
        "byte, as the page shows them.");
    command.arguments = QStringLiteral("[ENTRY [FILE]]");
    command.maxArguments = 2;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("ENTRY"),
                                     QStringLiteral("An entry as listed, e.g. \"Logs\" or "
                                                    "\"Mail -> admin\" (case does not matter)."),
                                     QStringLiteral("[ENTRY"));
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("A file name as listed for the entry."),
                                     QStringLiteral("[FILE]]"));
        parser.addOption({{QStringLiteral("l"), QStringLiteral("long")},
                          QStringLiteral("With ENTRY: a table of each file's size in bytes, age "
                                         "and modification time beside its name.")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const bool wantLong = parser.isSet(QStringLiteral("long"));
        if (wantLong && arguments.size() != 1)
            throw CliError(QStringLiteral("-l lists the files of an ENTRY"));
        const QString serverPath = QString::fromLocal8Bit(context.corvane().ServerPath);
        if (arguments.isEmpty()) {
            QStringList entries = fileview::serverEntries(serverPath);
            for (QString &entry : entries)
                entry = platform::readableFileName(entry);
            context.writeLines(entries);
            return int(ExitOk);
        }
        const QString directory =
            fileview::entryDirectory(serverPath, entryNamed(serverPath, arguments[0]));
        const QStringList files = platform::listFiles(directory);
        if (wantLong) {
            context.writeLines(longListing(directory, files));
            return int(ExitOk);
        }
        if (arguments.size() == 1) {
            QStringList lines;
            // One line per file: a line feed or a byte that is not UTF-8 in a
            // name is shown escaped.
            for (const QString &file : files)
                lines << platform::readableFileName(file);
            context.writeLines(lines);
            return int(ExitOk);
        }
        // Only a file the entry lists: a name cannot lead out of the folder.
        // A name may be given as listed (escaped) or as it is.
        const auto listed = std::find_if(files.cbegin(), files.cend(), [&](const QString &file) {
            return file == arguments[1] || platform::readableFileName(file) == arguments[1];
        });
        if (listed == files.cend())
            throw CliError(QStringLiteral("no file \"%1\" in %2").arg(arguments[1], arguments[0]));
        const fileview::ViewFileText file =
            fileview::readViewFile(fileview::joinPath(directory, *listed));
        context.writeLines(text::splitTextLines(file.text));
        if (file.beingWritten)
            context.note(QStringLiteral("another program holds the file locked: it is being "
                                        "written, and was read as it stood"));
        if (file.truncated)
            context.note(QStringLiteral("only the first %1 of %2 bytes were read")
                             .arg(file.text.size())
                             .arg(file.fileSize));
        return int(ExitOk);
    };
    return command;
}

} // namespace cli
