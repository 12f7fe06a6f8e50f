// zedora-cli run as a program against a real corvane-spoold serving a demo
// spool on the test's private bus: a table of command lines with their exit
// statuses and outputs, the expected outputs taken from the connection object
// on the same server.

#include "connection/corvaneobject.h"
#include "connection/zbCorvane.h"
#include "fileview/fileview.h"
#include "platform/dbusdispatch.h"
#include "platform/filelist.h"
#include "queues/queueages.h"
#include "queues/queuehistory.h"
#include "queues/queuereport.h"
#include "scores/articlelist.h"
#include "scores/scoretally.h"
#include "scores/tallywalk.h"
#include "search/articlesearch.h"
#include "search/searchmatches.h"
#include "stats/statshistory.h"
#include "stats/statsreport.h"
#include "tests/support/buswait.h"
#include "tests/support/httpget.h"
#include "tests/support/testfiles.h"
#include "text/groupnames.h"
#include "text/textlines.h"
#include "text/zbStr.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace {

// Runs the command line program as a child process and compares its exit status, output and error
// text with figures that the test obtains itself. initTestCase() starts one demo server on a
// temporary spool and opens the connection m_corvane to it; most tests then call runCli() and
// build the expected bytes from that connection, from the units behind the window's pages or from
// an outside tool such as grep. The spool is shared and some tests post articles or redate files,
// so the order of the tests matters and tables are reloaded before they are compared. Tests of the
// history give their runs a data folder of their own, and tests without a server give them another
// bus or none.
struct CliRun
{
    // Stays -1 when the program did not start, did not end in time or was killed by a signal. No
    // test expects -1, so checking the status also covers these cases.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The defaults run zedora-cli in the environment of the test process as it is at the time of the
// call, including the data folder that initTestCase() sets. Other callers change variables or name
// a shell as the program.
CliRun runCli(const QStringList &arguments,
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
              const QString &program = QStringLiteral(ZEDORA_CLI))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CliRun run;
    // Waiting also collects both outputs, so a child that writes much does not block on a full
    // pipe. After two minutes the default result is returned, and the destructor of QProcess kills
    // a child that still runs.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Starts a bus daemon of its own with `configFile` in `environment`; its
// address, empty when it did not come up in 20 s.
QString startBus(QProcess &bus, const QString &configFile, const QProcessEnvironment &environment)
{
    bus.setProcessEnvironment(environment);
    bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The daemon prints its address on standard output, so only its error channel is forwarded.
    // Without a fork it stays a direct child, and the caller's terminate() reaches it.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + configFile, QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted())
        return {};
    const QDeadlineTimer deadline(20000);
    // The wait goes in steps of 100 ms until a whole line has arrived, since the address may come
    // in pieces or late.
    while (!bus.canReadLine() && !deadline.hasExpired())
        bus.waitForReadyRead(100);
    return QString::fromUtf8(bus.readLine().trimmed());
}

// promtool's verdict on `metrics`: empty when it accepts them, else what it
// said.
QByteArray promtoolVerdict(const QString &promtool, const QByteArray &metrics)
{
    // Both channels are merged because readAll() below must also return what promtool writes to
    // standard error.
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted())
        return "promtool did not start";
    check.write(metrics);
    // promtool reads the metrics from standard input up to its end. Without closing the channel it
    // would go on waiting and the check would run into the timeout.
    check.closeWriteChannel();
    if (!check.waitForFinished(60000))
        return "promtool did not end";
    if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0)
        return {};
    // The metrics follow the complaint, so that a failed test shows the text the complaint is
    // about.
    return check.readAll() + "\n" + metrics;
}

// The search is not anchored, and no multiline option is set: ^ means the start of the whole text,
// $ its end or the place before a last line feed, and a dot does not cross a line feed. Patterns
// that must span lines therefore use \n or (.|\n)*.
bool matches(const QByteArray &pattern, const QByteArray &text)
{
    return QRegularExpression(QString::fromUtf8(pattern)).match(QString::fromUtf8(text)).hasMatch();
}

// 8-bit lines as a UTF-8 terminal (and the C locale) gets them: decoded as the
// window shows them, each ended by a line feed.
QByteArray joinLines(const QList<QByteArray> &lines)
{
    // Each line gets its own line feed, the last one too: "a" and "b" give "a\nb\n", and an empty
    // list gives an empty text rather than an empty line.
    QByteArray text;
    for (const QByteArray &line : lines)
        text += text::decodeText(line).toUtf8() + '\n';
    return text;
}

// The index of the group named `name` in the loaded table; -1 when none.
int32_t groupIndexOf(const TCorvane &corvane, const QByteArray &name)
{
    // Names are compared byte by byte, so a Latin-1 and a UTF-8 spelling of the same name are two
    // groups. Callers check for a result below 0 before they use it as an index into Groups.
    for (const TGroupInfo &group : corvane.Groups) {
        if (group.Name == name)
            return group.Index;
    }
    return -1;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and this order carries meaning: the
// rows of commands() expect the 400 articles the demo began with, and the tests that post to the
// spool come later. A new test that posts belongs after commands().
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void statsJsonHoldsTheRunsFigures_data();
    void statsJsonHoldsTheRunsFigures();
    void statsLinesAreTheReportsAndTheCsvs_data();
    void statsLinesAreTheReportsAndTheCsvs();
    void searchLinesAreTheSearchsMatches_data();
    void searchLinesAreTheSearchsMatches();
    void grepLettersAsGrepHasThem_data();
    void grepLettersAsGrepHasThem();
    void grepCountsPerGroup_data();
    void grepCountsPerGroup();
    void jsonLinesParseOneByOne();
    void streamPrintsInWalkOrder_data();
    void streamPrintsInWalkOrder();
    void streamEndsWhenTheReaderGoes();
    void interruptEndsTheWalk();
    void textIsUtf8_data();
    void textIsUtf8();
    void typedPatternFindsBothEncodings_data();
    void typedPatternFindsBothEncodings();
    void postSendsTheReport();
    void queuesAreTheUnitsFigures_data();
    void queuesAreTheUnitsFigures();
    void queuesOlderThan_data();
    void queuesOlderThan();
    void queuesPassPromtool();
    void statsPrometheusHoldsTheRunsFigures_data();
    void statsPrometheusHoldsTheRunsFigures();
    void historyKeepsEveryRunAndItsGrowth();
    void quietStatsStillSaysTheRunWasNotKept();
    void damagedHistoryIsSetAside();
    void reportPlotsTheHistorysFigures();
    void withoutServer();
    void activationWithoutConfigurationStartsNoDemo();
    void manPagesListEveryOption_data();
    void manPagesListEveryOption();
    void helpWrapsAtTheTerminalWidth_data();
    void helpWrapsAtTheTerminalWidth();
    void exporterServesTheFiguresWhenScraped();
    void withoutSessionBus();

private:
    void ageQueueFiles();
    QByteArrayList grepFiles(const QStringList &letters, const QString &pattern) const;
    // Returns a default CliRun, with status -1, when the test's own figures cannot be read, so the
    // caller's check of the status fails instead of comparing stale figures.
    CliRun statsWithFigures(const QString &format, bool detailed);
    std::vector<search::SearchMatch> walkOrder(const QByteArray &pattern,
                                               std::vector<size_t> *matchesAtSteps = nullptr);

    // Declared before the server and the connection, so it is destroyed after them: the folder
    // holds the spool that the server works on.
    TemporaryFolder m_base;
    QProcess m_server;
    // The test's own connection to the server that the command talks to. Its group table is shared
    // by the tests and changes with each LoadGroups() or ReadGroupStats(), so a test that compares
    // counts reads them again first.
    std::unique_ptr<TCorvane> m_corvane;
    int32_t m_group = -1; // a group with articles
    QString m_groupName;
    QString m_firstArticle;
    // The two articles are posted by the first row that needs them. Posting them again in each of
    // the six rows would raise the count of 2 that every row expects.
    bool m_twinsPosted = false;
};

void TestCli::initTestCase()
{
    QVERIFY(m_base.isValid());
    // Statistics runs keep their history in the user's data folder: the
    // test's own, not the machine's.
    qputenv("XDG_DATA_HOME", m_base.filePath(QStringLiteral("data")).toLocal8Bit());
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The environment variable above is set first because the server and every later run inherit
    // it at their start.
    QVERIFY(startDemoServer(m_server, QStringLiteral(CORVANE_SPOOLD),
                            m_base.filePath(QStringLiteral("spool")), 400));
    // Two empty groups whose names differ only in encoding (Latin-1 and UTF-8).
    for (const char *name : {"/spool/groups/caf\xe9", "/spool/groups/caf\xc3\xa9"})
        QVERIFY(::mkdir((QFile::encodeName(m_base.path()) + name).constData(), 0755) == 0);

    m_corvane = TCorvane::Create(connection::corvaneFactory());
    QVERIFY(m_corvane);
    // A mailbox whose name is not UTF-8 (Latin-1 "café"), with one mail.
    const QByteArray mailbox = m_corvane->ServerPath + "/mails/caf\xe9";
    QVERIFY(::mkdir(mailbox.constData(), 0755) == 0);
    std::FILE *mail = std::fopen((mailbox + "/1.eml").constData(), "w");
    // The result of fclose() counts as well, because a buffered write may fail only when the file
    // is closed.
    QVERIFY(mail && std::fputs("To: x\r\n\r\n", mail) >= 0 && std::fclose(mail) == 0);
    QVERIFY(m_corvane->LoadGroups());
    for (const TGroupInfo &group : m_corvane->Groups) {
        QVERIFY(m_corvane->ReadGroupStats(group.Index, false));
        // The first group that has articles is kept for the tests; the loop goes on so that the
        // counts and number ranges of all groups are read. The empty groups made above can never
        // be chosen.
        if (m_group < 0 && m_corvane->Groups[size_t(group.Index)].ArticleCount > 0)
            m_group = group.Index;
    }
    QVERIFY(m_group >= 0);
    const TGroupInfo &group = m_corvane->Groups[size_t(m_group)];
    m_groupName = QString::fromLocal8Bit(group.Name);
    int32_t first = group.ArtNoMin;
    // The lowest number of the range need not have an article, and an empty text means there is
    // none. The loop ends because the group was chosen for having articles: if 1 and 2 are gone,
    // it stops at 3.
    while (m_corvane->GetArticle(m_group, first, false).isEmpty())
        ++first;
    m_firstArticle = QString::number(first);
}

void TestCli::cleanupTestCase()
{
    // The connection is given up before the server is stopped, so it is never left open to a
    // server that has ended.
    m_corvane.reset();
    m_server.terminate();
    m_server.waitForFinished();
}

