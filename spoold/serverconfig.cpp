/*
 * Translates the configuration file into the arguments that the command line would have held. Each
 * line is checked against two fixed lists of names, one for options with a value and one for
 * switches, and is then passed on with dashes in front. The first bad line ends the reading with
 * an error, so the caller gets either the complete list or none. What a value means is not checked
 * here.
 */
#include "spoold/serverconfig.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace spoold {

namespace {

// The options a configuration file may hold: those of serving a spool or a
// news server. The ones that take no value are switched on by their name.
const QSet<QString> &valueOptions()
{
    // A name added here or to the switches must also be an option of the command line, since it is
    // handed on unchanged behind "--".
    static const QSet<QString> names{
        QStringLiteral("base"),         QStringLiteral("import-timeout"),
        QStringLiteral("nntp"),         QStringLiteral("trust-cert"),
        QStringLiteral("credentials"),  QStringLiteral("timeout"),
        QStringLiteral("post-address"), QStringLiteral("stream-memory"),
        QStringLiteral("connections")};
    return names;
}

const QSet<QString> &switchOptions()
{
    static const QSet<QString> names{QStringLiteral("no-index"), QStringLiteral("tls"),
                                     QStringLiteral("starttls"),
                                     QStringLiteral("allow-plain-auth")};
    return names;
}

QString howToConfigure(const QString &path)
{
    return QStringLiteral("write \"base = DIR\" into %1 to serve the base directory DIR "
                          "(\"corvane-spoold --demo\" serves a demo)")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace

QString defaultConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/corvane-spoold.conf");
}

std::optional<QStringList> configArguments(const QString &path, QString *error)
{
    QFile file(path);
    // A missing file gets its own message, which tells the user how to set the server up instead
    // of reporting a failed read.
    if (!file.exists()) {
        *error = QStringLiteral("no base directory is configured: ") + howToConfigure(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    QStringList arguments;
    int lineNo = 0;
    bool served = false;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first "=" separates, so a value may hold more of them: "base = /srv/a=b" gives
        // the value "/srv/a=b".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = (equals < 0 ? line : line.left(equals)).trimmed();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        const QString where =
            QStringLiteral("%1:%2: ").arg(QDir::toNativeSeparators(path)).arg(lineNo);
        // A switch counts only without "=": "no-index" becomes "--no-index", while "no-index =
        // yes" falls through to the error for a misused option.
        if (switchOptions().contains(name) && equals < 0) {
            arguments << QStringLiteral("--") + name;
        } else if (valueOptions().contains(name) && !value.isEmpty()) {
            // The value is an argument of its own, so blanks inside a path need no quotes. An
            // option given twice is passed on twice, in file order.
            arguments << QStringLiteral("--") + name << value;
            served = served || name == QLatin1String("base") || name == QLatin1String("nntp");
        } else if (name == QLatin1String("demo") || name == QLatin1String("articles")) {
            *error = where + QStringLiteral("the demo is not started from the configuration "
                                            "file; run \"corvane-spoold --demo\" for it");
            return std::nullopt;
        } else if (switchOptions().contains(name) || valueOptions().contains(name)) {
            *error = where + (equals < 0 ? QStringLiteral("\"%1\" needs \"= VALUE\"")
                                         : QStringLiteral("\"%1\" takes no value"))
                                 .arg(name);
            return std::nullopt;
        } else {
            *error = where + QStringLiteral("unknown option \"%1\"").arg(name);
            // An unknown name is an error and is not skipped, so a misspelt option cannot leave
            // the server running without the setting.
            return std::nullopt;
        }
    }
    // A failed read can end the loop as the end of the file does; without this test a list cut
    // short would pass for the whole.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return std::nullopt;
    }
    // Checked last, because "base" or "nntp" may stand on any line. A file with only "no-index" in
    // it is refused here.
    if (!served) {
        *error = QStringLiteral("no base directory is configured: ") + howToConfigure(path);
        return std::nullopt;
    }
    return arguments;
}

} // namespace spoold
