// zedora-cli search: the Search page's search, its matches as lines, CSV, JSON
// or Message-IDs.

#include "cli/clicommands.h"

#include "regex/typedpattern.h"
#include "search/articlesearch.h"
#include "search/searchmatches.h"
#include "text/textlines.h"

#include <algorithm>

namespace cli {

namespace {

// The groups named on the command line as ascending indexes, each once: the
// order in which the page walks its selected groups.
std::vector<int32_t> chosenGroups(Context &context, const QCommandLineParser &parser)
{
    TCorvane &corvane = context.corvane();
    std::vector<int32_t> indexes;
    if (parser.isSet(QStringLiteral("all-groups"))) {
        if (!corvane.LoadGroups())
            throw CliError(QStringLiteral("cannot read the newsgroups of the server"));
        for (const TGroupInfo &group : corvane.Groups)
            indexes.push_back(group.Index);
        return indexes;
    }
    const QStringList names = parser.values(QStringLiteral("group"));
    if (names.isEmpty())
        throw CliError(QStringLiteral("no newsgroup chosen: give --group GROUP or --all-groups"));
    for (const QString &name : names)
        indexes.push_back(context.groupIndex(name.toLocal8Bit()));
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

search::SearchScope scopeOf(const QString &name)
{
    if (name == QLatin1String("header"))
        return search::SearchScope::HeaderOnly;
    if (name == QLatin1String("body"))
        return search::SearchScope::BodyOnly;
    return search::SearchScope::HeaderAndBody;
}

// A match as a line of lines, csv or ids; nothing for an id that the article
// lacks. --stream writes it the moment it is found.
void writeMatch(Context &context, const QString &format, const search::MatchView &match)
{
    if (format == QLatin1String("csv"))
        context.writeLine(search::matchCsv(match));
    else if (format == QLatin1String("ids")) {
        if (!match.messageId.isEmpty())
            context.writeLine(
                QByteArray::fromRawData(match.messageId.data(), match.messageId.size()));
    } else
        context.writeLine(match.line());
}

void writeMatches(Context &context, const QString &format, const search::MatchList &found,
                  const search::ArticleSearch &search, const QByteArray &pattern,
                  const QString &scope)
{
    if (format == QLatin1String("json")) {
        context.write(search::matchesJson(found, search, pattern, scope));
        return;
    }
    // A line at a time, so that no second copy of every match is made.
    if (format == QLatin1String("csv"))
        context.writeLine(search::MatchesCsvHeading);
    for (const uint32_t i : found.listOrder())
        writeMatch(context, format, found[i]);
}

int64_t maxCountOf(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("max-count")))
        return -1;
    const QString value = parser.value(QStringLiteral("max-count"));
    bool ok = false;
    const qlonglong count = value.toLongLong(&ok);
    if (!ok || count < 0)
        throw CliError(QStringLiteral("invalid value \"%1\" for --max-count (a whole number, 0 "
                                      "or more)")
                           .arg(value));
    return count;
}

} // namespace

