// How long files have waited in the queues and mailboxes: the age buckets at
// their edges, a demo-like spool with file times set against a fixed clock,
// durations, the figures as a person and a script read them, and the mail
// queue by destination.

#include "platform/filelist.h"
#include "queues/queueages.h"
#include "queues/queuedestinations.h"
#include "queues/queuereport.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using queues::QueueAges;

namespace {

// Checks how waiting times are measured, sorted into age buckets and shown, first with single
// made-up file entries, then with a spool on disk, then with hand-filled QueueAges for the summary
// and report texts. This fixed time is passed to the measuring functions and file times are set
// back from it, so the results do not depend on the real clock. Units differ and must be kept
// apart: agesMSecs and the file entries are in milliseconds, while edges and oldestAgeSeconds are
// in seconds. The last part reads mail headers and groups the outgoing mail by recipient domain.
const QDateTime Now = QDateTime(QDate(2026, 12, 18), QTime(12, 0, 0), Qt::UTC);
// In seconds; a value meant as milliseconds has to be multiplied by 1000.
constexpr qint64 Minute = 60, Hour = 60 * Minute, Day = 24 * Hour;

platform::FileStatus dated(qint64 ageMSecs)
{
    // A one-byte file whose time lies ageMSecs before Now; a negative age puts it in the future.
    return {QStringLiteral("f"), 1, Now.toMSecsSinceEpoch() - ageMSecs};
}

} // namespace

// --- buckets ---

struct BucketCase
{
    qint64 ageMSecs;
    qsizetype bucket; // of the default edges: under 5 min, 1 h, 1 day, older
};

// Has no members of its own; it exists to give TEST_P its parameter type.
class BucketTest : public testing::TestWithParam<BucketCase>
{
};

TEST_P(BucketTest, AFileAtAnEdgeFallsInTheNextBucket)
{
    const BucketCase &c = GetParam();
    const QueueAges queue = queues::measureFiles({dated(c.ageMSecs)}, Now);
    // Three edges make four buckets, and the one file must be counted in just one of them.
    QList<qint64> expected(4, 0);
    expected[c.bucket] = 1;
    EXPECT_EQ(queues::filesByAgeWithin(queue, queues::defaultAgeEdges()), expected);
}

// An edge is the first age of the next bucket: with 5 minutes, 299999 ms falls in bucket 0 and
// 300000 ms in bucket 1. The other two edges are tried in the same way, one millisecond below and
// exactly on them.
INSTANTIATE_TEST_SUITE_P(
    Edges, BucketTest,
    testing::Values(BucketCase{0, 0}, BucketCase{5 * Minute * 1000 - 1, 0},
                    BucketCase{5 * Minute * 1000, 1}, BucketCase{Hour * 1000 - 1, 1},
                    BucketCase{Hour * 1000, 2}, BucketCase{Day * 1000 - 1, 2},
                    BucketCase{Day * 1000, 3},
                    // Dated in the future: the clock was set back; taken as new.
                    BucketCase{-Hour * 1000, 0}));