// All expected values are computed here, before the first row runs, from the same server the
// command will ask. Each row gives the arguments, the exit status, and either the whole output or
// a pattern. The statuses used are 0 for success, 1 for a search that found nothing and 2 for an
// error.
void TestCli::commands_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");        // the whole output, when not null
    QTest::addColumn<QByteArray>("outPattern"); // else a pattern the output holds
    QTest::addColumn<QByteArray>("errPattern"); // standard error; empty: must be empty

    const QByteArray g = m_groupName.toLocal8Bit();
    const QByteArray n = m_firstArticle.toLatin1();
    const int32_t artNo = n.toInt();
    QByteArray explanation;
    // One call gives both parts of the expected text: the score is returned and the explanation is
    // filled in. The output has the explanation's lines, a blank line and then the score.
    const int32_t score = m_corvane->TestScore(m_group, artNo, explanation);
    const QByteArray scoreTest = joinLines(text::splitTextLines(explanation)) +
                                 "\nScore: " + QByteArray::number(score) + '\n';
    const QByteArray scoreList = joinLines(text::splitTextLines(m_corvane->GetScoreList(m_group)));
    const QByteArray article = m_corvane->GetArticle(m_group, artNo, false);
    const QByteArray exported = m_corvane->GetArticle(m_group, artNo, true);
    // The Scores page's article list and rule tally of the group.
    QVERIFY(m_corvane->ListArticles(m_group));
    scores::sortArticles(m_corvane->Articles, QCollator(QLocale()));
    QList<QByteArray> articleLines;
    std::vector<int32_t> numbers;
    for (const connection::ArticleItem &item : m_corvane->Articles) {
        articleLines << QByteArray::number(item.ArtNo) + '\t' + item.Line;
        numbers.push_back(item.ArtNo);
    }
    const QByteArray articleList = joinLines(articleLines);
    scores::ScoreTally tally(m_corvane->GetScoreList(m_group));
    // The tally is filled by this walk over the numbers. All three expected forms below, text, CSV
    // and JSON, are made from the same filled tally.
    QVERIFY(scores::runScoreTally(*m_corvane, m_group, numbers, tally, {}));
    const QByteArray tallyLines = joinLines(scores::tallyLines(g, int32_t(numbers.size()), tally));
    const QByteArray tallyCsv = joinLines(scores::tallyCsv(tally));
    const QByteArray tallyJson = scores::tallyJson(g, int32_t(numbers.size()), tally);
    // The View files page's entries, the files of "Logs" and the first one's lines.
    const QString serverPath = QString::fromLocal8Bit(m_corvane->ServerPath);
    QByteArray entries;
    // The names are written in their readable form. A mailbox whose bytes are not UTF-8 is
    // therefore listed in an escaped spelling, the one that a row below passes back as an
    // argument.
    for (const QString &entry : fileview::serverEntries(serverPath))
        entries += platform::readableFileName(entry).toUtf8() + '\n';
    const QString logs = fileview::entryDirectory(serverPath, QStringLiteral("Logs"));
    const QStringList logFiles = platform::listFiles(logs);
    QVERIFY(!logFiles.isEmpty());
    QByteArray logList;
    for (const QString &file : logFiles)
        logList += file.toLocal8Bit() + '\n';
    const QByteArray log = logFiles.first().toLocal8Bit();
    const QByteArray logText = joinLines(text::splitTextLines(
        fileview::readViewFile(fileview::joinPath(logs, logFiles.first())).text));
    // These two differ although both have no bytes: a null array means that the output is checked
    // by the pattern instead, while the non-null empty one demands that the output be empty.
    // Swapping them in a row changes what it checks.
    const QByteArray none;
    const QByteArray empty("");
    // One above the highest number of the group, so the smallest number that is outside its range
    // at the upper end.
    const QByteArray beyond = QByteArray::number(m_corvane->Groups[size_t(m_group)].ArtNoMax + 1);

    // clang-format off
    QTest::newRow("version") << QByteArrayList{"--version"} << 0 << none << QByteArray("^zedora-cli \\d+\\.\\d+") << empty;
    QTest::newRow("help") << QByteArrayList{"--help"} << 0 << none << QByteArray("Commands:\n  stats ") << empty;
    QTest::newRow("command help") << QByteArrayList{"stats", "--help"} << 0 << none << QByteArray("^Usage: zedora-cli stats \\[options\\]") << empty;
    // Help asked for before the command's name must still be that command's help, not the general
    // one.
    QTest::newRow("help before command") << QByteArrayList{"--help", "article"} << 0 << none << QByteArray("^Usage: zedora-cli article \\[options\\] GROUP ARTNO") << empty;
    QTest::newRow("no command") << QByteArrayList{} << 2 << empty << none << QByteArray("^zedora-cli: no command given");
    QTest::newRow("unknown command") << QByteArrayList{"stat"} << 2 << empty << none << QByteArray("^zedora-cli: unknown command \"stat\"");
    QTest::newRow("unknown option") << QByteArrayList{"stats", "--bogus"} << 2 << empty << none << QByteArray("^zedora-cli: stats: Unknown option '--bogus' \\(see");
    QTest::newRow("unknown letter") << QByteArrayList{"search", "-a", "-Z", "x"} << 2 << empty << none << QByteArray("^zedora-cli: search: Unknown option '-Z' \\(see");
    // An unknown option before any command is reported without a command's name, and the line ends
    // right after the option. The rows above expect the command's name and a hint instead.
    QTest::newRow("unknown global option") << QByteArrayList{"--bogus"} << 2 << empty << none << QByteArray("^zedora-cli: Unknown option '--bogus'\n$");
    QTest::newRow("missing argument") << QByteArrayList{"article", g} << 2 << empty << none << QByteArray("^zedora-cli: article: expected GROUP ARTNO");
    QTest::newRow("extra argument") << QByteArrayList{"scores", g, n, n} << 2 << empty << none << QByteArray("^zedora-cli: scores: expected GROUP \\[ARTNO\\]");
    QTest::newRow("bad format") << QByteArrayList{"stats", "--format", "xml"} << 2 << empty << none << QByteArray("invalid value \"xml\" for --format \\(text, csv, json or prometheus\\)");
    QTest::newRow("article") << QByteArrayList{"article", g, n} << 0 << article << none << empty;
    QTest::newRow("article export") << QByteArrayList{"article", "--export", g, n} << 0 << exported << none << empty;
    QTest::newRow("article beyond range") << QByteArrayList{"article", g, beyond} << 2 << empty << none << "^zedora-cli: article: no article " + beyond + " in " + g + "\n$";
    // A number followed by a letter is refused as a whole; the leading 7 is not taken as the
    // article number.
    QTest::newRow("article number not a number") << QByteArrayList{"article", g, "7x"} << 2 << empty << none << QByteArray("not an article number: \"7x\"");
    QTest::newRow("unknown group") << QByteArrayList{"article", "no.such.group", n} << 2 << empty << none << QByteArray("no newsgroup named \"no.such.group\"");
    QTest::newRow("group name is exact") << QByteArrayList{"scores", g.toUpper()} << 2 << empty << none << QByteArray("no newsgroup named");
    QTest::newRow("score list") << QByteArrayList{"scores", g} << 0 << scoreList << none << empty;
    QTest::newRow("score test") << QByteArrayList{"scores", g, n} << 0 << scoreTest << none << empty;
    // The quiet option is given both before and after the command's name, and both places are
    // accepted. It leaves the result itself untouched.
    QTest::newRow("score test quiet") << QByteArrayList{"-q", "scores", "--quiet", g, n} << 0 << scoreTest << none << empty;
    QTest::newRow("article list") << QByteArrayList{"scores", "--articles", g} << 0 << articleList << none << empty;
    // The number of threads must not show in the output: one thread and three give the same bytes
    // as the default, in the same order.
    QTest::newRow("article list one thread") << QByteArrayList{"scores", "--articles", "-j", "1", g} << 0 << articleList << none << empty;
    QTest::newRow("article list three threads") << QByteArrayList{"scores", "--articles", "--threads", "3", g} << 0 << articleList << none << empty;
    QTest::newRow("article list too many threads") << QByteArrayList{"scores", "--articles", "-j", "17", g} << 2 << empty << none << QByteArray("invalid value \"17\" for --threads");
    QTest::newRow("rule tally") << QByteArrayList{"scores", "--tally", g} << 0 << tallyLines << none << empty;
    QTest::newRow("rule tally csv") << QByteArrayList{"scores", "--tally", "--format", "csv", g} << 0 << tallyCsv << none << empty;
    QTest::newRow("rule tally json") << QByteArrayList{"scores", "--tally", "-f", "json", g} << 0 << tallyJson << none << empty;
    QTest::newRow("format without tally") << QByteArrayList{"scores", "-f", "csv", g} << 2 << empty << none << QByteArray("--format goes with --tally");
    QTest::newRow("tally with number") << QByteArrayList{"scores", "--tally", g, n} << 2 << empty << none << QByteArray("--articles and --tally take no ARTNO");
    QTest::newRow("file entries") << QByteArrayList{"files"} << 0 << entries << none << empty;
    QTest::newRow("files of an entry") << QByteArrayList{"files", "logs"} << 0 << logList << none << empty;
    // Two limits make three columns: under one minute, from there to under one day, and one day or
    // older. The last group of the pattern repeats for each queue and reaches to the end, so no
    // other line may appear.
    QTest::newRow("queues by other buckets") << QByteArrayList{"queues", "--buckets", "1m,1d", "-f", "csv"} << 0 << none << QByteArray("^\"queue\";\"files\";\"bytes\";\"oldest age \\(s\\)\";\"under_1m\";\"under_1d\";\"1d_or_older\"\n(\"[^\"]+\";\\d+;\\d+;\\d+;\\d+;\\d+;\\d+\n)+$") << empty;
    QTest::newRow("mail queue by destination") << QByteArrayList{"queues", "--by", "destination", "-f", "csv"} << 0 << none << QByteArray("^\"queue\";\"files\";\"bytes\";\"oldest age \\(s\\)\";\"under_5m\";\"under_1h\";\"under_1d\";\"1d_or_older\"\n(\"[-a-z0-9.()]+\";\\d+;\\d+;\\d+;\\d+;\\d+;\\d+;\\d+\n)+$") << empty;
    QTest::newRow("by destination, not for prometheus") << QByteArrayList{"queues", "--by", "destination", "-f", "prometheus"} << 2 << empty << none << QByteArray("--by destination prints text, csv or json");
    QTest::newRow("files of an entry, long") << QByteArrayList{"files", "-l", "Mail -> admin"} << 0 << none << QByteArray("^Size +Age +Modified +Name\n(\\d+ +\\d+ (s|min|h|d)( \\d+ (s|min|h))? +\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +\\S+\n)+$") << empty;
    QTest::newRow("long without an entry") << QByteArrayList{"files", "-l"} << 2 << empty << none << QByteArray("-l lists the files of an ENTRY");
    QTest::newRow("a file's lines") << QByteArrayList{"files", "Logs", log} << 0 << logText << none << empty;
    // A name that leads out of the entry's folder is refused although the file it starts towards
    // has the name of a real log. The backslashes escape the dots for the pattern.
    QTest::newRow("a file outside the entry") << QByteArrayList{"files", "Logs", "../" + log} << 2 << empty << none << "^zedora-cli: files: no file \"\\.\\./" + log;
    // The argument holds a backslash, an x and two digits as plain characters, the spelling in
    // which the outputs name such a mailbox. It must lead to the folder whose name holds the
    // single byte.
    QTest::newRow("a mailbox named in bytes that are not UTF-8") << QByteArrayList{"files", "Mail -> caf\\xe9"} << 0 << QByteArray("1.eml\n") << none << empty;
    QTest::newRow("an entry that is none") << QByteArrayList{"files", "Mail -> ../groups"} << 2 << empty << none << QByteArray("^zedora-cli: files: ");
    QTest::newRow("score test of no article") << QByteArrayList{"scores", g, beyond} << 2 << empty << none << "no article " + beyond;
    QTest::newRow("stats json") << QByteArrayList{"stats", "--format", "json"} << 0 << none << QByteArray("\"articlesTotal\": 400,") << empty;
    QTest::newRow("stats output file unwritable") << QByteArrayList{"stats", "-f", "json", "-o", "/nonexistent/dir/x.json"} << 2 << empty << none << QByteArray("^zedora-cli: stats: .*x\\.json");
    QTest::newRow("search matches") << QByteArrayList{"search", "-a", "Zorblaxian"} << 0 << none << QByteArray("^[^:\\n]+: .* \\(FROM: .*, DATE: .*\\)\\n") << empty;
    QTest::newRow("search -n") << QByteArrayList{"search", "-a", "-n", "Zorblaxian"} << 0 << none << QByteArray("^([^:\\n]+:\\d+: .* \\(FROM: .*, DATE: .*\\)\\n)+$") << empty;
    QTest::newRow("search nothing") << QByteArrayList{"search", "--all-groups", "no such text anywhere"} << 1 << empty << none << empty;
    // The pattern has 9 characters, so offset 9 is its end, where the closing bracket is missed.
    QTest::newRow("search bad pattern") << QByteArrayList{"search", "-a", "(unclosed"} << 2 << empty << none << QByteArray("^zedora-cli: search: invalid pattern \"\\(unclosed\": missing \\) at offset 9\n$");
    QTest::newRow("search no group chosen") << QByteArrayList{"search", "x"} << 2 << empty << none << QByteArray("no newsgroup chosen");
    QTest::newRow("search unknown group") << QByteArrayList{"search", "-g", "no.such.group", "x"} << 2 << empty << none << QByteArray("no newsgroup named \"no.such.group\"");
    QTest::newRow("search a group named as the outputs name it") << QByteArrayList{"search", "-g", "caf\\xe9", "x"} << 1 << empty << none << empty;
    // The two encodings of this name are different groups. Both are empty, so a search in either
    // ends with status 1, and in JSON it still prints its figures.
    QTest::newRow("search a group whose name differs only in encoding") << QByteArrayList{"search", "-g", "caf\xc3\xa9", "-f", "json", "x"} << 1 << none << QByteArray("\"total\": 0") << empty;
    QTest::newRow("search bad scope") << QByteArrayList{"search", "-a", "--in", "subject", "x"} << 2 << empty << none << QByteArray("invalid value \"subject\" for --in \\(all, header or body\\)");
    QTest::newRow("search bad format") << QByteArrayList{"search", "-a", "-f", "xml", "x"} << 2 << empty << none << QByteArray("invalid value \"xml\" for --format \\(lines, csv, json, jsonl or ids\\)");
    QTest::newRow("search ids") << QByteArrayList{"search", "-a", "--format", "ids", "Zorblaxian"} << 0 << none << QByteArray("^(<[^>\\s]+@[^>\\s]+>\\n)+$") << empty;
    // A quotation mark inside a summary is doubled in CSV, so the pattern accepts either a
    // character that is no quotation mark or a pair of them.
    QTest::newRow("search csv") << QByteArrayList{"search", "-a", "-f", "csv", "Zorblaxian"} << 0 << none << QByteArray("^Group;Number;Summary;Message-ID\\n(\"[^\"]+\";\\d+;\"([^\"]|\"\")*\";\"<[^\"]*>\"\\n)+$") << empty;
    QTest::newRow("search json") << QByteArrayList{"search", "-a", "-f", "json", "--in", "header", "Subject: Re:"} << 0 << none << QByteArray("\"in\": \"header\",\\n    \"matchCount\": \\d+,\\n    \"matches\": \\[\\n        \\{") << empty;
    QTest::newRow("search count") << QByteArrayList{"search", "-a", "--count-total", "Zorblaxian"} << 0 << none << QByteArray("^[1-9]\\d*\n$") << empty;
    QTest::newRow("search count of nothing") << QByteArrayList{"search", "-a", "--count-total", "no such text anywhere"} << 1 << QByteArray("0\n") << none << empty;
    // A dot matches every article, so the limit decides the count. A search that stops at its
    // limit still counts as one that found something and ends with 0.
    QTest::newRow("search count up to the limit") << QByteArrayList{"search", "-a", "--count-total", "--max-total", "3", "."} << 0 << QByteArray("3\n") << none << empty;
    // With at most 0 matches taken per group nothing is found, which gives status 1 and not an
    // error.
    QTest::newRow("search max-count 0") << QByteArrayList{"search", "-a", "-m", "0", "."} << 1 << empty << none << empty;
    QTest::newRow("search bad max-count") << QByteArrayList{"search", "-a", "-m", "-1", "."} << 2 << empty << none << QByteArray("invalid value \"-1\" for --max-count");
    QTest::newRow("search stream json") << QByteArrayList{"search", "-a", "--stream", "-f", "json", "."} << 2 << empty << none << QByteArray("--stream writes lines, csv or ids; jsonl streams JSON");
    // Every article matches, so the walk stops after its second one: two numbers walked, two
    // articles searched, two matches, and the result is marked as not complete. The total still
    // names all 400 articles.
    QTest::newRow("search json counts") << QByteArrayList{"search", "-a", "-f", "json", "--max-total", "2", "."} << 0 << none << QByteArray("\"complete\": false,(.|\n)*\"matchCount\": 2,(.|\n)*\"numbersWalked\": 2,(.|\n)*\"searched\": 2,(.|\n)*\"total\": 400") << empty;
    QTest::newRow("stats text") << QByteArrayList{"stats"} << 0 << none << QByteArray("^Statistics for .*\\n.*\\n\\n +\\d+ newsgroups\\n") << empty;
    QTest::newRow("stats csv") << QByteArrayList{"stats", "-d", "--format=csv"} << 0 << none << QByteArray("\\n\"newsgroups\";\"articles total\";.*;\"bytes avg.\"\\n") << empty;
    // clang-format on
}

