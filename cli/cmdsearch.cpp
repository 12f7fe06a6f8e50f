// zedora-cli search: the Search page's search, its matches as lines, CSV, JSON
// or Message-IDs.

#include "cli/clicommands.h"
#include "cli/searchpattern.h"

#include "regex/typedpattern.h"
#include "search/articlesearch.h"
#include "search/searchmatches.h"
#include "text/groupnames.h"
#include "text/textlines.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace cli {

namespace {

// The groups named on the command line as ascending indexes, each once: the
// order in which the page walks its selected groups.
std::vector<int32_t> chosenGroups(Context &context, const QCommandLineParser &parser)
{
    TCorvane &corvane = context.corvane();
    std::vector<int32_t> indexes;
    // With --all-groups the names given by --group are not looked at. The indexes are taken in the
    // order of Groups as LoadGroups left it, without the sorting that named groups need.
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
    // The sort must come first, because std::unique drops only equal neighbours: 7, 2, 7 becomes
    // 2, 7, 7 and then 2, 7. Without both steps a group named twice would be searched twice.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// The fallback covers "all". The caller lets only the three known names through, so no mistyped
// scope ends up here.
search::SearchScope scopeOf(const QString &name)
{
    if (name == QLatin1String("header"))
        return search::SearchScope::HeaderOnly;
    if (name == QLatin1String("body"))
        return search::SearchScope::BodyOnly;
    return search::SearchScope::HeaderAndBody;
}

// JSON strings hold Unicode while articles are raw bytes, so each byte text is decoded before it
// goes into an object. Group names take another way, through groupNameText.
QString jsonText(QByteArrayView bytes)
{
    return text::decodeText(bytes.toByteArray());
}

// A match as one JSON line: the fields of the json format, the summary's
// parts and the list's line.
QByteArray matchJsonLine(const search::MatchView &match)
{
    // The parts are cut from the summary, which is also written whole, so a reader can take
    // either.
    const SummaryParts parts = summaryParts(match.summary);
    QJsonObject data;
    data[QStringLiteral("group")] = text::groupNameText(match.group.toByteArray());
    data[QStringLiteral("artNo")] = match.artNo;
    data[QStringLiteral("messageId")] = jsonText(match.messageId);
    data[QStringLiteral("summary")] = jsonText(match.summary);
    data[QStringLiteral("subject")] = jsonText(parts.subject);
    data[QStringLiteral("from")] = jsonText(parts.from);
    data[QStringLiteral("date")] = jsonText(parts.date);
    data[QStringLiteral("line")] = jsonText(match.line());
    // The type field lets a reader tell the match lines from the closing summary line. Compact
    // output holds no line break, so one object stays on one line; the caller adds the line end.
    const QJsonObject line{{QStringLiteral("type"), QStringLiteral("match")},
                           {QStringLiteral("data"), data}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

// The closing line of the JSON lines: the json format's figures of the
// search, without its matches; `matchCount` the matches written.
QByteArray summaryJsonLine(const search::ArticleSearch &search, const QByteArray &pattern,
                           const QString &scope, int64_t matchCount)
{
    // Builds the figures by running the json format over an empty match list and reading the
    // result back, so both formats take them from one place. The empty list is then removed, and
    // matchCount is set from the caller's count, as the list passed in says nothing about the
    // matches already streamed.
    QJsonObject data =
        QJsonDocument::fromJson(search::matchesJson({}, search, pattern, scope)).object();
    data.remove(QStringLiteral("matches"));
    data[QStringLiteral("matchCount")] = qint64(matchCount);
    const QJsonObject line{{QStringLiteral("type"), QStringLiteral("summary")},
                           {QStringLiteral("data"), data}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

// How a match is written: the format and grep's letters for lines.
struct MatchWriting
{
    // One of the names that oneOf accepted in the run step; writeMatch treats whatever it does not
    // test for as lines.
    QString format;
    bool filesOnly = false;  // -l: "GROUP NUMBER"
    bool withNumber = false; // -n: "group:NUMBER: summary"
};

// A match as a line of lines, csv, ids or jsonl; nothing for an id that the
// article lacks. Streamed formats write it the moment it is found.
void writeMatch(Context &context, const MatchWriting &how, const search::MatchView &match)
{
    // The order of these tests is the order of precedence: -l wins over every format, and -n is
    // looked at only once the format has turned out to be lines. Match 12 in group a.b is "a.b 12"
    // with -l and "a.b:12: " plus the summary with -n.
    if (how.filesOnly)
        context.writeLine(text::groupNameUtf8(match.group) + ' ' + QByteArray::number(match.artNo));
    else if (how.format == QLatin1String("csv"))
        context.writeLine(search::matchCsv(match));
    else if (how.format == QLatin1String("jsonl"))
        context.write(matchJsonLine(match) + '\n');
    else if (how.format == QLatin1String("ids")) {
        // Below, fromRawData wraps the bytes without copying them, so the array is good only while
        // the match's own bytes live; it must not be kept beyond this call.
        if (!match.messageId.isEmpty())
            context.writeLine(
                QByteArray::fromRawData(match.messageId.data(), match.messageId.size()));
    } else if (how.withNumber)
        context.writeLine(text::groupNameUtf8(match.group) + ':' + QByteArray::number(match.artNo) +
                          ": " + match.summary.toByteArray());
    else
        context.writeLine(match.line());
}

// Writes the matches gathered by a search that did not stream. The json format is one document and
// is written whole; the others go through writeMatch, the same way that streamed matches take, so
// both print a match alike.
void writeMatches(Context &context, const MatchWriting &how, const search::MatchList &found,
                  const search::ArticleSearch &search, const QByteArray &pattern,
                  const QString &scope)
{
    // With -l the json format is passed over here, and the matches are written as plain "GROUP
    // NUMBER" lines.
    if (how.format == QLatin1String("json") && !how.filesOnly) {
        context.write(search::matchesJson(found, search, pattern, scope));
        return;
    }
    // A line at a time, so that no second copy of every match is made.
    if (how.format == QLatin1String("csv") && !how.filesOnly)
        context.writeLine(search::MatchesCsvHeading);
    // listOrder gives positions in the match list in the order of the page, which need not be the
    // order in which the matches were added.
    for (const uint32_t i : found.listOrder())
        writeMatch(context, how, found[i]);
}

// Reads a limit option. The result is -1 when the option is absent, which GroupCounts::take reads
// as no limit, while 0 is a real limit that lets nothing through.
int64_t countOption(const QCommandLineParser &parser, const QString &name)
{
    if (!parser.isSet(name))
        return -1;
    const QString value = parser.value(name);
    // toLongLong clears this flag for an empty text, for trailing letters as in "3x" and for a
    // number too large for 64 bits. "-1" parses well and is refused by the sign test, so no typed
    // value can pass for the -1 that means no limit.
    bool ok = false;
    const qlonglong count = value.toLongLong(&ok);
    if (!ok || count < 0)
        throw CliError(QStringLiteral("invalid value \"%1\" for --%2 (a whole number, 0 or more)")
                           .arg(value, name));
    return count;
}

// The matches per group, in the order of the walk: what -c prints, and what
// -m N is counted against.
class GroupCounts
{
public:
    // Every group searched has a count, 0 until it matches.
    void begin(const std::vector<int32_t> &groups)
    {
        // emplace leaves a count that is already there as it is, so a repeated index does no harm.
        for (const int32_t index : groups)
            m_counts.emplace(index, 0);
    }
    // Counts a match of `group`; false when its group has had `max` already.
    bool take(int32_t group, int64_t max)
    {
        // With max 2 the first two matches of a group raise its count to 1 and 2. The third finds
        // 2 >= 2 and is refused, and then neither the count nor the total moves. A group that
        // begin did not name would start at 0 here.
        int64_t &count = m_counts[group];
        if (max >= 0 && count >= max)
            return false;
        ++count;
        ++m_total;
        return true;
    }
    int64_t total() const { return m_total; }
    const std::map<int32_t, int64_t> &counts() const { return m_counts; }

private:
    // Ordered by group index, so that iterating gives the ascending order of the walk whatever the
    // order in which matches came in.
    std::map<int32_t, int64_t> m_counts;
    // The sum of all the counts; take raises both together, so it need not be added up later.
    int64_t m_total = 0;
};

} // namespace

// The run step settles the output form, builds the search and lets each match pass through one
// callback, which counts it and then either writes it at once or keeps it for the end. A last step
// writes what is still due: a count, the kept matches or the closing JSON line.
Command searchCommand()
{
    Command command;
    command.name = QStringLiteral("search");
    command.summary = QStringLiteral("Search articles for a Perl-compatible regular expression.");
    command.description = QStringLiteral(
        "Searches every article of the chosen newsgroups for PATTERN (Perl-compatible, "
        "case-insensitive), as the Search page does, and prints the matches in the order of the "
        "page's list; csv and ids are the page's \"Save matches as CSV\" and \"Save Message-IDs\" "
        "lines. With --stream each match is printed as it is found: with one thread in the "
        "order of the walk, with several in ascending order within each part of a group that a "
        "thread reads, the parts interleaved; jsonl always streams. The letters of grep mean "
        "what they mean there, an article standing for a line and a newsgroup for a file. "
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
        parser.addOption({QStringLiteral("in"),
                          QStringLiteral("What to search: all (header and body, default), "
                                         "header or body."),
                          QStringLiteral("SCOPE"), QStringLiteral("all")});
        parser.addOption({{QStringLiteral("i"), QStringLiteral("ignore-case")},
                          QStringLiteral("Ignore case (always so: the search is "
                                         "case-insensitive).")});
        parser.addOption({{QStringLiteral("w"), QStringLiteral("word-regexp")},
                          QStringLiteral("Match whole words only: no letter, digit or _ right "
                                         "before or after the match.")});
        parser.addOption({{QStringLiteral("F"), QStringLiteral("fixed-strings")},
                          QStringLiteral("PATTERN is text, not a regular expression; each of "
                                         "its lines is one.")});
        parser.addOption({{QStringLiteral("v"), QStringLiteral("invert-match")},
                          QStringLiteral("Select the articles that do not match.")});
        parser.addOption({{QStringLiteral("f"), QStringLiteral("format")},
                          QStringLiteral("Output: lines (\"group: summary\", default), csv, json, "
                                         "jsonl (a JSON object per match as found, then a "
                                         "summary object) or ids (one Message-ID per match)."),
                          QStringLiteral("FORMAT"),
                          QStringLiteral("lines")});
        parser.addOption({QStringLiteral("stream"),
                          QStringLiteral("Print each match the moment it is found (lines, csv or "
                                         "ids); a closed pipe or Ctrl+C ends the search.")});
        parser.addOption({{QStringLiteral("l"), QStringLiteral("files-with-matches")},
                          QStringLiteral("Print \"GROUP NUMBER\" per matching article, as "
                                         "\"zedora-cli article\" takes them.")});
        parser.addOption({{QStringLiteral("n"), QStringLiteral("article-number")},
                          QStringLiteral("Print lines as \"group:NUMBER: summary\".")});
        parser.addOption(threadsOption(QStringLiteral("Match")));
        parser.addOption({{QStringLiteral("c"), QStringLiteral("count")},
                          QStringLiteral("Print only \"GROUP:COUNT\" per newsgroup searched, "
                                         "as grep -c per file.")});
        parser.addOption({QStringLiteral("count-total"),
                          QStringLiteral("Print only the number of matching articles.")});
        parser.addOption({{QStringLiteral("m"), QStringLiteral("max-count")},
                          QStringLiteral("Take at most N matching articles of each newsgroup."),
                          QStringLiteral("N")});
        parser.addOption({QStringLiteral("max-total"),
                          QStringLiteral("Stop after N matching articles in all."),
                          QStringLiteral("N")});
    };
    command.run = [](Context &context, const QCommandLineParser &parser,
                     const QStringList &arguments) {
        MatchWriting how;
        how.format = oneOf(parser, QStringLiteral("format"),
                           {QStringLiteral("lines"), QStringLiteral("csv"), QStringLiteral("json"),
                            QStringLiteral("jsonl"), QStringLiteral("ids")});
        how.filesOnly = parser.isSet(QStringLiteral("files-with-matches"));
        how.withNumber = parser.isSet(QStringLiteral("article-number"));
        const QString scopeName =
            oneOf(parser, QStringLiteral("in"),
                  {QStringLiteral("all"), QStringLiteral("header"), QStringLiteral("body")});
        const search::SearchScope scope = scopeOf(scopeName);
        // The pattern as typed; the search reads it with each character beyond
        // ASCII finding its Latin-1 and its UTF-8 bytes (searchPattern).
        const QByteArray typed = arguments[0].toUtf8();
        // The search gets this rewritten pattern, in which the three options are already worked
        // in. The typed text is kept beside it, because the JSON outputs are handed the pattern as
        // the user gave it.
        const QByteArray pattern =
            searchPattern(typed, {.fixed = parser.isSet(QStringLiteral("fixed-strings")),
                                  .word = parser.isSet(QStringLiteral("word-regexp")),
                                  .invert = parser.isSet(QStringLiteral("invert-match"))});
        // jsonl implies streaming, so the later tests need to ask only for stream.
        const bool jsonLines = how.format == QLatin1String("jsonl");
        const bool stream = parser.isSet(QStringLiteral("stream")) || jsonLines;
        const bool perGroupCount = parser.isSet(QStringLiteral("count"));
        const bool totalCount = parser.isSet(QStringLiteral("count-total"));
        // A count prints nothing but figures that are known at the end, while a stream prints
        // matches on the way.
        if (stream && (perGroupCount || totalCount))
            throw CliError(QStringLiteral("give either --stream (or jsonl) or a count"));
        // The json format is a single document around all matches, which cannot be written one
        // match at a time.
        if (stream && how.format == QLatin1String("json"))
            throw CliError(QStringLiteral("--stream writes lines, csv or ids; jsonl streams JSON"));
        // Otherwise the plain lines of -l would be followed by the JSON summary object that jsonl
        // writes at the end.
        if (how.filesOnly && jsonLines)
            throw CliError(QStringLiteral("-l writes lines, not jsonl"));
        const int64_t maxPerGroup = countOption(parser, QStringLiteral("max-count"));

        // Ctrl+C ends the walk at its next step; what it found is written.
        const StopSignals::Walk walk(context.stopSignals());
        std::unique_ptr<ProgressLine> progress = context.startProgress();
        // The callbacks hold references to this list, the closed-output flag and the counts. All
        // three are declared before the search, so they are destroyed after it and outlive every
        // call it makes.
        search::MatchList matches;
        bool outputClosed = false;
        GroupCounts counts;
        search::SearchCallbacks callbacks;
        callbacks.scope = [scope] { return scope; };
        // Counting comes first in every mode, so the counts, the exit status and the printed
        // matches agree. A match beyond --max-count is neither kept nor written.
        callbacks.onMatch = [&](const search::SearchMatch &match) {
            if (!counts.take(match.groupIndex, maxPerGroup))
                return;
            if (!stream) {
                matches.add(match);
                return;
            }
            // The progress line is cleared before each match, so that the two do not run into each
            // other.
            progress->clear();
            writeMatch(context, how, search::viewOf(match));
            // The reader sees the match now; once it has gone, the walk ends.
            outputClosed = outputClosed || !context.flush();
        };
        // The pattern is compiled before any group is read, as on the page.
        search::ArticleSearch search(context.corvane(), pattern, callbacks);
        // Without --max-total this passes -1. The limits and the thread count have to be set
        // before run is called.
        search.setMaxMatches(countOption(parser, QStringLiteral("max-total")));
        search.setThreads(threadsOf(parser));
        const std::vector<int32_t> groups = chosenGroups(context, parser);
        // Done before the run so that a group without a match still gets its line with -c, as in
        // "a.b:0".
        counts.begin(groups);
        // The walk has two reasons to stop early: Ctrl+C, or a reader of the stream that has gone
        // away. The second can happen only when streaming, since only there does the callback
        // flush after a match.
        const run::Observer observer{
            .onProgress = [&progress](const QByteArray &status, int64_t,
                                      int64_t) { progress->show(status); },
            .isStopRequested = [&] { return walk.interrupted() || outputClosed; }};
        // Runs once, after a complete search or after a failed one. The order matters:
        // --count-total wins over -c when both are given. A plain stream matches none of the
        // branches, as its matches are out already.
        const auto writeFound = [&] {
            progress->clear();
            if (totalCount) {
                context.writeLine(QByteArray::number(counts.total()));
            } else if (perGroupCount) {
                // The map's key serves as the position in Groups, so a group's index has to be its
                // place in that list.
                for (const auto &[index, count] : counts.counts())
                    context.writeLine(
                        text::groupNameUtf8(context.corvane().Groups[size_t(index)].Name) + ':' +
                        QByteArray::number(count));
            } else if (jsonLines) {
                context.write(summaryJsonLine(search, typed, scopeName, counts.total()) + '\n');
            } else if (!stream) {
                writeMatches(context, how, matches, search, typed, scopeName);
            }
        };
        // When streaming, the heading must be out before the run can write the first match, and it
        // is there even if nothing matches. Without streaming, writeMatches writes it, so it never
        // appears twice.
        if (stream && how.format == QLatin1String("csv") && !how.filesOnly)
            context.writeLine(search::MatchesCsvHeading);
        try {
            search.run(groups, observer);
        } catch (...) {
            // What was found before the server failed is still printed.
            writeFound();
            throw;
        }
        writeFound();
        // Asked for only after the run has returned; when the search throws, the error takes the
        // place of this closing text.
        context.status(search.finalText());
        // The exit status follows the matches that were counted, so a search stopped early still
        // reports success if it had found something. With --max-count 0 nothing is counted, and
        // the result is "nothing found".
        return int(counts.total() > 0 ? ExitOk : ExitNothingFound);
    };
    return command;
}

} // namespace cli
