/*
 * Builds a demo base directory whose content follows from the options and fixed tables, so equal
 * options give equal files. ensureDemoSpool() decides whether a folder may be filled;
 * writeDemoSpool() has a DemoWriter build the tree in a stage folder and then renames its four
 * parts into place. The group table and the rule text serve both the writer and outside callers,
 * which keeps group sizes, stored scores and the rules file in step. A failing DemoWriter step
 * leaves its message in m_error and returns false, and run() hands that message to the caller.
 */
#include "spoold/demo/spooldemo.h"

#include "samples/articlegen.h"
#include "spoold/log/logunits.h"
#include "spoold/log/serverlog.h"
#include "spoold/rules/scorerules.h"
#include "spoold/store/articletext.h"
#include "spoold/store/spoolstore.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace spoold::demo {

namespace {

// Shared by writeDemoSpool(), which builds here, and ensureDemoSpool(), which accepts a folder
// holding just this entry.
const char kStageName[] = ".demo-incomplete";

// Writes the tree below m_root, which must exist and hold none of the files yet. Paths given to
// dir() and file() are relative to it.
class DemoWriter
{
public:
    DemoWriter(const QByteArray &root, const DemoOptions &options)
        : m_root(root), m_options(options)
    {
    }

    bool run(QString *error);

private:
    bool dir(const QByteArray &relative);
    bool file(const QByteArray &relative, const QByteArray &content);
    bool groups();
    bool queuesAndMailboxes();
    bool logs();
    QByteArray mail(int index, const QByteArray &to);

    // In the file system's encoding, as mkdir() and open() take it, without a trailing slash.
    QByteArray m_root;
    DemoOptions m_options;
    QString m_error;
};

bool DemoWriter::dir(const QByteArray &relative)
{
    const QByteArray path = m_root + '/' + relative;
    // A folder that exists already counts as success. A missing parent does not, since mkdir()
    // makes a single level, so callers create parents first.
    if (mkdir(path.constData(), 0755) == 0 || errno == EEXIST)
        return true;
    m_error = QStringLiteral("cannot create %1: %2")
                  .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
    return false;
}

bool DemoWriter::file(const QByteArray &relative, const QByteArray &content)
{
    const QByteArray path = m_root + '/' + relative;
    // O_EXCL turns a file name used twice into an error instead of a silent overwrite. This relies
    // on the stage folder starting out empty.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    // close() stands to the left of && so that it runs after a failed write too; its own failure
    // also fails the file.
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok)
        m_error = QStringLiteral("cannot write %1: %2")
                      .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
    return ok;
}

bool DemoWriter::groups()
{
    QStringList errors;
    // The same text that run() writes as the rules file, so the scores stored with the articles
    // are those the spool's own rules give.
    const rules::RuleSet rules = rules::RuleSet::parse(demoScoreRules(), &errors);
    const QList<DemoGroup> &list = demoGroups();
    for (int g = 0; g < list.size(); ++g) {
        const QByteArray &name = list.at(g).name;
        if (!dir("groups/" + name))
            return false;
        // A generator per group: its article numbers depend on the seed and its index, not on how
        // often earlier groups drew. Adding or removing a draw below changes the numbers that
        // follow it in the group.
        std::mt19937_64 rng(m_options.seed * 1000003u + quint64(g));
        // Some groups start at 1, others where older articles have expired.
        int number = g % 3 == 0 ? 1 : 1 + int(rng() % 400);
        const int count = demoGroupSize(g, m_options.articles);
        // `i` identifies the article to the generator, while `number` is its file name, and the
        // two drift apart. After number 17 comes 18, or 19 to 22 where a gap of one to four
        // numbers is drawn.
        for (int i = 0; i < count; ++i) {
            const QByteArray text = samples::generateArticle(m_options.seed, i, name);
            const samples::ArticleFacts facts = samples::articleFacts(m_options.seed, i, name);
            // The rules see the text as generated; the info header is put in afterwards, with the
            // resulting score.
            const QByteArray stored =
                store::withInfoHeader(text, rules.test(name, text).score, facts.received);
            if (!file("groups/" + name + '/' + QByteArray::number(number), stored))
                return false;
            // Gaps, as cancelled and expired articles leave them.
            number += rng() % 9 == 0 ? 2 + int(rng() % 4) : 1;
        }
    }
    return true;
}

QByteArray DemoWriter::mail(int index, const QByteArray &to)
{
    // Facts and body come from the same seed, index and group, so they describe one article. Only
    // the body is kept, under a mail header made here, and a caller gets a different mail by
    // passing another index.
    const QByteArray group = "mail.demo";
    const samples::ArticleFacts facts = samples::articleFacts(m_options.seed, index, group);
    const store::ArticleParts parts =
        store::splitArticle(samples::generateArticle(m_options.seed, index, group));
    return "From: " + facts.from + "\r\nTo: " + to + "\r\nSubject: " + facts.subject +
           "\r\nDate: " + facts.date + "\r\nMessage-ID: " + facts.messageId + "\r\n\r\n" +
           parts.body;
}