void TestCli::commands()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, outPattern);
    QFETCH(QByteArray, errPattern);

    QStringList args;
    // The bytes are decoded by the locale here and encoded again when the process starts, so names
    // and patterns in the table are written as the bytes that the command should get.
    for (const QByteArray &argument : arguments)
        args << QString::fromLocal8Bit(argument);
    const CliRun run = runCli(args);
    QCOMPARE(run.status, status);
    // A null value selects the pattern. An empty value that is not null is compared like any other
    // output, so unexpected text fails the row.
    if (!out.isNull())
        QCOMPARE(run.out, out);
    else
        QVERIFY2(matches(outPattern, run.out), run.out.left(400).constData());
    if (errPattern.isEmpty()) {
        QCOMPARE(run.err, QByteArray());
    } else {
        QVERIFY2(matches(errPattern, run.err), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1); // an error is one line
    }
}

// The rows of a test run once after Quick and once after Detailed.
static void quickAndDetailedRows()
{
    QTest::addColumn<bool>("detailed");
    QTest::newRow("quick") << false;
    QTest::newRow("detailed") << true;
}

void TestCli::statsJsonHoldsTheRunsFigures_data()
{
    quickAndDetailedRows();
}

// `zedora-cli stats` in `format`, then the same figures read into the test's
// own connection for comparison.
CliRun TestCli::statsWithFigures(const QString &format, bool detailed)
{
    QStringList arguments{QStringLiteral("stats"), QStringLiteral("--format=") + format};
    if (detailed)
        arguments << QStringLiteral("--detailed");
    CliRun run = runCli(arguments);
    // The figures are read after the run, which leaves them in m_corvane for the caller. No
    // article is posted in between, so both readings see the same spool.
    if (!m_corvane->LoadGroups() || !m_corvane->ReadAllStats(detailed))
        return {};
    return run;
}

void TestCli::statsJsonHoldsTheRunsFigures()
{
    QFETCH(bool, detailed);
    const CliRun run = statsWithFigures(QStringLiteral("json"), detailed);
    QCOMPARE(run.status, 0);

    // Output that is not valid JSON gives an empty object here, and the comparisons with the
    // groups' figures below then fail.
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(json.value(u"newsgroups").toInt(), m_corvane->GroupCount);
    QCOMPARE(json.value(u"articlesTotal").toInt(), m_corvane->ArticlesTotal);
    QCOMPARE(json.value(u"articlesMax").toInt(), m_corvane->ArticlesMax);
    QCOMPARE(json.value(u"articlesMaxGroup").toString().toLocal8Bit(),
             m_corvane->Groups[size_t(m_corvane->ArticlesMaxGroup)].Name);
    QCOMPARE(json.value(u"articlesAvg").toInt(), m_corvane->ArticlesAvg);
    // The fallback -1 stands for a missing key. After a quick run the sizes must be left out
    // altogether: a size of 0 in the output would fail this check.
    QCOMPARE(json.value(u"bytesTotal").toInteger(-1), detailed ? m_corvane->BytesTotal : -1);
    const QJsonArray groups = json.value(u"groups").toArray();
    QCOMPARE(groups.size(), qsizetype(m_corvane->Groups.size()));
    for (const TGroupInfo &info : m_corvane->Groups) {
        // The array is indexed by the group's own index, so the test also requires the groups to
        // be printed in the order of the loaded table.
        const QJsonObject group = groups[info.Index].toObject();
        QCOMPARE(group.value(u"name").toString(), text::groupNameText(info.Name));
        QCOMPARE(group.value(u"articles").toInt(), info.ArticleCount);
        QCOMPARE(group.value(u"articlesPercent").toDouble(), double(info.ArticlesPercent));
        QCOMPARE(group.value(u"bytes").toInteger(-1), detailed ? info.Bytes : -1);
        QCOMPARE(group.value(u"bytesAvg").toInt(-1), detailed ? info.BytesAvg : -1);
    }
}

void TestCli::statsLinesAreTheReportsAndTheCsvs_data()
{
    QTest::addColumn<bool>("detailed");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("toFile");
    QTest::newRow("quick report") << false << QStringLiteral("text") << false;
    QTest::newRow("detailed report") << true << QStringLiteral("text") << false;
    QTest::newRow("detailed report saved") << true << QStringLiteral("text") << true;
    QTest::newRow("quick csv") << false << QStringLiteral("csv") << false;
    QTest::newRow("detailed csv saved") << true << QStringLiteral("csv") << true;
}

// The command's lines are those of the page's units for the same spool. The
// date and the time the run took may differ by the clock.
void TestCli::statsLinesAreTheReportsAndTheCsvs()
{
    QFETCH(bool, detailed);
    QFETCH(QString, format);
    QFETCH(bool, toFile);
    QStringList arguments{QStringLiteral("stats"), QStringLiteral("--format"), format};
    if (detailed)
        arguments << QStringLiteral("--detailed");
    const QString file = m_base.filePath(QStringLiteral("stats.out"));
    if (toFile)
        arguments << QStringLiteral("--output") << file;
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());

    // The table is read again with the same kind of run as the command's, because the quick and
    // the detailed report hold different columns.
    QVERIFY(m_corvane->LoadGroups());
    QVERIFY(m_corvane->ReadAllStats(detailed));
    const QDateTime now = QDateTime::currentDateTime();
    QList<QByteArray> expected =
        format == QLatin1String("csv")
            ? stats::reportCsv(*m_corvane, text::regionalSettings(), now)
            : stats::reportLines(*m_corvane, detailed, 0, text::regionalSettings(), now);
    QByteArray output = run.out;
    if (toFile) {
        // With an output file nothing may go to standard output. The file uses CR LF, and the two
        // counts agree only if no line feed stands alone; after the replacement both ways of
        // output can be compared by the same code.
        QCOMPARE(output, QByteArray());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        output = saved.readAll();
        QVERIFY(output.endsWith("\r\n"));
        QCOMPARE(output.count('\n'), output.count("\r\n")); // saved as the page saves
        output.replace("\r\n", "\n");
    }
    QList<QByteArray> lines = output.split('\n');
    // Splitting text that ends in a line feed leaves an empty last piece. Taking it off both
    // proves the final line feed and makes the number of lines comparable.
    QCOMPARE(lines.takeLast(), QByteArray()); // every line ends in a line feed
    QCOMPARE(lines.size(), expected.size());
    QVERIFY(lines[1].size() > 8); // the date
    // The second line holds the date and the last line of the text report the time needed. Both
    // are checked for their form and then overwritten with the expected line, so the comparison of
    // the whole lists covers everything else. The CSV has no line for the time needed.
    lines[1] = expected[1];
    if (format == QLatin1String("text")) {
        QVERIFY2(lines.last().startsWith("(Time needed: "), lines.last().constData());
        lines.last() = expected.last();
    }
    QCOMPARE(lines, expected);
}

// What grep finds in the spool's article files, as "GROUP NUMBER" lines,
// sorted: an article is a line to zedora-cli and a file to grep.
QByteArrayList TestCli::grepFiles(const QStringList &letters, const QString &pattern) const
{
    const QString groups =
        QString::fromLocal8Bit(m_corvane->ServerPath) + QStringLiteral("/groups");
    QProcess grep;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // In the C locale grep takes each byte as a character, so articles stored in Latin-1 are
    // searched like the others and not treated as badly encoded text.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    grep.setProcessEnvironment(environment);
    // The outgoing queue and hidden files lie below the same folder but are no articles of a
    // group, so they are left out. The pattern follows -e, which keeps one that begins with a
    // hyphen from being read as an option.
    grep.start(QStringLiteral("grep"), QStringList{QStringLiteral("-r"), QStringLiteral("-i")} +
                                           letters +
                                           QStringList{QStringLiteral("--exclude-dir=news.out"),
                                                       QStringLiteral("--exclude=.*"),
                                                       QStringLiteral("-e"), pattern, groups});
    // The returned line names the trouble. It can equal no real result, so the caller's comparison
    // fails and prints it.
    if (!grep.waitForFinished(60000))
        return {QByteArrayLiteral("grep did not finish")};
    QByteArrayList found;
    const QByteArray prefix = QFile::encodeName(groups) + '/';
    for (const QByteArray &path : grep.readAllStandardOutput().split('\n')) {
        if (!path.startsWith(prefix))
            continue;
        // The path below the groups folder is turned into the form that the command prints:
        // "comp.lang.c/12" becomes "comp.lang.c 12". Pieces without the prefix, such as the empty
        // one after the last line feed, are skipped above.
        QByteArray groupAndNumber = path.mid(prefix.size());
        groupAndNumber.replace('/', ' ');
        found << groupAndNumber;
    }
    std::sort(found.begin(), found.end());
    return found;
}

void TestCli::grepLettersAsGrepHasThem_data()
{
    QTest::addColumn<QStringList>("letters");     // zedora-cli search's, besides -a -l
    QTest::addColumn<QStringList>("grepLetters"); // grep's, besides -r -i
    QTest::addColumn<QString>("pattern");
    const auto row = [](const char *name, const QStringList &letters, const QStringList &grep,
                        const char *pattern) {
        QTest::newRow(name) << letters << grep << QString::fromLatin1(pattern);
    };
    const QString l = QStringLiteral("-l");
    const QString w = QStringLiteral("-w");
    const QString v = QStringLiteral("-v");
    const QString F = QStringLiteral("-F");
    const QString E = QStringLiteral("-E");
    const QString i = QStringLiteral("-i");
    row("regular expression", {}, {l, E}, "uucp|overview");
    row("-i is case-insensitive as always", {i}, {l, E}, "ZORBLAXIAN");
    row("-w whole words", {w}, {l, w, E}, "test");
    // The pattern ends in a character that is not part of a word, where a plain word boundary on
    // its right would ask for a word character next. The expected list comes from grep, so the row
    // holds the command to grep's rule for such an end.
    row("-w at a non-word character", {w}, {l, w, E}, "c\\+\\+");
    row("-F fixed string", {F}, {l, F}, "comp.lang.c++");
    // Taken as a regular expression, this pattern would also match "ibm". As a fixed string it
    // needs a real dot between the letters.
    row("-F no dot for any byte", {F}, {l, F}, "i.m");
    row("-F -w", {F, w}, {l, F, w}, "lang.c");
    // The reverse for grep is -L, files without any matching line. Its -v with -l would list files
    // that have at least one line without a match, which is nearly every article.
    row("-v articles without a match", {v}, {QStringLiteral("-L"), E}, "uucp|overview");
    row("-v -w", {v, w}, {QStringLiteral("-L"), w, E}, "test");
    row("-v -F", {v, F}, {QStringLiteral("-L"), F}, "c++");
}