TEST(AgeEdges, GivenAsDurationsAndNamedByTheirUnits)
{
    EXPECT_EQ(queues::parseAgeEdges(QStringLiteral("5m,1h,1d")), queues::defaultAgeEdges());
    // A blank after a comma is accepted here, while one between number and unit, as in "5 m", is
    // refused below.
    const std::optional<queues::AgeEdges> edges =
        queues::parseAgeEdges(QStringLiteral("90s, 10m,2d"));
    ASSERT_TRUE(edges);
    EXPECT_EQ(*edges, (queues::AgeEdges{90, 600, 2 * Day}));
    QStringList names, headings;
    // Runs up to and including the number of edges, because the last bucket, for what is older,
    // has no edge of its own.
    for (qsizetype bucket = 0; bucket <= edges->size(); ++bucket) {
        names << queues::ageBucketName(*edges, bucket);
        headings << queues::ageBucketHeading(*edges, bucket);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("under_90s"), QStringLiteral("under_10m"),
                                  QStringLiteral("under_2d"), QStringLiteral("2d_or_older")}));
    EXPECT_EQ(headings, (QStringList{QStringLiteral("<90 s"), QStringLiteral("<10 min"),
                                     QStringLiteral("<2 days"), QStringLiteral("older")}));
    // In order: nothing at all, falling edges, equal edges, an edge of zero, an empty last part, a
    // blank before the unit and a wrong separator. Edges have to rise strictly, or a bucket could
    // hold no file.
    for (const char *bad : {"", "1h,5m", "5m,5m", "0s", "5m,", "5 m", "5m;1h"})
        EXPECT_FALSE(queues::parseAgeEdges(QString::fromLatin1(bad))) << bad;
    QueueAges queue;
    queue.agesMSecs = {0, 89999, 90000, 600000, 2 * Day * 1000, 3 * Day * 1000};
    // With edges of 90 s, 600 s and 2 days, 0 and 89999 ms fall in the first bucket, 90000 in the
    // second, 600000 in the third, and the ages of exactly 2 and of 3 days in the last.
    EXPECT_EQ(queues::filesByAgeWithin(queue, *edges), (QList<qint64>{2, 1, 1, 2}));
}

// --- a spool ---

struct SpoolFile
{
    QByteArray path; // under the base, as bytes
    qint64 ageSeconds;
    qsizetype size;
};

TEST(MeasureQueues, EachQueueAndMailboxByTheFilesTimes)
{
    TemporaryFolder dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    // Kept as bytes, so that names that are not UTF-8 can be appended without passing through
    // QString.
    const QByteArray nativeBase = QFile::encodeName(base);
    for (const char *folder : {"groups/news.out/sub", "groups/comp.misc", "mails/mail.out",
                               "mails/admin", "mails/.trash", "mails/empty", "logs"})
        ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder)));
    // A mailbox and a file whose names are not UTF-8.
    ASSERT_EQ(::mkdir(nativeBase + "/mails/caf\xe9", 0755), 0);
    const SpoolFile files[] = {
        {"groups/news.out/1.out", 5 * Minute, 100},     // the first at an edge
        {"groups/news.out/2.out", 5 * Minute - 1, 200}, // just under it
        {"groups/news.out/3.out", Day, 300},            // at the last edge
        {"groups/news.out/sub/4.out", 9 * Day, 1},      // a subfolder's: not counted
        {"groups/news.out/.5.tmp", 9 * Day, 1},         // hidden: not counted
        {"groups/comp.misc/1", 9 * Day, 1},             // a newsgroup: no queue
        {"mails/mail.out/1.eml", Hour - 1, 10},
        {"mails/mail.out/2.eml", Hour, 20},
        {"mails/admin/r\xe9sum\xe9.eml", 3 * Hour + 12 * Minute + 59, 2100000},
        {"mails/.trash/1.eml", 9 * Day, 1},
        {"mails/caf\xe9/1.eml", 30, 5},
        {"logs/spoold.log", 9 * Day, 1},
    };
    for (const SpoolFile &file : files) {
        // Opened by its bytes: QFile would not find a name that is not UTF-8.
        const QByteArray path = nativeBase + '/' + file.path;
        QFile out;
        // The QFile takes over the descriptor and closes it, because of AutoCloseHandle.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(fd >= 0 && out.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle))
            << file.path.constData();
        ASSERT_EQ(out.write(QByteArray(file.size, 'x')), file.size);
        out.close();
        // Set after closing, since writing the content would move the file's time to the present
        // again.
        ASSERT_TRUE(setModified(path, Now.toSecsSinceEpoch() - file.ageSeconds));
    }

    struct Expected
    {
        QString entry;
        qint64 files, bytes, oldest;
        QList<qint64> byAge;
    };
    // The two queues come first, then the mailboxes by name. News.Out counts 100 + 200 + 300 = 600
    // bytes, and its ages of 300 s, 299 s and one day give the buckets 1, 1, 0, 1. The hidden
    // folder, the newsgroup and the logs get no row, but an empty mailbox does.
    const Expected expected[] = {
        {QStringLiteral("News.Out"), 3, 600, Day, {1, 1, 0, 1}},
        {QStringLiteral("Mail.Out"), 2, 30, Hour, {0, 1, 1, 0}},
        {QStringLiteral("Mail -> admin"), 1, 2100000, 3 * Hour + 12 * Minute + 59, {0, 0, 1, 0}},
        {QStringLiteral("Mail -> ") + platform::decodeFileName("caf\xe9"), 1, 5, 30, {1, 0, 0, 0}},
        {QStringLiteral("Mail -> empty"), 0, 0, 0, {0, 0, 0, 0}},
    };
    const std::vector<QueueAges> queues = queues::measureQueues(base, Now);
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(queues.size(), std::size(expected));
    for (size_t i = 0; i < queues.size(); ++i) {
        SCOPED_TRACE(expected[i].entry.toStdString());
        EXPECT_EQ(queues[i].entry, expected[i].entry);
        EXPECT_EQ(queues[i].files, expected[i].files);
        EXPECT_EQ(queues[i].bytes, expected[i].bytes);
        EXPECT_EQ(queues[i].oldestAgeSeconds, expected[i].oldest);
        EXPECT_EQ(queues::filesByAgeWithin(queues[i], queues::defaultAgeEdges()),
                  expected[i].byAge);
        EXPECT_EQ(queues[i].error, QString());
    }
    // 2100000 bytes are shown as 2.1 MB, in steps of 1000, and the 59 seconds beyond 3 h 12 min
    // are dropped, not rounded up. The C locale fixes the decimal point.
    EXPECT_EQ(queues::queueSummary(queues[2], QLocale::c()),
              QStringLiteral("1 file, 2.1 MB, oldest 3 h 12 min"));

    // A queue folder gone: told, and the others still measured.
    ASSERT_TRUE(QDir(base + QStringLiteral("/mails/mail.out")).removeRecursively());
    const std::vector<QueueAges> without = queues::measureQueues(base, Now);
    // The missing queue keeps its row, so the others stay at their places and Mail.Out is still at
    // index 1.
    ASSERT_EQ(without.size(), std::size(expected));
    EXPECT_TRUE(without[1].error.contains(QStringLiteral("mail.out")))
        << without[1].error.toStdString();
    EXPECT_EQ(without[1].files, 0);
    EXPECT_EQ(without[0].files, 3);
}