bool DemoWriter::queuesAndMailboxes()
{
    // Indexes 100001 to 100004 lie far above those groups() uses for comp.lang.c (0 to 1999 with
    // the default options), so the queue does not repeat articles of the group.
    for (int i = 1; i <= 4; ++i) {
        const QByteArray text = samples::generateArticle(m_options.seed, 100000 + i, "comp.lang.c");
        if (!file("groups/news.out/" + QByteArray::number(1000 + i) + ".out", text))
            return false;
    }
    // Runs on through the queue and the mailboxes: 0 to 2 go to mail.out, 3 to 7 to admin, 8 to 10
    // to Support, 11 and 12 to .spam.
    int index = 0;
    for (int i = 1; i <= 3; ++i) {
        if (!file("mails/mail.out/" + QByteArray::number(2000 + i) + ".eml",
                  mail(index++, "friend@example.org")))
            return false;
    }
    const struct
    {
        const char *name;
        int mails;
    } boxes[] = {{"admin", 5}, {"Support", 3}, {".spam", 2}, {"postmaster", 0}};
    // The folder is made before the mails are counted, so postmaster, with none, still exists as
    // an empty mailbox.
    for (const auto &box : boxes) {
        if (!dir(QByteArray("mails/") + box.name))
            return false;
        for (int i = 1; i <= box.mails; ++i) {
            const QByteArray to = QByteArray(box.name) + "@corvane.example";
            if (!file(QByteArray("mails/") + box.name + '/' + QByteArray::number(i) + ".eml",
                      mail(index++, to)))
                return false;
        }
    }
    return file("server/feeds/newsfeeds.txt",
                "# Demo data of the substitute server; corvane-spoold does not read this file.\r\n"
                "news.upstream.example   comp.*,de.*,!*.binaries.*\r\n"
                "news.partner.example    sci.*,rec.*\r\n");
}

bool DemoWriter::logs()
{
    // Fixed dates keep the files the same on each run. Lines are added in time order: start at
    // 7:00, imports from 8:00 to 13:25, a refusal at 14:00, stop at 23:59.
    for (int day = 1; day <= 3; ++day) {
        const QDate date(2024, 5, day);
        QByteArray text = log::ServerLog::line(QDateTime(date, QTime(7, 0, 0)),
                                               log::LogEvent::ServerStarted, {{"version", "demo"}});
        for (int i = 0; i < 6; ++i) {
            // Moves the choice of groups along by seven a day and wraps at the end of the table:
            // with 12 groups, day 1 takes indexes 7 to 11 and then 0.
            const DemoGroup &group = demoGroups().at((day * 7 + i) % demoGroups().size());
            text += log::ServerLog::line(
                QDateTime(date, QTime(8 + i, 5 * i, 0)), log::LogEvent::ImportAccepted,
                {{"source", "automation call"},
                 {"size", 1500 + 97 * i},
                 {"stored", group.name + ' ' + QByteArray::number(10 + i)}});
        }
        text += log::ServerLog::line(
            QDateTime(date, QTime(14, 0, 0)), log::LogEvent::ImportRefused,
            {{"source", "automation call"}, {"size", 812}, {"reason", "no Newsgroups header"}});
        text +=
            log::ServerLog::line(QDateTime(date, QTime(23, 59, 0)), log::LogEvent::ServerStopped);
        if (!file("logs/" + log::ServerLog::fileName(date), text))
            return false;
    }
    return true;
}

bool DemoWriter::run(QString *error)
{
    // The chain stops at the first failure, so m_error describes that one. Folders stand before
    // what goes into them: queuesAndMailboxes() needs groups/news.out and mails/mail.out, logs()
    // needs logs.
    const bool ok = dir("groups") && dir("groups/news.out") && dir("mails") &&
                    dir("mails/mail.out") && dir("logs") && dir("server") && dir("server/scores") &&
                    dir("server/feeds") &&
                    file(rules::ScoreRules::relativePath(), demoScoreRules()) &&
                    queuesAndMailboxes() && logs() && groups();
    if (!ok)
        *error = m_error;
    return ok;
}