// The grep letters select the articles that grep selects among the spool's
// article files.
void TestCli::grepLettersAsGrepHasThem()
{
    QFETCH(QStringList, letters);
    QFETCH(QStringList, grepLetters);
    QFETCH(QString, pattern);
    const QByteArrayList expected = grepFiles(grepLetters, pattern);
    // An empty list would let the test pass without showing anything, so each row's pattern must
    // find something in the demo spool.
    QVERIFY(!expected.isEmpty());
    const CliRun run =
        runCli(QStringList{QStringLiteral("search"), QStringLiteral("-a"), QStringLiteral("-l")} +
               letters + QStringList{pattern});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    QByteArrayList found = run.out.split('\n');
    QCOMPARE(found.takeLast(), QByteArray());
    // grep lists files in the order of the directories and the command in the order of its walk.
    // Both lists are sorted by bytes, so this test is about which articles are found and not about
    // their order.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, expected);
}

void TestCli::grepCountsPerGroup_data()
{
    QTest::addColumn<QStringList>("letters");
    QTest::addColumn<int>("maxPerGroup"); // -1: none
    QTest::newRow("-c") << QStringList{QStringLiteral("-c")} << -1;
    QTest::newRow("-c -m 2") << QStringList{QStringLiteral("-c"), QStringLiteral("-m"),
                                            QStringLiteral("2")}
                             << 2;
}

// -c prints "GROUP:COUNT" for every group searched, matched or not, as grep
// -c does per file, the group in the outputs' one form; -m N takes at most N
// of each group.
void TestCli::grepCountsPerGroup()
{
    QFETCH(QStringList, letters);
    QFETCH(int, maxPerGroup);
    const QString pattern = QStringLiteral("uucp");
    std::map<QByteArray, int> perGroup;
    // Every group starts at 0, so that groups without a match, the two empty ones included, appear
    // in the expected output too.
    for (const TGroupInfo &group : m_corvane->Groups)
        perGroup[group.Name] = 0;
    // The group's name ends at the space that grepFiles() put in place of the slash.
    for (const QByteArray &line : grepFiles({QStringLiteral("-l")}, pattern))
        ++perGroup[line.left(line.indexOf(' '))];
    QByteArray expected;
    QList<QByteArray> names;
    for (const TGroupInfo &group : m_corvane->Groups)
        names << group.Name;
    for (const QByteArray &name : names) {
        const int count = perGroup[name];
        // The limit works per group: with at most 2, a group with 5 matches is expected as 2 and a
        // group with 1 as 1. The groups follow the loaded table, so the order of the output is
        // checked as well.
        expected += text::groupNameUtf8(name) + ':' +
                    QByteArray::number(maxPerGroup < 0 ? count : std::min(count, maxPerGroup)) +
                    '\n';
    }
    const CliRun run = runCli(QStringList{QStringLiteral("search"), QStringLiteral("-a")} +
                              letters + QStringList{pattern});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, expected);
}

// Every line of --format jsonl is one JSON object that Python reads on its
// own, as a reader of the stream takes them: the matches, each with its
// summary's parts, then one summary object counting them.
void TestCli::jsonLinesParseOneByOne()
{
    // The script reads line by line and stops with an assertion, and so a nonzero exit status, at
    // the first line that is wrong. A chained comparison at its end demands that the summary's
    // count equal the matches seen and be above 0. It prints the count for the comparison below.
    static const char Script[] = R"py(
import json, sys
matches = 0
summaries = []
for line in sys.stdin:
    item = json.loads(line)
    data = item["data"]
    if item["type"] == "match":
        assert not summaries, "a match after the summary"
        assert data["line"] == data["group"] + ": " + data["summary"], data
        assert data["summary"] == "%s (FROM: %s, DATE: %s)" % (data["subject"], data["from"], data["date"]), data
        assert isinstance(data["artNo"], int) and data["messageId"].startswith("<"), data
        matches += 1
    else:
        assert item["type"] == "summary", item
        summaries.append(data)
assert len(summaries) == 1 and summaries[0]["matchCount"] == matches > 0, (matches, summaries)
assert summaries[0]["pattern"] == "Zorblaxian" and summaries[0]["complete"], summaries
print(matches)
)py";
    QProcess cli;
    QProcess python;
    // The pipe between the two processes must be set up before either of them starts. The output
    // of the command then goes straight to Python and cannot be read here.
    cli.setStandardOutputProcess(&python);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(Script)});
    cli.start(QStringLiteral(ZEDORA_CLI),
              {QStringLiteral("search"), QStringLiteral("-a"), QStringLiteral("-f"),
               QStringLiteral("jsonl"), QStringLiteral("Zorblaxian")});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(python.waitForFinished(60000));
    const QByteArray err = python.readAllStandardError();
    QVERIFY2(python.exitCode() == 0, err.constData());
    const CliRun count = runCli({QStringLiteral("search"), QStringLiteral("-a"),
                                 QStringLiteral("--count-total"), QStringLiteral("Zorblaxian")});
    // Both are a number and a line feed, so the count that Python made of the stream must equal
    // what a separate counting run prints.
    QCOMPARE(python.readAllStandardOutput(), count.out);
}

void TestCli::searchLinesAreTheSearchsMatches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("format");
    QTest::newRow("whole text") << QStringLiteral("zorblax|gateway") << QStringLiteral("all")
                                << QStringLiteral("lines");
    QTest::newRow("header") << QStringLiteral("Subject: Re:") << QStringLiteral("header")
                            << QStringLiteral("lines");
    QTest::newRow("body") << QStringLiteral("^\r\n\r\n") << QStringLiteral("body")
                          << QStringLiteral("lines");
    QTest::newRow("csv") << QStringLiteral("zorblax|gateway") << QStringLiteral("all")
                         << QStringLiteral("csv");
    QTest::newRow("ids") << QStringLiteral("re:") << QStringLiteral("header")
                         << QStringLiteral("ids");
}

// The command prints the matches of the page's search unit, in the order of
// the page's list, and the lines that the page saves.
void TestCli::searchLinesAreTheSearchsMatches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, scope);
    QFETCH(QString, format);
    const CliRun run =
        runCli({QStringLiteral("search"), QStringLiteral("--all-groups"), QStringLiteral("--in"),
                scope, QStringLiteral("--format"), format, pattern});
    QCOMPARE(run.err, QByteArray());

    QVERIFY(m_corvane->LoadGroups());
    // The names given to --in map to the three scopes of the search unit; a name other than
    // "header" or "body", here "all", means the whole text.
    const search::SearchScope searchScope =
        scope == QLatin1String("header") ? search::SearchScope::HeaderOnly
        : scope == QLatin1String("body") ? search::SearchScope::BodyOnly
                                         : search::SearchScope::HeaderAndBody;
    search::MatchList matches;
    search::SearchCallbacks callbacks;
    callbacks.scope = [searchScope] { return searchScope; };
    callbacks.onMatch = [&matches](const search::SearchMatch &match) { matches.add(match); };
    // The unit gets the pattern as bytes in the locale's encoding, the form in which the command
    // receives its argument.
    search::ArticleSearch search(*m_corvane, pattern.toLocal8Bit(), callbacks);
    std::vector<int32_t> all;
    for (const TGroupInfo &group : m_corvane->Groups)
        all.push_back(group.Index);
    search.run(all);
    // At least two matches are needed, since a single one could not show whether the order is
    // right.
    QVERIFY(matches.size() > 1);

    QList<QByteArray> expected;
    if (format == QLatin1String("csv")) {
        expected = search::matchesCsv(matches);
    } else if (format == QLatin1String("ids")) {
        expected = search::matchesIds(matches);
    } else {
        // Matches are stored as they are found, and listOrder() gives the positions in the order
        // of the page's list. The lines must be taken through it; walking the list directly would
        // give the order of the walk, which is what --stream prints.
        for (const uint32_t i : matches.listOrder())
            expected << matches[i].line();
    }
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, joinLines(expected));
}

// Every match of `pattern` in all groups as the search unit finds them: the
// walk's order; and how many it had found at each of its steps.
std::vector<search::SearchMatch> TestCli::walkOrder(const QByteArray &pattern,
                                                    std::vector<size_t> *matchesAtSteps)
{
    std::vector<search::SearchMatch> matches;
    search::SearchCallbacks callbacks;
    callbacks.onMatch = [&matches](const search::SearchMatch &match) { matches.push_back(match); };
    search::ArticleSearch search(*m_corvane, pattern, callbacks);
    std::vector<int32_t> all;
    // If the groups cannot be loaded, the search runs over no group and the result is empty.
    // Callers that take the first match rely on the demo spool having some.
    if (m_corvane->LoadGroups()) {
        for (const TGroupInfo &group : m_corvane->Groups)
            all.push_back(group.Index);
    }
    // The number of matches so far is noted at each yield, so the numbers never fall: 0, 3, 3, 7
    // would mean that the second step found three matches, the third none and the fourth four.
    // interruptEndsTheWalk() uses them to tell where a stopped walk must end.
    search.run(all, {.onYield = [&] {
                   if (matchesAtSteps)
                       matchesAtSteps->push_back(matches.size());
               }});
    return matches;
}

void TestCli::streamPrintsInWalkOrder_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("lines") << QStringLiteral("lines");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("ids") << QStringLiteral("ids");
}

void TestCli::streamPrintsInWalkOrder()
{
    QFETCH(QString, format);
    const QByteArray pattern("zorblax|gateway");
    QList<QByteArray> expected;
    // The heading is a line of its own before any match, since a stream cannot wait for the
    // matches to know what to print.
    if (format == QLatin1String("csv"))
        expected << search::MatchesCsvHeading;
    for (const search::SearchMatch &match : walkOrder(pattern)) {
        if (format == QLatin1String("csv"))
            expected << search::matchCsv(search::viewOf(match));
        else if (format == QLatin1String("ids"))
            expected << match.messageId;
        else
            expected << match.line();
    }
    // With one thread the articles are searched one after another, so the stream has the same
    // order as walkOrder(), which is compared here without sorting.
    const CliRun run =
        runCli({QStringLiteral("search"), QStringLiteral("--stream"), QStringLiteral("-j1"),
                QStringLiteral("-a"), QStringLiteral("-f"), format, QString::fromLatin1(pattern)});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, joinLines(expected));
}

// `| head -1` gets the first match of the walk and ends the search: the
// command ends by SIGPIPE, as grep does, and says nothing.
void TestCli::streamEndsWhenTheReaderGoes()
{
    // The program's path is passed after the script and becomes $0 there, which avoids quoting it
    // inside the script. PIPESTATUS is a feature of bash, hence that shell; it is written to
    // standard error because standard output holds the line that head let through.
    const CliRun run =
        runCli({QStringLiteral("-c"),
                QStringLiteral("\"$0\" search --stream -j1 --all-groups . | head -1; "
                               "echo \"${PIPESTATUS[0]}\" >&2"),
                QStringLiteral(ZEDORA_CLI)},
               QProcessEnvironment::systemEnvironment(), QStringLiteral("bash"));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, joinLines({walkOrder(".").front().line()}));
    // A shell reports a process ended by a signal as 128 plus the signal's number, and SIGPIPE is
    // 13. The command's own standard error would show up before this number, so the comparison
    // also proves that it wrote nothing there.
    QCOMPARE(run.err, QByteArray("141\n"));
}

