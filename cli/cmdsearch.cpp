// zedora-cli search: the Search page's search, its matches as lines, CSV, JSON
// or Message-IDs.

#include "cli/clicommands.h"

#include "platform/textlines.h"
#include "search/articlesearch.h"
#include "search/searchmatches.h"

#include <algorithm>

namespace cli {

namespace {

// The groups named on the command line as ascending indexes, each once: the
// order in which the page walks its selected groups.
std::vector<int32_t> ChosenGroups(Context &context, const QCommandLineParser &parser)
{
    TCorvane &corvane = context.Corvane();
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
        indexes.push_back(context.GroupIndex(name.toLocal8Bit()));
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

search::SearchScope ScopeOf(const QString &name)
{
    if (name == QLatin1String("header"))
        return search::SearchScope::HeaderOnly;
    if (name == QLatin1String("body"))
        return search::SearchScope::BodyOnly;
    return search::SearchScope::HeaderAndBody;
}

void WriteMatches(Context &context, const QString &format,
                  const std::vector<search::SearchMatch> &found,
                  const search::ArticleSearch &search, const QByteArray &pattern,
                  const QString &scope)
{
    if (format == QLatin1String("csv")) {
        context.writeLines(search::matchesCsv(found));
        return;
    }
    if (format == QLatin1String("ids")) {
        context.writeLines(search::messageIds(found));
        return;
    }
    if (format == QLatin1String("lines")) {
        for (const search::SearchMatch &match : search::matchesInListOrder(found))
            context.writeLine(match.Line());
        return;
    }
    context.write(search::matchesJson(found, search, pattern, scope));
}

} // namespace

Command searchCommand()
{
    Command command;
    command.Name = QStringLiteral("search");
    command.Summary = QStringLiteral("Search articles for a Perl-compatible regular expression.");
    command.Description = QStringLiteral(
        "Searches every article of the chosen newsgroups for PATTERN (Perl-compatible, "
        "case-insensitive), as the Search page does, and prints the matches in the order of the "
        "page's list; csv and ids are the page's \"Save matches as CSV\" and \"Save Message-IDs\" "
        "lines. "
        "Exit status 0 when an article matched, 1 when none did, 2 on an error.");
    command.Arguments = QStringLiteral("PATTERN");
    command.MinArguments = command.MaxArguments = 1;
    command.Declare = [](QCommandLineParser &parser) {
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
    };
    command.Run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        const QString format = OneOf(parser, QStringLiteral("format"),
                                     {QStringLiteral("lines"), QStringLiteral("csv"),
                                      QStringLiteral("json"), QStringLiteral("ids")});
        const QString scopeName =
            OneOf(parser, QStringLiteral("in"),
                  {QStringLiteral("all"), QStringLiteral("header"), QStringLiteral("body")});
        const search::SearchScope scope = ScopeOf(scopeName);
        const QByteArray pattern = arguments[0].toLocal8Bit();

        std::unique_ptr<ProgressLine> progress = context.startProgress();
        std::vector<search::SearchMatch> matches;
        search::SearchCallbacks callbacks;
        callbacks.Scope = [scope] { return scope; };
        callbacks.OnMatch = [&matches](const search::SearchMatch &match) {
            matches.push_back(match);
        };
        callbacks.OnProgress = [&progress](int64_t, int64_t, const QByteArray &status) {
            progress->show(status);
        };
        // The pattern is compiled before any group is read, as on the page.
        search::ArticleSearch search(context.Corvane(), pattern, callbacks);
        const std::vector<int32_t> groups = ChosenGroups(context, parser);
        try {
            search.Run(groups);
        } catch (...) {
            // What was found before the server failed is still printed.
            progress->clear();
            WriteMatches(context, format, matches, search, pattern, scopeName);
            throw;
        }
        progress->clear();
        WriteMatches(context, format, matches, search, pattern, scopeName);
        context.status(search.FinalText());
        return int(search.Matches() > 0 ? ExitOk : ExitNothingFound);
    };
    return command;
}

} // namespace cli
