// articlebatch: writes generated sample articles as an rnews batch, for
// feeding a news server (rnews, innxmit) or corvane-spoold's import.

#include "samples/articlegen.h"
#include "samples/rnewsbatch.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace {

// These two and the plain 1 that main returns for a failed write are the exit codes listed in
// kHelp, so a change here needs that text changed as well.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

// A raw string: blanks and line ends reach standard output as typed, and the text starts right
// behind the opening parenthesis to avoid an empty first line.
const char kHelp[] = R"(NAME
    articlebatch - write generated news articles as an rnews batch

SYNOPSIS
    articlebatch --groups G1,G2,... --count N [--seed S]
    articlebatch --help

DESCRIPTION
    Writes N generated articles to standard output as a news batch: each
    article is preceded by the line "#! rnews BYTES" and has LF line ends,
    BYTES being its length in that form. The articles are spread over the
    groups in turn (the first to G1, the second to G2, ...); each one's
    Newsgroups header names its group, and its Message-ID is unique.

    The same groups, count and seed always give the same bytes. Header and
    body texts may hold Latin-1 bytes; the Date lines lie in the years from
    2000 on, so a server that refuses old articles must be told not to.

OPTIONS
    -g, --groups G1,G2,...
        The newsgroups, separated by commas, each named once.
    -n, --count N
        The number of articles (0 or more).
    -s, --seed S
        The generator's seed, an unsigned 64-bit number (default 1).
    -h, --help
        This text.

EXIT STATUS
    0 on success, 1 when standard output could not be written, 2 on a bad
    argument.

EXAMPLE
    articlebatch --groups zedora.test.one,zedora.test.two --count 300 | rnews
)";

int usage(const char *message)
{
    // Goes to standard error because standard output carries the batch and may be piped into
    // another program.
    std::fprintf(stderr, "articlebatch: %s\nTry 'articlebatch --help'.\n", message);
    return kExitUsage;
}

// Characters a newsgroup name may not hold: separators of the Newsgroups
// header and anything that would break a batch line.
bool validGroupName(const QByteArray &name)
{
    // The dot checks refuse empty name parts: ".a", "a." and "a..b" fail, "a.b" passes.
    if (name.isEmpty() || name.startsWith('.') || name.endsWith('.') || name.contains(".."))
        return false;
    for (char c : name) {
        // The cast gives 0..255 whether or not char is signed, so the bytes of a non-ASCII letter
        // in UTF-8 (128 and up) are refused here too.
        if (quint8(c) <= ' ' || quint8(c) >= 127 || c == ',' || c == ':')
            return false;
    }
    return true;
}

struct Options
{
    QList<QByteArray> groups;
    // -1 means "not given", since 0 is a valid count; parse turns a remaining -1 into an error.
    int count = -1;
    quint64 seed = 1;
};

// Returns an error text, or nullptr when the options are complete.
const char *parse(const QStringList &args, Options &options, bool &help)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            // Ends the scan at once: later arguments are not looked at and the required options
            // may be missing, while a mistake in front of it has already been returned.
            help = true;
            return nullptr;
        }
        QString value;
        QString name = arg;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // "--count=5" is cut at index 7 into "--count" and "5"; "--count 5" and "-n 5" take the
        // next argument and move i past it. Only long options have the "=" form.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return "an option is missing its value";
        }
        bool ok = false;
        if (name == QLatin1String("-g") || name == QLatin1String("--groups")) {
            // A second --groups replaces the first list instead of adding to it.
            options.groups.clear();
            QSet<QByteArray> seen;
            for (const QString &g : value.split(QLatin1Char(','))) {
                const QByteArray group = g.toUtf8();
                // Splitting "a,,b" or an empty value yields an empty part, which fails here.
                if (!validGroupName(group))
                    return "a group name is empty or holds characters a newsgroup name may not";
                if (seen.contains(group))
                    return "a group is named twice (its articles would share Message-IDs)";
                seen.insert(group);
                options.groups.append(group);
            }
        } else if (name == QLatin1String("-n") || name == QLatin1String("--count")) {
            // toInt returns 0 on failure, which would look like a valid count; only ok tells the
            // two apart.
            options.count = value.toInt(&ok);
            if (!ok || options.count < 0)
                return "the count must be a number of 0 or more";
        } else if (name == QLatin1String("-s") || name == QLatin1String("--seed")) {
            options.seed = value.toULongLong(&ok);
            if (!ok)
                return "the seed must be an unsigned 64-bit number";
        } else {
            return "unknown option";
        }
    }
    if (options.groups.isEmpty())
        return "--groups is required";
    if (options.count < 0)
        return "--count is required";
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before arguments() is called, which reads the command line through it.
    QCoreApplication app(argc, argv);
    Options options;
    bool help = false;
    if (const char *error = parse(QCoreApplication::arguments(), options, help))
        return usage(error);
    if (help) {
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : 1;
    }
    // One record is built, written and dropped per turn, so finished records do not pile up in
    // memory. A count of 0 writes nothing and still succeeds.
    for (int n = 0; n < options.count; ++n) {
        const samples::BatchSlot slot = samples::batchSlot(options.groups, n);
        const QByteArray record =
            samples::rnewsRecord(samples::generateArticle(options.seed, slot.index, slot.group));
        // Leaving the loop is enough: a short write sets the stream's error flag, which the ferror
        // test below finds.
        if (std::fwrite(record.constData(), 1, size_t(record.size()), stdout) !=
            size_t(record.size()))
            break;
    }
    // A batch cut short would be read as a damaged last article; say so.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // fflush fails when buffered bytes cannot go out, ferror remembers an earlier failed
        // fwrite; either one leads here.
        std::fputs("articlebatch: cannot write the batch\n", stderr);
        return 1;
    }
    return kExitOk;
}