// Ctrl+C ends the walk at its next step; the matches before it are written
// whole, and the command ends by SIGINT. Its output goes into a pipe of one
// page that the test reads only after the signal, so the walk is still
// running when it comes.
void TestCli::interruptEndsTheWalk()
{
    const QString fifo = m_base.filePath(QStringLiteral("stream.fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // Opened without blocking, the read end is ready at once although no writer exists yet. It
    // must be open before the command starts, because opening a FIFO for writing waits for a
    // reader.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });
    // The kernel may round the size up, and the call returns the size it really set. The lines
    // below are counted against that value.
    const int pipeSize = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    QVERIFY(pipeSize >= 4096);

    // The lines that fill the pipe.
    std::vector<size_t> matchesAtSteps;
    const std::vector<search::SearchMatch> all = walkOrder(".", &matchesAtSteps);
    int full = 0;
    size_t inPipe = 0;
    // Adds up whole lines until the next one would no longer fit. With a pipe of 4096 bytes and
    // lines of 100, 40 lines make 4000 bytes and the 41st has to wait. The count of lines is kept
    // in inPipe and their bytes in full.
    for (const search::SearchMatch &match : all) {
        const auto line = int(joinLines({match.line()}).size());
        if (full + line > pipeSize)
            break;
        full += line;
        ++inPipe;
    }
    QProcess cli;
    cli.setStandardOutputFile(fifo);
    cli.start(QStringLiteral(ZEDORA_CLI),
              {QStringLiteral("search"), QStringLiteral("--stream"), QStringLiteral("-j1"),
               QStringLiteral("-a"), QStringLiteral(".")});
    QVERIFY(cli.waitForStarted());
    // The signal comes once the pipe is full: the command waits to write.
    int filled = 0;
    // FIONREAD gives the bytes that lie unread in the pipe. The exact sum is demanded: fewer would
    // mean that the command is still working, and the signal would then come at an unknown point
    // of its walk.
    QTRY_VERIFY_WITH_TIMEOUT(::ioctl(reader, FIONREAD, &filled) == 0 && filled == full, 30000);
    ::kill(pid_t(cli.processId()), SIGINT);
    // The pipe is read once the command has taken the signal (it is no
    // longer pending), so that its walk cannot outrun it.
    const auto pendingInterrupt = [&cli] {
        // The line "ShdPnd:" of this file holds the signals pending for the whole process as a
        // hexadecimal mask, in which signal n has bit n - 1. SIGINT is 2, so its bit has the value
        // 2. When the file cannot be read or has no such line, the signal counts as taken.
        QFile status(QStringLiteral("/proc/%1/status").arg(cli.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("ShdPnd:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1u << (SIGINT - 1))) != 0;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!pendingInterrupt(), 30000);
    pollfd ready{reader, POLLIN, 0};
    QByteArray out;
    // Reads until every writer has closed the pipe, which read() reports as 0. With the pipe empty
    // but still open, a read without blocking fails with EAGAIN, and poll() then waits up to a
    // second for more instead of spinning.
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0)
            out.append(buffer, got);
        else if (got == 0)
            break;
        else if (errno == EAGAIN)
            ::poll(&ready, 1, 1000);
        else
            QFAIL("cannot read the pipe");
    }
    QVERIFY(cli.waitForFinished(30000));
    // QProcess reports an end by a signal as a crash. A command that caught SIGINT and left by a
    // normal exit would fail here.
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
    QCOMPARE(cli.readAllStandardError(), QByteArray());

    QList<QByteArray> lines = out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // whole lines only
    QVERIFY(!lines.isEmpty());
    // The walk went on to its next step after the one waiting to be written
    // when the signal came, and ended there.
    const auto step = std::find_if(matchesAtSteps.cbegin(), matchesAtSteps.cend(),
                                   [inPipe](size_t found) { return found > inPipe; });
    QVERIFY(step != matchesAtSteps.cend());
    QCOMPARE(size_t(lines.size()), *step);
    QList<QByteArray> first;
    for (qsizetype i = 0; i < lines.size(); ++i)
        first << all[size_t(i)].line();
    // The lines must be the first ones of the full walk, with none skipped, repeated or cut.
    QCOMPARE(out, joinLines(first));
}

void TestCli::textIsUtf8_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The dots stand for the two letters that Latin-1 stores as one byte each. This keeps the
    // argument in plain ASCII, so the row does not depend on how the pattern itself is encoded.
    const QString latin1Name = QStringLiteral("J.rgen M.ller");
    QTest::newRow("search lines") << QStringList{QStringLiteral("search"), QStringLiteral("-a"),
                                                 latin1Name};
    QTest::newRow("search csv") << QStringList{QStringLiteral("search"), QStringLiteral("-a"),
                                               QStringLiteral("-f"), QStringLiteral("csv"),
                                               latin1Name};
    QTest::newRow("article list") << QStringList{
        QStringLiteral("scores"), QStringLiteral("--articles"), QStringLiteral("comp.lang.c")};
}

// The demo's senders are stored in Latin-1; a UTF-8 terminal gets their names
// as the window shows them.
void TestCli::textIsUtf8()
{
    QFETCH(QStringList, arguments);
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, 0);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Assigning to a QString carries out the decoding, and only after that does hasError() tell
    // whether the whole output was valid UTF-8. A Latin-1 byte passed through unchanged would set
    // the error.
    const QString text = utf8.decode(run.out);
    QVERIFY(!utf8.hasError());
    QVERIFY2(text.contains(QStringLiteral("J\u00fcrgen M\u00fcller")),
             run.out.left(400).constData());
}

void TestCli::typedPatternFindsBothEncodings_data()
{
    QTest::addColumn<bool>("latin1Locale");
    QTest::addColumn<QString>("typed");
    // Two locales and three spellings make six rows. The spellings differ in case, the letter
    // beyond ASCII included, so they also check that its case is ignored.
    for (const bool latin1 : {false, true}) {
        const char *locale = latin1 ? "Latin-1" : "UTF-8";
        for (const QString &typed : {QStringLiteral("zwölfkampf"), QStringLiteral("ZWÖLFKAMPF"),
                                     QStringLiteral("Zwölfkampf")})
            QTest::addRow("%s %s", locale, qPrintable(typed)) << latin1 << typed;
    }
}

// The pattern argument is read in the locale's encoding, and a character
// beyond ASCII finds the article stored in Latin-1 and its twin in UTF-8.
void TestCli::typedPatternFindsBothEncodings()
{
    QFETCH(bool, latin1Locale);
    QFETCH(QString, typed);
    if (!m_twinsPosted) {
        QVERIFY(m_corvane->LoadGroups());
        const int32_t misc = groupIndexOf(*m_corvane, stats::PostGroup);
        QVERIFY(misc >= 0 && m_corvane->ReadGroupStats(misc, false));
        const int32_t before = m_corvane->Groups[size_t(misc)].ArtNoMax;
        // The same subject is posted twice, once with the letter as one Latin-1 byte and once as
        // its two UTF-8 bytes. The wait below lasts until the group's highest number has risen by
        // two, since the articles need not be there when the calls return.
        QVERIFY(m_corvane->PostArticle(stats::PostGroup, "tester", "Zw\xf6lfkampf", "x\r\n"));
        QVERIFY(m_corvane->PostArticle(stats::PostGroup, "tester", "Zw\xc3\xb6lfkampf", "x\r\n"));
        QTRY_VERIFY(m_corvane->ReadGroupStats(misc, false) &&
                    m_corvane->Groups[size_t(misc)].ArtNoMax >= before + 2);
        m_twinsPosted = true;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QByteArray argument = typed.toUtf8();
    if (latin1Locale) {
        // A Latin-1 locale of the test's own: the machine need have none.
        const QString locales = m_base.filePath(QStringLiteral("locales"));
        const QString name = QStringLiteral("en_US.ISO-8859-1");
        // The locale is compiled by the first Latin-1 row and found in the test's folder by the
        // later ones.
        if (!QFile::exists(locales + u'/' + name)) {
            QVERIFY(QDir().mkpath(locales));
            QCOMPARE(QProcess::execute(QStringLiteral("localedef"),
                                       {QStringLiteral("-i"), QStringLiteral("en_US"),
                                        QStringLiteral("-f"), QStringLiteral("ISO-8859-1"),
                                        locales + u'/' + name}),
                     0);
        }
        // LOCPATH makes the C library look for locales in the test's folder, and LC_ALL picks the
        // one built there. The argument is encoded to match, since the command reads it in this
        // locale.
        environment.insert(QStringLiteral("LOCPATH"), locales);
        environment.insert(QStringLiteral("LC_ALL"), name);
        argument = typed.toLatin1();
    }
    // QProcess writes arguments in UTF-8: the pattern's own bytes come
    // through printf.
    QByteArray format;
    // Every byte becomes a backslash and its octal value: "z" is \172, and the o with two dots is
    // \366 in Latin-1 but \303\266 in UTF-8. All bytes of these words need three digits, so no
    // escape can run into the next one.
    for (const char c : argument)
        format += QByteArray("\\") + QByteArray::number(uchar(c), 8);
    const CliRun run = runCli(
        {QStringLiteral("-c"),
         QStringLiteral("exec \"$0\" search --count-total -g internal.misc \"$(printf '%1')\"")
             .arg(QString::fromLatin1(format)),
         QStringLiteral(ZEDORA_CLI)},
        environment, QStringLiteral("/bin/sh"));
    QCOMPARE(run.status, 0);
    // Each row expects both twins, whichever encoding the pattern was typed in. One match would
    // mean that just one of the encodings was searched.
    QCOMPARE(run.out, QByteArray("2\n"));
}

void TestCli::postSendsTheReport()
{
    QVERIFY(m_corvane->LoadGroups());
    const int32_t misc = groupIndexOf(*m_corvane, stats::PostGroup);
    QVERIFY(misc >= 0);
    QVERIFY(m_corvane->ReadGroupStats(misc, false));
    // The highest number before the run tells the posted article from those already in the group.
    const int32_t before = m_corvane->Groups[size_t(misc)].ArtNoMax;

    const CliRun run = runCli({QStringLiteral("stats"), QStringLiteral("--post")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, QByteArray("Statistics posted to internal.misc\n"));

    // The new article may show up a moment after the command has ended, so the range is read again
    // until it has grown. The highest number then belongs to the report.
    QTRY_VERIFY(m_corvane->ReadGroupStats(misc, false) &&
                m_corvane->Groups[size_t(misc)].ArtNoMax > before);
    const QByteArray posted =
        m_corvane->GetArticle(misc, m_corvane->Groups[size_t(misc)].ArtNoMax, false);
    QCOMPARE(TCorvane::GetHeaderField(posted, "From"), QByteArray(stats::PostFrom));
    QCOMPARE(TCorvane::GetHeaderField(posted, "Subject"), QByteArray(stats::PostSubject));
    // The first empty line separates the headers from the body; the 4 skips its two line ends. The
    // body is checked at its start and its end, so a report that was cut short would be noticed.
    const QByteArray body = posted.mid(posted.indexOf("\r\n\r\n") + 4);
    QVERIFY2(body.startsWith("Statistics for " + m_corvane->ServerInfo + "\r\n"),
             body.left(200).constData());
    QVERIFY(body.contains(" newsgroups\r\n"));
    QVERIFY(body.endsWith(" seconds)\r\n"));
}

// The files of every queue and mailbox dated back, in turn, 10 seconds, 20
// minutes, 5 hours and 3 days from now: each far enough from a bucket's edge
// that the seconds a run takes cannot move it. News.Out has one of each.
void TestCli::ageQueueFiles()
{
    const QString serverPath = QString::fromLocal8Bit(m_corvane->ServerPath);
    // Within each folder, file i gets age i modulo 4, so the fifth file is 10 seconds old again.
    // The ages are 10, 1200, 18000 and 259200 seconds, one for each of the default ranges: under 5
    // minutes, under an hour, under a day, and older.
    const qint64 ages[] = {10, 20 * 60, 5 * 60 * 60, 3 * 24 * 60 * 60};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &entry : fileview::serverEntries(serverPath)) {
        // Entries that are no queues, such as the logs, keep their times.
        if (!queues::isQueueEntry(entry))
            continue;
        const QString folder = fileview::entryDirectory(serverPath, entry);
        const QStringList files = platform::listFiles(folder);
        for (qsizetype i = 0; i < files.size(); ++i)
            QVERIFY(setModified(platform::encodeFileName(fileview::joinPath(folder, files[i])),
                                now - ages[size_t(i) % std::size(ages)]));
    }
}

void TestCli::queuesAreTheUnitsFigures_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("json") << QStringLiteral("json");
    QTest::newRow("prometheus") << QStringLiteral("prometheus");
}

// The command's output is the unit's for the same spool at a second between
// the run's start and end (ages are whole seconds).
void TestCli::queuesAreTheUnitsFigures()
{
    QFETCH(QString, format);
    ageQueueFiles();
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const CliRun run = runCli({QStringLiteral("queues"), QStringLiteral("--format"), format});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());

    const QString serverPath = QString::fromLocal8Bit(m_corvane->ServerPath);
    QByteArrayList candidates;
    // One expected output is made for each second the run may have measured at. A run that began
    // in second 100 and ended in 102 gives three candidates, and matching one of them is enough.
    // The files are measured again each time, but nothing changes them meanwhile.
    for (qint64 second = before; second <= after; ++second) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
        const std::vector<queues::QueueAges> queues = queues::measureQueues(serverPath, now);
        if (format == QLatin1String("json"))
            candidates << queues::queuesJson(queues, now);
        else if (format == QLatin1String("prometheus"))
            candidates << queues::queuesPrometheus(queues);
        else
            candidates << (format == QLatin1String("csv") ? queues::queuesCsv(queues)
                                                          : queues::queuesTable(queues))
                                  .join(QLatin1Char('\n'))
                                  .toUtf8() +
                              '\n';
    }
    // The sums of the ages count milliseconds, which no whole second of the
    // unit's matches: compared apart.
    const auto withoutSums = [](const QByteArray &text) {
        QByteArrayList lines = text.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.contains("_sum{"); });
        return lines.join('\n');
    };
    if (format == QLatin1String("prometheus")) {
        for (QByteArray &candidate : candidates)
            candidate = withoutSums(candidate);
    }
    const QByteArray out = format == QLatin1String("prometheus") ? withoutSums(run.out) : run.out;
    // The whole output must equal one candidate. Figures mixed from two different seconds are not
    // accepted.
    QVERIFY2(candidates.contains(out), run.out.constData());
    if (format == QLatin1String("prometheus")) {
        // News.Out: one file a day old or older, the others younger.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The outgoing news queue is the first that measureQueues() returns. Histogram buckets in
        // this format are cumulative, so the one for up to 86400 seconds holds all files except
        // the one dated three days back: with four files it is 3 and the count is 4.
        const qint64 files = queues::measureQueues(serverPath, now).front().files;
        QVERIFY(run.out.contains("\nzedora_queue_file_age_seconds_bucket{queue=\"news.out\","
                                 "le=\"86400\"} " +
                                 QByteArray::number(files - 1) + '\n'));
        QVERIFY(run.out.contains("\nzedora_queue_file_age_seconds_count{queue=\"news.out\"} " +
                                 QByteArray::number(files) + '\n'));
        QVERIFY(run.out.contains("\nzedora_queue_files{queue=\"mailbox\",mailbox=\"admin\"} "));
    }
}