// --- what a person reads ---

TEST(QueueAges, Summaries)
{
    QueueAges queue;
    EXPECT_EQ(queues::queueSummary(queue, QLocale::c()), QStringLiteral("no files"));
    queue.files = 14;
    queue.bytes = 999;
    queue.oldestAgeSeconds = 61;
    // Just below 1000 the size is still given in plain bytes, and 61 seconds are cut to one whole
    // minute.
    EXPECT_EQ(queues::queueSummary(queue, QLocale::c()),
              QStringLiteral("14 files, 999 bytes, oldest 1 min"));
}

// --- the report ---

TEST(QueueReport, TableAndCsvNameEveryQueueReadably)
{
    QueueAges plain;
    plain.entry = QStringLiteral("News.Out");
    plain.files = 2;
    plain.bytes = 1234;
    // Differs on purpose from the largest entry in agesMSecs, 2 hours: the 3 h in the table and
    // the 10800 in the CSV show that both take the oldest age from this field, and the buckets
    // from the list.
    plain.oldestAgeSeconds = 3 * Hour;
    plain.agesMSecs = {1000, 2 * Hour * 1000};
    QueueAges odd;
    // Holds what could break the output: quotes, the separator of the CSV and a byte that is not
    // UTF-8, which both forms must show as \xe9.
    odd.entry = QStringLiteral("Mail -> \"x\";") + platform::decodeFileName("\xe9");
    const std::vector<QueueAges> queues{plain, odd};

    // The first column grows to fit the longest name. A queue without files shows "-" as its
    // oldest age.
    EXPECT_EQ(queues::queuesTable(queues).join(u'\n').toStdString(),
              "Queue             Files  Bytes     Oldest  <5 min  <1 h  <1 day  older\n"
              "News.Out              2   1234  3 h 0 min       1     0       1      0\n"
              "Mail -> \"x\";\\xe9      0      0          -       0     0       0      0");
    // Texts are quoted and inner quotes doubled, so the semicolon in the name does not start a new
    // field. The oldest age of an empty queue is 0 here, which keeps the column numeric for
    // scripts.
    EXPECT_EQ(queues::queuesCsv(queues).join(u'\n').toStdString(),
              "\"queue\";\"files\";\"bytes\";\"oldest age (s)\";\"under_5m\";\"under_1h\";"
              "\"under_1d\";\"1d_or_older\"\n"
              "\"News.Out\";2;1234;10800;1;0;1;0\n"
              "\"Mail -> \"\"x\"\";\\xe9\";0;0;0;0;0;0;0");
}