// A literal for a PCRE pattern: ASCII punctuation escaped, other bytes kept.
QByteArray literal(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        const uchar u = uchar(c);
        // "C++ tips" becomes "C\+\+ tips". Bytes from 128 up pass unescaped, which keeps UTF-8
        // sequences whole, and the cast to uchar keeps std::isalnum() within its valid range.
        if (u < 128 && !std::isalnum(u) && c != ' ')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

const QList<DemoGroup> &demoGroups()
{
    // The weights add up to 10000. The position in this list matters as well: groups() derives its
    // random seed and the first article number from it.
    static const QList<DemoGroup> groups = {
        {"alt.test", 400},        {"comp.lang.c", 2000},
        {"comp.lang.c++", 1600},  {"comp.os.linux.misc", 1300},
        {"de.comp.lang.c", 900},  {"de.rec.musik.klassik", 600},
        {"internal.announce", 0}, {"internal.misc", 200},
        {"misc.test", 500},       {"news.software.readers", 800},
        {"rec.arts.books", 1000}, {"sci.math", 700},
    };
    return groups;
}

int demoGroupSize(int index, int total)
{
    const QList<DemoGroup> &groups = demoGroups();
    int weights = 0;
    for (const DemoGroup &g : groups)
        weights += g.weight;
    // What rounding down leaves over goes to the biggest group.
    int assigned = 0;
    // Must round exactly as the line for `size` does, or the sizes no longer add up to `total`.
    // The product is taken in 64 bits because total * weight can exceed an int.
    for (const DemoGroup &g : groups)
        assigned += int(qint64(total) * g.weight / weights);
    const int size = int(qint64(total) * groups.at(index).weight / weights);
    // With a total of 7, comp.lang.c and comp.lang.c++ get 1 each and the others 0; the remaining
    // 5 go to comp.lang.c, making 6. The name must stay in the table, or the remainder is lost.
    return groups.at(index).name == "comp.lang.c" ? size + total - assigned : size;
}

QByteArray demoScoreRules()
{
    // Patterns are taken from the generator's own word lists so that they can match its articles.
    // A comp.lang.c subject starting with "Re:" and containing the first topic gets 5 + 20 = 25
    // from the Subject rules.
    const auto &topics = samples::subjectTopics();
    const auto &senders = samples::senderNames();
    return "# Score rules of the demo spool: <groups> <field> <value> <pattern>\n"
           "# (docs/score-rules.md). The values of all matching rules add up.\n"
           "*                      Subject   +5   ^Re:\n"
           "comp.*                 Subject   +20  " +
           literal(topics.at(0)) + "\n" + "comp.*,!comp.lang.c++   Subject   +10  " +
           literal(topics.at(1)) + "\n" + "*                      From      -30  " +
           literal(senders.at(0)) + "\n" + "de.*                   From      +15  " +
           literal(senders.at(1)) + "\n" + "*                      body      +50  \\b" +
           literal(samples::rareWord()) + "\\b\n" + "news.*,misc.*,alt.*    Keywords  +3   .\n" +
           "sci.*                  Subject   -10  " + literal(topics.at(2)) + "\n";
}

QString defaultBaseDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/corvane-spoold");
}

bool writeDemoSpool(const QString &dir, const DemoOptions &options, QString *error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    // Lies inside `dir` so that the final rename() calls normally stay within one file system,
    // where they move a whole tree without copying.
    const QString stagePath = QDir(dir).filePath(QLatin1String(kStageName));
    QDir stage(stagePath);
    if (stage.exists())
        stage.removeRecursively(); // what an interrupted run left
    if (!QDir().mkpath(stagePath)) {
        *error = QStringLiteral("cannot create %1").arg(stagePath);
        return false;
    }
    qCInfo(lcDemo) << "writing a demo spool of" << options.articles << "articles to" << dir;
    DemoWriter writer(QFile::encodeName(stagePath), options);
    // A failure leaves the stage folder behind; the next run removes it before building again.
    if (!writer.run(error))
        return false;
    // "groups" comes last: until it is there the folder is no base directory.
    for (const char *part : {"mails", "logs", "server", "groups"}) {
        const QByteArray from = QFile::encodeName(stagePath) + '/' + part;
        const QByteArray to = QFile::encodeName(dir) + '/' + part;
        if (::rename(from.constData(), to.constData()) != 0) {
            *error = QStringLiteral("cannot move %1 into place: %2")
                         .arg(QFile::decodeName(to), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    // Empty by now, as its four parts have been moved out.
    QDir(dir).rmdir(QLatin1String(kStageName));
    return true;
}

bool ensureDemoSpool(const QString &dir, const DemoOptions &options, QString *error)
{
    if (store::SpoolStore::isBaseDirectory(dir))
        return true;
    // Hidden and system entries count too, so a folder with just a dot file is not taken for
    // empty. A missing folder gives an empty list and passes.
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!entries.isEmpty() && entries != QStringList{QLatin1String(kStageName)}) {
        *error = QStringLiteral("%1 is neither empty nor a base directory; the demo data goes only "
                                "into an empty folder")
                     .arg(dir);
        return false;
    }
    return writeDemoSpool(dir, options, error);
}

} // namespace spoold::demo