// Status 1 says that a file is older than the limit, 0 that none is, and 2 that the arguments were
// wrong. Before each row the files are dated afresh, so the oldest is three days old plus the
// moments until the command looks.
void TestCli::queuesOlderThan_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("errPattern"); // empty: must be empty

    // clang-format off
    QTest::newRow("a file older") << QByteArrayList{"--older-than", "2d"} << 1 << QByteArray("^files older than 2d: News.Out \\(oldest 3 d 0 h\\), .*Mail -> admin \\(oldest 3 d 0 h\\)");
    // The limit equals the age to which the files are dated. The time that passes before the
    // command measures is enough to put them over it, although the age is still printed as exactly
    // three days.
    QTest::newRow("older by a fraction of a second") << QByteArrayList{"--older-than", "3d"} << 1 << QByteArray("^files older than 3d: News.Out \\(oldest 3 d 0 h\\)");
    QTest::newRow("none older") << QByteArrayList{"--older-than", "4d"} << 0 << QByteArray();
    // 73 hours are three days and one hour, just above the oldest age.
    QTest::newRow("none older, in hours") << QByteArrayList{"--older-than", "73h", "-f", "csv"} << 0 << QByteArray();
    // Files of 20 minutes and more are over 90 seconds old, so the status is still 1; the quiet
    // option takes away the message and not the result.
    QTest::newRow("quiet") << QByteArrayList{"-q", "--older-than", "90s"} << 1 << QByteArray();
    QTest::newRow("bad duration") << QByteArrayList{"--older-than", "2 h"} << 2 << QByteArray("^zedora-cli: queues: invalid value \"2 h\" for --older-than \\(a number and s, m, h or d");
    QTest::newRow("buckets out of order") << QByteArrayList{"--buckets", "1h,5m"} << 2 << QByteArray("^zedora-cli: queues: invalid value \"1h,5m\" for --buckets");
    QTest::newRow("duration without unit") << QByteArrayList{"--older-than", "90"} << 2 << QByteArray("invalid value \"90\" for --older-than");
    QTest::newRow("bad format") << QByteArrayList{"-f", "xml"} << 2 << QByteArray("invalid value \"xml\" for --format \\(text, csv, json or prometheus\\)");
    // clang-format on
}

void TestCli::queuesOlderThan()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, errPattern);
    ageQueueFiles();
    QStringList args{QStringLiteral("queues")};
    for (const QByteArray &argument : arguments)
        args << QString::fromUtf8(argument);
    const CliRun run = runCli(args);
    QCOMPARE(run.status, status);
    if (errPattern.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(matches(errPattern, run.err), run.err.constData());
    // The figures are printed whether or not a file is too old.
    QCOMPARE(run.out.isEmpty(), status == 2);
}

// What node_exporter's textfile collector would read: the command's output,
// and names that need escaping or are not UTF-8.
void TestCli::queuesPassPromtool()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus, see scripts/bootstrap)");
    const CliRun run =
        runCli({QStringLiteral("queues"), QStringLiteral("-f"), QStringLiteral("prometheus")});
    QCOMPARE(run.status, 0);
    // Only the names of these three matter, their figures stay at the defaults. They hold
    // quotation marks and a backslash, a line feed, and a byte that is not UTF-8, each of which
    // would break a label if it were written as it is.
    std::vector<queues::QueueAges> odd(3);
    odd[0].entry = QStringLiteral("Mail -> say \"hi\" \\ bye");
    odd[1].entry = QStringLiteral("Mail -> line\nfeed");
    odd[2].entry = QStringLiteral("Mail -> ") + platform::decodeFileName("caf\xe9");
    for (const QByteArray &metrics : {run.out, queues::queuesPrometheus(odd)}) {
        const QByteArray verdict = promtoolVerdict(promtool, metrics);
        QVERIFY2(verdict.isEmpty(), verdict.constData());
    }
}

void TestCli::statsPrometheusHoldsTheRunsFigures_data()
{
    quickAndDetailedRows();
}

// The statistics as metrics: every group's figures as the run found them,
// in a text promtool accepts.
void TestCli::statsPrometheusHoldsTheRunsFigures()
{
    QFETCH(bool, detailed);
    const CliRun run = statsWithFigures(QStringLiteral("prometheus"), detailed);
    QCOMPARE(run.status, 0);
    for (const TGroupInfo &info : m_corvane->Groups) {
        // The readable form of a name may itself contain a backslash, as the Latin-1 group's does,
        // and inside a label that backslash has to be doubled.
        const QByteArray label =
            "{group=\"" + text::groupNameUtf8(info.Name).replace("\\", "\\\\") + "\"} ";
        QVERIFY2(run.out.contains("zedora_group_articles" + label +
                                  QByteArray::number(info.ArticleCount) + '\n'),
                 run.out.constData());
        QVERIFY(run.out.contains("zedora_group_high_mark" + label +
                                 QByteArray::number(info.ArtNoMax) + '\n'));
        // The sample with the group's bytes must be there after a detailed run and absent after a
        // quick one.
        QCOMPARE(
            run.out.contains("zedora_group_bytes" + label + QByteArray::number(info.Bytes) + '\n'),
            detailed);
    }
    QVERIFY(run.out.contains("zedora_stats_complete 1\n"));
    // Looked up after the checks of the figures, so these run even where promtool is missing and
    // the test is skipped from here on.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        QSKIP("promtool is not installed (Debian package prometheus, see scripts/bootstrap)");
    const QByteArray verdict = promtoolVerdict(promtool, run.out);
    QVERIFY2(verdict.isEmpty(), verdict.constData());
}

// The environment of a run whose statistics history is `dataHome`'s alone.
static QProcessEnvironment withDataHome(const QString &dataHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return environment;
}

void TestCli::quietStatsStillSaysTheRunWasNotKept()
{
    // A file where the data folder should be: no history can be kept.
    QTemporaryDir dir;
    const QString dataHome = dir.filePath(QStringLiteral("data"));
    QVERIFY(writeFile(dataHome, "not a folder"));
    // The trouble with the history must not fail the run: the status is 0 and exactly one line
    // goes to standard error, with and without the quiet option.
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("stats")},
          QStringList{QStringLiteral("-q"), QStringLiteral("stats")}}) {
        const CliRun run = runCli(arguments, withDataHome(dataHome));
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.count('\n') == 1 && run.err.size() > 1, run.err.constData());
    }
}

void TestCli::historyKeepsEveryRunAndItsGrowth()
{
    QTemporaryDir dataHome;
    const QProcessEnvironment environment = withDataHome(dataHome.path());
    const auto cli = [&environment](const QStringList &arguments) {
        return runCli(arguments, environment);
    };
    const QString misc = QString::fromLatin1(stats::PostGroup);

    CliRun run = cli({QStringLiteral("history")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray("No statistics run of this server is kept yet (zedora-cli stats "
                                 "keeps one).\n"));
    // This run has nothing to compare with and prints no figures, yet it is kept. It is the first
    // of the three runs that the rest of the test counts on, and a quick one.
    run = cli({QStringLiteral("stats"), QStringLiteral("--since-last")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith("No earlier run of this server is kept"), run.err.constData());

    // One article more in a group between two runs.
    QVERIFY(m_corvane->LoadGroups());
    const int32_t miscIndex = groupIndexOf(*m_corvane, stats::PostGroup);
    QVERIFY(miscIndex >= 0);
    QVERIFY(m_corvane->ReadGroupStats(miscIndex, false));
    // The count before the posting is the base for the growth and the series below. The wait makes
    // sure that the next run sees the new article.
    const int32_t before = m_corvane->Groups[size_t(miscIndex)].ArticleCount;
    QVERIFY(m_corvane->PostArticle(stats::PostGroup, "tester", "growth", "one more\r\n"));
    QTRY_VERIFY(m_corvane->ReadGroupStats(miscIndex, false) &&
                m_corvane->Groups[size_t(miscIndex)].ArticleCount == before + 1);

    // The second kept run. JSON output is not kept by itself, hence --keep; it is also the first
    // detailed one, so sizes cannot be compared with the run before.
    run = cli({QStringLiteral("stats"), QStringLiteral("-d"), QStringLiteral("--since-last"),
               QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("--keep")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    const QJsonObject growth = QJsonDocument::fromJson(run.out).object();
    QCOMPARE(growth[QStringLiteral("bytes")].toBool(), false); // the earlier run was quick
    const QJsonArray groups = growth[QStringLiteral("groups")].toArray();
    // Every group is listed, not just those that changed. Exactly one article was posted since the
    // earlier run, so the first entry shows 1 and all others 0.
    QCOMPARE(groups.size(), qsizetype(m_corvane->Groups.size()));
    // Largest growth first: the group that grew, then the others unchanged.
    QCOMPARE(groups.first()[QStringLiteral("name")].toString(), misc);
    QCOMPARE(groups.first()[QStringLiteral("articlesBefore")].toInteger(), before);
    QCOMPARE(groups.first()[QStringLiteral("articlesChange")].toInteger(), 1);
    for (qsizetype i = 1; i < groups.size(); ++i)
        QCOMPARE(groups[i][QStringLiteral("articlesChange")].toInteger(), 0);

    // Two detailed runs: bytes too, in the table.
    run = cli(
        {QStringLiteral("stats"), QStringLiteral("--detailed"), QStringLiteral("--since-last")});
    QCOMPARE(run.status, 0);
    QVERIFY2(matches("^Growth since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(\\d+ s "
                     "earlier\\)\\n\\nNewsgroup +Articles +Change +Bytes +Change\\n",
                     run.out),
             run.out.constData());
    // The group is read in detail because the row in the table includes its size. In the pattern,
    // a space followed by a plus sign stands for the padding between columns; both changes are 0,
    // as nothing was posted between the two detailed runs.
    QVERIFY(m_corvane->ReadGroupStats(miscIndex, true));
    const QByteArray miscRow =
        QByteArray("\n") + stats::PostGroup + " +" + QByteArray::number(before + 1) + " +0 +" +
        QByteArray::number(m_corvane->Groups[size_t(miscIndex)].Bytes) + " +0\n";
    QVERIFY2(matches(miscRow, run.out), run.out.constData());

    // The series: the whole server's and one group's.
    run = cli({QStringLiteral("history"), QStringLiteral("-f"), QStringLiteral("csv")});
    QCOMPARE(run.status, 0);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 4); // the heading and three runs
    // A quick run knows no sizes, so its last field is empty. The detailed run in the last line
    // has a number there.
    QVERIFY(matches("^\"[-0-9T:]+Z\";\"quick\";\\d+;\\d+;$", lines[1]));
    QVERIFY(matches("^\"[-0-9T:]+Z\";\"detailed\";\\d+;\\d+;\\d+$", lines[3]));
    run = cli({QStringLiteral("history"), QStringLiteral("--format=json"), misc});
    QCOMPARE(run.status, 0);
    QList<qint64> series;
    for (const QJsonValue item :
         QJsonDocument::fromJson(run.out).object()[QStringLiteral("runs")].toArray())
        series << item[QStringLiteral("articles")].toInteger();
    // The first run came before the posting and the other two after it, so the group's series
    // rises once and then stays.
    QCOMPARE(series, (QList<qint64>{before, before + 1, before + 1}));
    // Runs for machines are not kept unless asked: the history holds three
    // runs still, and growth in JSON is still measured against the last.
    for (const char *format : {"json", "csv", "prometheus"}) {
        run = cli({QStringLiteral("stats"), QStringLiteral("-f"), QString::fromLatin1(format)});
        QCOMPARE(run.status, 0);
    }
    run = cli({QStringLiteral("stats"), QStringLiteral("--since-last"), QStringLiteral("-f"),
               QStringLiteral("json")});
    QCOMPARE(run.status, 0);
    // The growth must be measured from the third kept run, read here from the history file itself.
    // Had one of the three runs just made been kept, it would be the last in the file and the
    // number of runs below would be 4.
    QCOMPARE(QDateTime::fromString(
                 QJsonDocument::fromJson(run.out).object()[QStringLiteral("since")].toString(),
                 Qt::ISODate),
             QDateTime::fromSecsSinceEpoch(
                 stats::historyOf(*m_corvane, dataHome.filePath(QStringLiteral("zedora/history")))
                     .runs.last()
                     .time));
    QCOMPARE(stats::historyOf(*m_corvane, dataHome.filePath(QStringLiteral("zedora/history")))
                 .runs.size(),
             3);
    // --since: the kept run nearest to a day ago is the first, and it says so.
    run = cli({QStringLiteral("stats"), QStringLiteral("--since"), QStringLiteral("1d"),
               QStringLiteral("-f"), QStringLiteral("json")});
    QCOMPARE(run.status, 0);
    QVERIFY2(matches("^Growth since the run of \\d{4}-\\d\\d-\\d\\dT[0-9:]+ \\(the kept run "
                     "nearest to \\d{4}-\\d\\d-\\d\\dT[0-9:]+\\)\\.\\n$",
                     run.err),
             run.err.constData());
    QCOMPARE(QJsonDocument::fromJson(run.out)
                 .object()[QStringLiteral("groups")]
                 .toArray()
                 .first()[QStringLiteral("articlesChange")]
                 .toInteger(),
             1);
    run = cli({QStringLiteral("stats"), QStringLiteral("--since"), QStringLiteral("yesterday")});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("invalid value \"yesterday\" for --since"), run.err.constData());
    // The group is looked for in the kept runs, and a name that none of them holds is an error
    // rather than an empty series.
    run = cli({QStringLiteral("history"), QStringLiteral("no.such.group")});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QByteArray("zedora-cli: history: no kept run holds a newsgroup named "
                                 "\"no.such.group\"\n"));
    run = cli({QStringLiteral("stats"), QStringLiteral("--since-last"), QStringLiteral("-f"),
               QStringLiteral("prometheus")});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QByteArray("zedora-cli: stats: --since-last and --since print text, csv "
                                 "or json\n"));
}