// --- by destination ---

TEST(QueueDestinations, TheDomainsOfTheRecipientLines)
{
    // Domains come in lower case, without repeats, in the order they first appear. To, Cc and Bcc
    // count, also on folded lines, and the comma inside a quoted name does not split an address.
    // An address with nothing before the @ gives no domain.
    const struct
    {
        const char *header;
        QList<QByteArray> domains;
    } cases[] = {
        {"From: a@sender.example\r\nTo: b@One.Example\r\n", {"one.example"}},
        {"To: \"B, x\" <b@one.example>, c@two.example\r\nCc: d@one.example\r\n",
         {"one.example", "two.example"}},
        {"To: b@one.example,\r\n\tc@folded.example\r\nBcc: e@three.example\r\n",
         {"one.example", "folded.example", "three.example"}},
        {"Subject: mail to x@not.a.recipient\r\nReply-To: r@nor.this\r\n", {}},
        {"To: undisclosed-recipients:;\r\n", {}},
        {"To: @no-local-part.example\r\n", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(queues::recipientDomains(c.header), c.domains) << c.header;
}

TEST(QueueDestinations, MailOutPerDomainMostFilesFirst)
{
    TemporaryFolder dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/mails/mail.out");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/groups")));
    // The first mail has a To line in its body, after the blank line that ends the header; it must
    // not produce a row.
    const struct
    {
        const char *name;
        const char *text;
        qint64 ageSeconds;
    } mails[] = {
        {"1.eml", "To: a@one.example\r\n\r\nTo: body@not.counted\r\n", Hour},
        {"2.eml", "To: a@one.example, b@two.example\r\n\r\n", 2 * Day},
        {"3.eml", "Subject: nobody\r\n\r\n", 10},
    };
    for (const auto &mail : mails) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(mail.name);
        ASSERT_TRUE(writeFile(path, mail.text));
        ASSERT_TRUE(setModified(QFile::encodeName(path), Now.toSecsSinceEpoch() - mail.ageSeconds));
    }
    const std::vector<QueueAges> rows = queues::mailOutByDestination(dir.path(), Now);
    // Mail 2 goes to two domains and counts under both, so the rows add up to four files for three
    // mails.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].entry, QStringLiteral("one.example"));
    EXPECT_EQ(rows[0].files, 2);
    EXPECT_EQ(rows[0].oldestAgeSeconds, 2 * Day);
    // Mail 1 at exactly one hour falls in the third bucket, mail 2 at two days in the last.
    EXPECT_EQ(queues::filesByAgeWithin(rows[0], queues::defaultAgeEdges()),
              (QList<qint64>{0, 0, 1, 1}));
    // A mail without recipients is kept under this entry, so that it does not vanish from the
    // figures.
    EXPECT_EQ(rows[1].entry, QStringLiteral("(none)"));
    EXPECT_EQ(rows[2].entry, QStringLiteral("two.example"));
    EXPECT_EQ(rows[2].files, 1);
}