Command searchCommand()
{
    Command command;
    command.name = QStringLiteral("search");
    command.summary = QStringLiteral("Search articles for a Perl-compatible regular expression.");
    command.description = QStringLiteral(
        "Searches every article of the chosen newsgroups for PATTERN (Perl-compatible, "
        "case-insensitive), as the Search page does, and prints the matches in the order of the "
        "page's list; csv and ids are the page's \"Save matches as CSV\" and \"Save Message-IDs\" "
        "lines. With --stream each match is printed as it is found, in the order of the walk. "
        "Exit status 0 when an article matched, 1 when none did, 2 on an error.");
    command.arguments = QStringLiteral("PATTERN");
    command.minArguments = command.maxArguments = 1;
    command.declare = [](QCommandLineParser &parser) {
        parser.addPositionalArgument(QStringLiteral("PATTERN"),
                                     QStringLiteral("The regular expression."));
        parser.addOption({{QStringLiteral("g"), QStringLiteral("group")},
                          QStringLiteral("Search newsgroup GROUP (its name exactly); may be "
                                         "given more than once."),
                          QStringLiteral("GROUP")});
        parser.addOption({{QStringLiteral("a"), QStringLiteral("all-groups")},
                          QStringLiteral("Search every newsgroup.")});
        parser.addOption({{QStringLiteral("i"), QStringLiteral("in")},
                          QStringLiteral("What to search: all (header and body, default), "
                                         "header or body."),
                          QStringLiteral("SCOPE"),
                          QStringLiteral("all")});
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output: lines (\"group: summary\", default), csv, json "
                                         "or ids (one Message-ID per match)."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("lines")});
        parser.addOption({QStringLiteral("stream"),
                          QStringLiteral("Print each match the moment it is found, in the order "
                                         "of the walk (lines, csv or ids); a closed pipe or "
                                         "Ctrl+C ends the search.")});
        parser.addOption({{QStringLiteral("c"), QStringLiteral("count")},
                          QStringLiteral("Print only the number of matching articles.")});
        parser.addOption({{QStringLiteral("m"), QStringLiteral("max-count")},
                          QStringLiteral("Stop after N matching articles."),
                          QStringLiteral("N")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const QString format = oneOf(parser, QStringLiteral("format"),
                                     {QStringLiteral("lines"), QStringLiteral("csv"),
                                      QStringLiteral("json"), QStringLiteral("ids")});
        const QString scopeName =
            oneOf(parser, QStringLiteral("in"),
                  {QStringLiteral("all"), QStringLiteral("header"), QStringLiteral("body")});
        const search::SearchScope scope = scopeOf(scopeName);
        // The pattern as typed, and as the matcher reads it: a character
        // beyond ASCII finds its Latin-1 and its UTF-8 bytes.
        const QByteArray pattern = arguments[0].toUtf8();
        const QByteArray bytePattern = regex::typedPattern(arguments[0]);
        const bool stream = parser.isSet(QStringLiteral("stream"));
        const bool count = parser.isSet(QStringLiteral("count"));
        if (stream && count)
            throw CliError(QStringLiteral("give either --stream or --count"));
        if (stream && format == QLatin1String("json"))
            throw CliError(QStringLiteral("--stream writes lines, csv or ids, not json"));
        const int64_t maxCount = maxCountOf(parser);

        // Ctrl+C ends the walk at its next step; what it found is written.
        const StopSignals::Walk walk(context.stopSignals());
        std::unique_ptr<ProgressLine> progress = context.startProgress();
        search::MatchList matches;
        bool outputClosed = false;
        search::SearchCallbacks callbacks;
        callbacks.scope = [scope] { return scope; };
        callbacks.onMatch = [&](const search::SearchMatch &match) {
            if (!stream) {
                matches.add(match);
                return;
            }
            progress->clear();
            writeMatch(context, format, search::viewOf(match));
            // The reader sees the match now; once it has gone, the walk ends.
            outputClosed = outputClosed || !context.flush();
        };
        const run::Observer observer{
            .onProgress = [&progress](const QByteArray &status, int64_t,
                                      int64_t) { progress->show(status); },
            .isStopRequested = [&] { return walk.interrupted() || outputClosed; }};
        // The pattern is compiled before any group is read, as on the page.
        search::ArticleSearch search(context.corvane(), bytePattern, callbacks);
        search.setMaxMatches(maxCount);
        const std::vector<int32_t> groups = chosenGroups(context, parser);
        const auto writeFound = [&] {
            progress->clear();
            if (count)
                context.writeLine(QByteArray::number(search.matches()));
            else if (!stream)
                writeMatches(context, format, matches, search, pattern, scopeName);
        };
        if (stream && format == QLatin1String("csv"))
            context.writeLine(search::MatchesCsvHeading);
        try {
            search.run(groups, observer);
        } catch (...) {
            // What was found before the server failed is still printed.
            writeFound();
            throw;
        }
        writeFound();
        context.status(search.finalText());
        return int(search.matches() > 0 ? ExitOk : ExitNothingFound);
    };
    return command;
}

} // namespace cli