// A history file that is not one: set aside, told once, and the run kept in
// a new one.
void TestCli::damagedHistoryIsSetAside()
{
    QTemporaryDir dataHome;
    const QString folder = dataHome.filePath(QStringLiteral("zedora/history"));
    const QString path = stats::historyFileFor(folder, m_corvane->ServerPath);
    // The file's path is derived from the server's path, so it is the very file that the command
    // will open for this server.
    QVERIFY(writeFile(path, "not a history\n"));

    CliRun run = runCli({QStringLiteral("stats"), QStringLiteral("-f"), QStringLiteral("json"),
                         QStringLiteral("--keep")},
                        withDataHome(dataHome.path()));
    QCOMPARE(run.status, 0);
    QVERIFY2(matches("^The statistics history .* was damaged or belonged to another server; it "
                     "was renamed to .*\\.damaged-\\d{8}T\\d{6}Z and a new one begun\\.\\n$",
                     run.err),
             run.err.constData());
    // The old file is renamed and not deleted, and the new history holds just the run that was
    // made here. The following command then reads it without any message.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(), 1);
    QCOMPARE(stats::readHistory(path, m_corvane->ServerPath).runs.size(), 1);
    run = runCli({QStringLiteral("history")}, withDataHome(dataHome.path()));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
}

// The series of the chart labelled `chart` in a report page: per series its
// name and its points as "time value".
static QMap<QString, QStringList> chartSeries(const QByteArray &page, const QString &chart)
{
    QMap<QString, QStringList> series;
    const QString text = QString::fromUtf8(page);
    const qsizetype start =
        text.indexOf(QStringLiteral("aria-label=\"%1\"").arg(chart.toHtmlEscaped()));
    if (start < 0)
        return series;
    // The text is cut at the end of this chart's drawing, so that the series of the next chart are
    // not taken for its own.
    const QString svg = text.mid(start, text.indexOf(QStringLiteral("</svg>"), start) - start);
    // The shortest match up to the closing tag keeps each series apart, and the option lets it run
    // across line ends.
    static const QRegularExpression Line(
        QStringLiteral("<g class=\"series\" data-series=\"([^\"]*)\"(.*?)</g>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression Point(
        QStringLiteral("data-time=\"([^\"]*)\" data-value=\"(\\d+)\""));
    for (const QRegularExpressionMatch &line : Line.globalMatch(svg)) {
        QString name = line.captured(1);
        // The ampersand comes last. A name that contains the text "&lt;" is written as "&amp;lt;";
        // replacing the ampersand first would turn it into "&lt;" and the next step into a
        // bracket.
        for (const auto &[entity, character] :
             {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}})
            name.replace(QLatin1String(entity), QString(QLatin1Char(character)));
        QStringList &points = series[name];
        for (const QRegularExpressionMatch &point : Point.globalMatch(line.captured(2)))
            points << point.captured(1) + QLatin1Char(' ') + point.captured(2);
    }
    return series;
}

// The report page's charts plot what `zedora-cli history` prints: the largest
// groups' articles run by run and each queue's snapshots.
void TestCli::reportPlotsTheHistorysFigures()
{
    QTemporaryDir dataHome;
    const QProcessEnvironment environment = withDataHome(dataHome.path());
    // Two runs of each command, so that every series has two points and their order can be
    // checked.
    for (const char *command : {"stats", "queues", "stats", "queues"})
        QCOMPARE(runCli({QString::fromLatin1(command)}, environment).status, 0);

    CliRun run = runCli({QStringLiteral("history"), QStringLiteral("--queues"),
                         QStringLiteral("-f"), QStringLiteral("json")},
                        environment);
    QCOMPARE(run.status, 0);
    const QJsonArray snapshots =
        QJsonDocument::fromJson(run.out).object()[QStringLiteral("snapshots")].toArray();
    QCOMPARE(snapshots.size(), 2);

    const QString out = dataHome.filePath(QStringLiteral("www"));
    run = runCli({QStringLiteral("report"), QStringLiteral("--html"), out}, environment);
    QCOMPARE(run.status, 0);
    const QByteArray page = readFile(QDir(out).filePath(QStringLiteral("index.html")));
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    // The page must draw its charts without any script.
    QVERIFY(!page.contains("<script"));

    const QMap<QString, QStringList> groups =
        chartSeries(page, QStringLiteral("Articles of the largest newsgroups"));
    // At most five groups are plotted, fewer when the server has fewer.
    QCOMPARE(groups.size(), std::min<qsizetype>(5, qsizetype(m_corvane->Groups.size())));
    // The names come from the chart, and each is passed back to the history command. So the test
    // checks the figures of the groups that are plotted, and that their names on the page are ones
    // the command accepts.
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        run = runCli(
            {QStringLiteral("history"), QStringLiteral("-f"), QStringLiteral("json"), group.key()},
            environment);
        QCOMPARE(run.status, 0);
        QStringList expected;
        for (const QJsonValue item :
             QJsonDocument::fromJson(run.out).object()[QStringLiteral("runs")].toArray())
            expected << item[QStringLiteral("time")].toString() + QLatin1Char(' ') +
                            QString::number(item[QStringLiteral("articles")].toInteger());
        QCOMPARE(group.value(), expected);
        QCOMPARE(expected.size(), 2);
    }
    // Every queue of the first snapshot must have two charts of its own, one for the number of
    // files and one for the oldest age, both with the same times. A missing chart gives an empty
    // list and fails the comparison.
    for (const QJsonValue queue : snapshots[0][QStringLiteral("queues")].toArray()) {
        const QString name = queue[QStringLiteral("queue")].toString();
        run = runCli({QStringLiteral("history"), QStringLiteral("--queues"), QStringLiteral("-f"),
                      QStringLiteral("json"), name},
                     environment);
        QCOMPARE(run.status, 0);
        QStringList files;
        QStringList ages;
        for (const QJsonValue item :
             QJsonDocument::fromJson(run.out).object()[QStringLiteral("snapshots")].toArray()) {
            const QString time = item[QStringLiteral("time")].toString() + QLatin1Char(' ');
            files << time + QString::number(item[QStringLiteral("files")].toInteger());
            ages << time + QString::number(item[QStringLiteral("oldestAgeSeconds")].toInteger());
        }
        QCOMPARE(chartSeries(page, QStringLiteral("Files waiting in %1").arg(name)).value(name),
                 files);
        QCOMPARE(
            chartSeries(page, QStringLiteral("Age of the oldest file in %1").arg(name)).value(name),
            ages);
    }
    run = runCli({QStringLiteral("history"), QStringLiteral("--queues"), QStringLiteral("Nowhere")},
                 environment);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.err, QByteArray("zedora-cli: history: no kept snapshot holds a queue named "
                                 "\"Nowhere\"\n"));
}

// A bus of its own on which no server ever ran: the test's server need not be
// stopped, and the answer cannot depend on how fast the bus notices its end.
void TestCli::withoutServer()
{
    QProcess bus;
    // Set up before the bus starts, so the daemon is stopped on every way out, including a failed
    // check, which returns from the function at once.
    const auto stopBus = qScopeGuard([&bus] {
        bus.terminate();
        bus.waitForFinished();
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString address = startBus(bus, QStringLiteral(ZEDORA_TEST_BUS_CONFIG), environment);
    QVERIFY(!address.isEmpty());
    // Only the command gets this address. The test's own connection stays on the bus where the
    // demo server runs.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    const CliRun run = runCli({QStringLiteral("scores"), m_groupName}, environment);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    // What happened and what to do, the bus's error name as a detail.
    const QByteArray expected("zedora-cli: scores: No Corvane server runs on this session bus: "
                              "no program has registered the name \"Corvane.App\". Start one "
                              "with \"corvane-spoold --base DIR\" (a demo: \"corvane-spoold "
                              "--demo\"), or name its base directory in "
                              "~/.config/corvane-spoold.conf (\"base = DIR\") for the session bus "
                              "to start it. (D-Bus error: "
                              "org.freedesktop.DBus.Error.ServiceUnknown)\n");
    // Both texts whole: QCOMPARE would cut them off after some 200 characters.
    QVERIFY2(run.err == expected,
             ("standard error:\n" + run.err + "\nexpected:\n" + expected).constData());
}

// The exporter on a port of the system's choosing: the figures of the
// statistics and the queues, checked by promtool, with zedora_up 1, and a
// snapshot of the queues kept per scrape (a history that cannot be kept is
// told once on standard error, never in the figures); on a bus without a
// server zedora_up 0, nothing else and nothing kept.
void TestCli::exporterServesTheFiguresWhenScraped()
{
    QProcess busWithoutServer;
    const auto stopBus = qScopeGuard([&busWithoutServer] {
        busWithoutServer.terminate();
        busWithoutServer.waitForFinished();
    });
    const QString emptyBus = startBus(busWithoutServer, QStringLiteral(ZEDORA_TEST_BUS_CONFIG),
                                      QProcessEnvironment::systemEnvironment());
    QVERIFY(!emptyBus.isEmpty());
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));

    // The first value says whether a server is on the bus, the second whether the history can be
    // written. Each round starts its own exporter with a fresh data folder, so no round sees the
    // snapshots of another.
    const std::pair<bool, bool> cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto &[withServer, historyWritable] : cases) {
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());
        // A data folder under a plain file cannot be made.
        const QString blocked = dataHome.filePath(QStringLiteral("file"));
        QVERIFY(writeFile(blocked, "not a folder\n"));
        QProcessEnvironment environment = withDataHome(historyWritable ? dataHome.path() : blocked);
        if (!withServer)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), emptyBus);
        QProcess exporter;
        exporter.setProcessEnvironment(environment);
        exporter.start(QStringLiteral(ZEDORA_CLI),
                       {QStringLiteral("exporter"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0")});
        // Declared after the process, so it runs first at the end of each round, on continue and
        // on a failed check too.
        const auto stopExporter = qScopeGuard([&exporter] {
            exporter.terminate();
            exporter.waitForFinished();
        });
        QVERIFY(exporter.waitForStarted());
        QByteArray err;
        const QRegularExpression serving(
            QStringLiteral("serving http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QRegularExpressionMatch found;
        // Port 0 lets the system choose a free one, and the exporter names it on standard error.
        // The text is gathered in err and searched as a whole, because the line may arrive in
        // pieces.
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired() && !found.hasMatch();) {
            exporter.waitForReadyRead(100);
            err += exporter.readAllStandardError();
            found = serving.match(QString::fromUtf8(err));
        }
        QVERIFY2(found.hasMatch(), err.constData());
        const auto port = quint16(found.captured(1).toUInt());

        const httptest::Reply reply = httptest::request(port, "GET", "/metrics");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"),
                 QByteArray("text/plain; version=0.0.4; charset=utf-8"));
        QVERIFY2(reply.body.startsWith("# HELP zedora_up "), reply.body.constData());
        // A missing server is an answer and not a failure of the exporter: the status is 200 in
        // each round, and zedora_up tells the two cases apart.
        QVERIFY(reply.body.contains(withServer ? "\nzedora_up 1\n" : "\nzedora_up 0\n"));
        QCOMPARE(reply.body.contains("zedora_group_articles"), withServer);
        QCOMPARE(reply.body.contains("zedora_queue_file_age_seconds_bucket"), withServer);
        if (withServer) {
            const TGroupInfo &group = m_corvane->Groups[size_t(m_group)];
            // The count is read again because earlier tests have posted articles; group is a
            // reference into the table and shows the new value.
            QVERIFY(m_corvane->ReadGroupStats(m_group, false));
            QVERIFY2(reply.body.contains("\nzedora_group_articles{group=\"" + group.Name + "\"} " +
                                         QByteArray::number(group.ArticleCount) + '\n'),
                     reply.body.constData());
        }
        if (!promtool.isEmpty()) {
            const QByteArray verdict = promtoolVerdict(promtool, reply.body);
            QVERIFY2(verdict.isEmpty(), verdict.constData());
        }
        QCOMPARE(httptest::request(port, "POST", "/metrics").status, 405);
        QCOMPARE(httptest::request(port, "GET", "/").status, 200);

        const QString historyFile = queues::queueHistoryFileFor(
            dataHome.filePath(QStringLiteral("zedora/history")), m_corvane->ServerPath);
        if (!historyWritable) {
            // A second scrape with the same blocked folder. It must serve its figures too, and the
            // message about the history may still appear only once for both.
            const httptest::Reply again = httptest::request(port, "GET", "/metrics");
            QVERIFY(again.body.contains("\nzedora_up 1\n"));
            for (const QByteArray &body : {reply.body, again.body})
                QVERIFY2(!body.contains("history"), body.constData());
            // The exporter is ended before its last output is read, so that a second message could
            // not arrive after the count.
            exporter.terminate();
            QVERIFY(exporter.waitForFinished());
            err += exporter.readAllStandardError();
            QVERIFY2(err.count("The queue history could not be kept") == 1, err.constData());
            continue;
        }
        if (!withServer) {
            QVERIFY(!QFileInfo::exists(historyFile));
            continue;
        }
        // The snapshot holds the figures the scrape served.
        const queues::QueueHistoryRead kept =
            queues::readQueueHistory(historyFile, m_corvane->ServerPath);
        QVERIFY(kept.setAside.isEmpty());
        // Of the requests above, one was a GET of the metrics. The refused POST and the start page
        // must not have kept a snapshot.
        QCOMPARE(kept.snapshots.size(), 1);
        const queues::QueueSnapshot &snapshot = kept.snapshots.first();
        // The queues are measured again as of the time stored in the snapshot. The files have not
        // changed since, so entries, counts and sizes must agree one by one and in the same order.
        const std::vector<queues::QueueAges> now =
            queues::measureQueues(QString::fromLocal8Bit(m_corvane->ServerPath),
                                  QDateTime::fromSecsSinceEpoch(snapshot.time));
        QCOMPARE(qsizetype(snapshot.queues.size()), qsizetype(now.size()));
        qint64 servedFiles = 0;
        const QRegularExpression filesSample(QStringLiteral("^zedora_queue_files\\{.*\\} (\\d+)$"),
                                             QRegularExpression::MultilineOption);
        // Adds up the sample of each queue from the scraped text, for a comparison with the sum
        // over the snapshot. The sum must be above 0, or two empty results would agree.
        for (const QRegularExpressionMatch &sample :
             filesSample.globalMatch(QString::fromUtf8(reply.body)))
            servedFiles += sample.captured(1).toLongLong();
        qint64 keptFiles = 0;
        for (qsizetype i = 0; i < snapshot.queues.size(); ++i) {
            const queues::QueueRecord &record = snapshot.queues[i];
            QCOMPARE(record.entry, now[size_t(i)].entry);
            QCOMPARE(record.files, now[size_t(i)].files);
            QCOMPARE(record.bytes, now[size_t(i)].bytes);
            keptFiles += record.files;
        }
        QVERIFY(keptFiles > 0);
        QCOMPARE(keptFiles, servedFiles);
    }
}

void TestCli::helpWrapsAtTheTerminalWidth_data()
{
    QTest::addColumn<QByteArray>("columns"); // $COLUMNS; null: unset
    QTest::addColumn<int>("width");
    // Without a usable number, whether unset, not a number or 0, the width is 80. The other rows
    // lie below and above it.
    QTest::newRow("unset") << QByteArray() << 80;
    QTest::newRow("not a number") << QByteArray("wide") << 80;
    QTest::newRow("zero") << QByteArray("0") << 80;
    QTest::newRow("50") << QByteArray("50") << 50;
    QTest::newRow("100") << QByteArray("100") << 100;
    QTest::newRow("200") << QByteArray("200") << 200;
}

// Not on a terminal, help takes its width from $COLUMNS: every line fits,
// each line of a paragraph or an option's text is as full as the next word
// lets it be, options' texts stay in their column, and no word is broken.
void TestCli::helpWrapsAtTheTerminalWidth()
{
    QFETCH(QByteArray, columns);
    QFETCH(int, width);
    const auto helpAt = [](const QByteArray &value) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed first, so that a value in the environment of the test run cannot leak into the
        // row where it is unset. A run that fails gives an empty text, which the check of the
        // first line catches.
        environment.remove(QStringLiteral("COLUMNS"));
        if (!value.isNull())
            environment.insert(QStringLiteral("COLUMNS"), QString::fromLatin1(value));
        const CliRun run =
            runCli({QStringLiteral("queues"), QStringLiteral("--help")}, environment);
        return run.status == 0 ? QString::fromUtf8(run.out) : QString();
    };
    const QString help = helpAt(columns);
    QVERIFY(help.startsWith(QStringLiteral("Usage: zedora-cli queues [options]\n")));
    const QStringList lines = help.split(QLatin1Char('\n'));
    // Finds a line that begins an option: two spaces, words with single spaces between them, then
    // at least two spaces before the text. The length of the match is the column of the text; "
    // -f, --format FORMAT  " gives 23.
    const QRegularExpression entry(QStringLiteral("^  \\S+(?: \\S+)* {2,}(?=\\S)"));
    const auto firstWord = [](const QString &line) {
        return line.trimmed().section(QLatin1Char(' '), 0, 0);
    };
    qsizetype column = -1; // of the option whose text goes on, if any
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        QVERIFY2(line.size() <= width, qPrintable(line));
        // A line is one of three kinds. The start of an option sets the column; a line without
        // indentation, a blank one included, ends the option; any other must go on with an
        // option's text, blank up to the column and with a word exactly there.
        if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch())
            column = match.capturedLength();
        else if (!line.startsWith(QLatin1Char(' ')))
            column = -1;
        else
            QVERIFY2(column > 0 && line.size() > column && line.left(column).trimmed().isEmpty() &&
                         line[column] != QLatin1Char(' '),
                     qPrintable(line));
        const QString next = i + 1 < lines.size() ? lines[i + 1] : QString();
        // The description's paragraph (from line 1) and each option's text.
        const bool goesOn = line.isEmpty() || next.isEmpty() || entry.match(next).hasMatch() ? false
                            : column > 0 ? next.startsWith(QLatin1Char(' '))
                                         : i > 0;
        // The next word and a space before it must not have fitted. At a width of 50, a line of 45
        // followed by a word of 5 needs 51 and is full; a word of 4 would have made exactly 50 and
        // should have been on this line.
        if (goesOn)
            QVERIFY2(line.size() + 1 + firstWord(next).size() > width,
                     qPrintable(line + QLatin1Char('|') + next));
    }
    QVERIFY(lines.contains(QStringLiteral("Options:")));
    // At a width of 10000 the texts are practically unbroken. With all white space reduced to
    // single spaces both must be equal, so wrapping has neither split nor lost a word.
    QCOMPARE(help.simplified(), helpAt("10000").simplified());
}

void TestCli::manPagesListEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("helpArguments");
    QTest::addColumn<QString>("manPage");
    const QString cliPage = QStringLiteral(ZEDORA_SOURCE_DIR "/docs/zedora-cli.1");
    QTest::newRow("zedora-cli") << QStringLiteral(ZEDORA_CLI)
                                << QStringList{QStringLiteral("--help")} << cliPage;
    // Each command's help is checked against the one page that describes the whole program.
    for (const char *command :
         {"stats", "history", "search", "scores", "files", "queues", "article", "exporter"})
        QTest::newRow(command) << QStringLiteral(ZEDORA_CLI)
                               << QStringList{QString::fromLatin1(command),
                                              QStringLiteral("--help")}
                               << cliPage;
    QTest::newRow("corvane-spoold")
        << QStringLiteral(CORVANE_SPOOLD) << QStringList{QStringLiteral("--help")}
        << QStringLiteral(ZEDORA_SOURCE_DIR "/docs/corvane-spoold.1");
}

// Every option that a program's help lists is in its manual page, as the
// page writes an option: "\-\-max\-count".
void TestCli::manPagesListEveryOption()
{
    QFETCH(QString, program);
    QFETCH(QStringList, helpArguments);
    QFETCH(QString, manPage);
    const CliRun help = runCli(helpArguments, QProcessEnvironment::systemEnvironment(), program);
    QCOMPARE(help.status, 0);
    const QByteArray page = readFile(manPage);
    QVERIFY(!page.isEmpty());
    // Takes the long name of each option line, with or without a letter before it. Options that
    // are mentioned inside a text are not counted, as they do not start the line.
    const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                    QRegularExpression::MultilineOption);
    QStringList missing;
    int options = 0;
    for (const QRegularExpressionMatch &match : option.globalMatch(QString::fromUtf8(help.out))) {
        ++options;
        const QByteArray name = match.captured(1).toUtf8();
        // Builds the page's spelling in steps. For max-count the text starts as "\-\-max-count";
        // escaping every hyphen gives the first two a second backslash, "\\-\\-max\-count", and
        // the last step takes that back to "\-\-max\-count".
        QByteArray written = "\\-\\-" + name;
        written.replace("-", "\\-");
        written.replace("\\\\-", "\\-");
        if (name != "help" && name != "help-all" && name != "version" && !page.contains(written))
            missing << QString::fromUtf8(written);
    }
    // Without this a help text that the expression does not fit would pass, since nothing would be
    // found missing.
    QVERIFY(options > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// A bus that starts the installed kind of server on demand, for a user who
// has named no base directory: the command says that no server runs and
// fails; no demo is made and no demo figures printed.
void TestCli::activationWithoutConfigurationStartsNoDemo()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(QStringLiteral("bus.conf"));
    // The bus takes the usual session configuration and one more folder with the service file that
    // lets it start the server.
    QVERIFY(writeFile(
        config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                "<servicedir>" SPOOLD_SERVICE_DIR "</servicedir></busconfig>\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set before the bus starts, because a server that the bus launches inherits the environment
    // of the bus. Both folders are new and empty, so it finds no configuration of the user running
    // the test, and a demo would be made below the data folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    QProcess bus;
    const auto stopBus = qScopeGuard([&bus] {
        bus.terminate();
        bus.waitForFinished();
    });
    const QString address = startBus(bus, config, environment);
    QVERIFY(!address.isEmpty());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

    const CliRun run = runCli({QStringLiteral("stats")}, environment);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith("zedora-cli: stats: No Corvane server runs on this session bus"),
             run.err.constData());
    // The bus did try to start the server and reports that this failed. The pattern stops after
    // the dot because several errors of this family exist; on a bus without the service file the
    // name would be ServiceUnknown, as in withoutServer().
    QVERIFY2(run.err.contains("(D-Bus error: org.freedesktop.DBus.Error.Spawn."),
             run.err.constData());
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("data/corvane-spoold"))));
}

void TestCli::withoutSessionBus()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Without an address, D-Bus can also find or launch a bus through the X display, so the
    // display must go as well.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR")); // where a user bus may be found
    const CliRun run = runCli({QStringLiteral("scores"), m_groupName}, environment);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith("zedora-cli: scores: There is no session bus to find the Corvane "
                                "server on. Set DBUS_SESSION_BUS_ADDRESS to the address of the "
                                "session bus that the server runs on. (D-Bus error: "),
             run.err.constData());
}

// Creates a QCoreApplication, so these tests need no display or platform plugin.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
