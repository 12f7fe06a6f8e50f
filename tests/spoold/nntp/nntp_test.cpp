// The NNTP bridge against a scripted news server: articles in their wire
// form, group lists and marks, dropped connections, timeouts, logins, posts
// and pipelined article streams.

#include "spoold/intake/nntpposter.h"
#include "spoold/log/serverlog.h"
#include "spoold/nntp/nntpconnection.h"
#include "spoold/nntp/nntpsettings.h"
#include "spoold/sources/nntpsource.h"
#include "spoold/store/spoolstore.h"
#include "spoold/stream/artrecords.h"
#include "streamformat/articlestream.h"
#include "tests/spoold/nntp/scriptednntppeer.h"
#include "tests/support/buswait.h"
#include "tests/support/fakenewsserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace spoold;
using namespace spoold::nntp;

namespace {

// A test name from a case's description.
template <class Case> std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    // Google Test allows only letters, digits and underscores in a name, so "8-bit bytes and NUL
    // kept" becomes "8_bit_bytes_and_NUL_kept". Names within a suite must still differ after this
    // change.
    std::string name = info.param.name;
    // isalnum() is undefined for negative values, which a plain char above 0x7F may have; hence
    // the cast.
    for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The five seconds bound the wait when a script and the code disagree on what comes next. Tests
// about timeouts set a shorter or longer time on the result.
Settings settingsFor(const ScriptedNntpPeer &peer)
{
    Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = peer.port();
    settings.timeout = std::chrono::seconds(5);
    return settings;
}

// Keeps the default timeout, unlike the one for the scripted peer. Tests add the number of
// connections or the stream memory themselves.
Settings settingsFor(const FakeNewsServer &news)
{
    Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = news.port();
    return settings;
}

// What the peer has logged, for the messages of failed checks: it shows where a conversation left
// the script.
QString logOf(const ScriptedNntpPeer &peer)
{
    return QString::fromUtf8(peer.log().join('\n'));
}

// The numbers in a 211 answer are count, low mark and high mark. Several streams below ask for
// numbers above 3 after this answer, so the marks here do not bound what a stream asks for.
const NntpExchange kSelect{"GROUP de.test", {"211 3 1 3 de.test\r\n"}};

// Article `number` in answer to `command`, by default the ARTICLE that asks
// for it.
NntpExchange articleAnswer(int number, const QByteArray &command = QByteArray())
{
    // The body line "..dot" is in wire form, so a reader must hand it on as ".dot". A `command` of
    // its own lets the answer differ from the question: articleAnswer(4, "ARTICLE 3") sends
    // article 4 to somebody who asked for 3.
    const QByteArray n = QByteArray::number(number);
    return {command.isEmpty() ? "ARTICLE " + n : command,
            {"220 " + n + " <" + n + "@x>\r\nSubject: " + n + "\r\n\r\n..dot\r\n.\r\n"}};
}

// What ARTICLE 1 answers, and what the bridge makes of it.
struct ArticleCase
{
    const char *name;
    // The pieces in which the peer sends its answer, so that a case can cut a line or the end of
    // the block at a chosen byte.
    QByteArrayList answer;
    spoold::store::ReadResult result;
    // The text handed on: without the status line, the added dots and the closing line, and empty
    // unless the result is Ok.
    QByteArray text;
};

class ArticleTexts : public ::testing::TestWithParam<ArticleCase>
{
};

TEST_P(ArticleTexts, ReadBackAsTheServerMeantThem)
{
    const ArticleCase &c = GetParam();
    // ARTICLE 2 after it shows that the connection is still in step.
    ScriptedNntpPeer peer({readerScript(
        {kSelect, {"ARTICLE 1", c.answer}, {"ARTICLE 2", {"423 no such article number\r\n"}}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    QByteArray text;
    // The script expects GROUP once, before ARTICLE 1. The second read finds the group still
    // selected and sends nothing but its ARTICLE.
    EXPECT_EQ(source.readArticle("de.test", 1, &text), c.result) << qPrintable(logOf(peer));
    EXPECT_EQ(text, c.text);
    // Had the first read left part of its block behind, that rest would be taken for this
    // command's status line.
    EXPECT_EQ(source.readArticle("de.test", 2, &text), spoold::store::ReadResult::Missing)
        << qPrintable(logOf(peer));
}

const QByteArray kHead = "220 1 <a@b> article\r\n";
// The smallest multiple of 70 above kMaxStoredSize. The division rounds down and the added 1 makes
// up for it, so the text is over the limit even before wrapped() adds its line ends.
const QByteArray kLarge((spoold::store::SpoolStore::kMaxStoredSize / 70 + 1) * 70, 'x');

QByteArray wrapped(const QByteArray &bytes)
{
    // Cuts the bytes into lines of 68 and a CRLF, 70 bytes for a full line: 136 bytes become two
    // lines and 140 bytes. The last line may be shorter, and empty input gives no line. No dots
    // are doubled, so a line must not begin with one.
    QByteArray lines;
    for (qsizetype i = 0; i < bytes.size(); i += 68)
        lines += bytes.mid(i, 68) + "\r\n";
    return lines;
}

// In the dot-stuffed case ".." becomes "." and "...x" becomes "..x", one dot less each, while "z"
// stays. The NUL case gives its lengths because the literal would otherwise end at the NUL: 27
// bytes with the closing ".\r\n", 24 without it. Lines ended by LF alone come out with CRLF. The
// text over the limit is dropped but its block is read to the end, otherwise the ARTICLE 2 that
// follows would fail.
INSTANTIATE_TEST_SUITE_P(
    Nntp, ArticleTexts,
    ::testing::Values(
        ArticleCase{"plain",
                    {kHead + "Subject: a\r\n\r\nbody\r\n.\r\n"},
                    spoold::store::ReadResult::Ok,
                    "Subject: a\r\n\r\nbody\r\n"},
        ArticleCase{"dot-stuffed lines lose one dot",
                    {kHead + "Subject: a\r\n\r\n..\r\n...x\r\n..y.\r\nz\r\n.\r\n"},
                    spoold::store::ReadResult::Ok,
                    "Subject: a\r\n\r\n.\r\n..x\r\n.y.\r\nz\r\n"},
        ArticleCase{"8-bit bytes and NUL kept",
                    {kHead + QByteArray("Subject: J\xfcrgen\r\n\r\n\xe4\x00\xff\r\n.\r\n", 27)},
                    spoold::store::ReadResult::Ok,
                    QByteArray("Subject: J\xfcrgen\r\n\r\n\xe4\x00\xff\r\n", 24)},
        ArticleCase{"status line and block split across reads",
                    {"22", "0 1 <a@b>\r", "\nSubject: a\r\n\r\nb", "ody\r\n.", "\r", "\n"},
                    spoold::store::ReadResult::Ok,
                    "Subject: a\r\n\r\nbody\r\n"},
        ArticleCase{"the end split after its first byte",
                    {kHead + "Subject: a\r\n\r\nbody\r", "\n.\r\n"},
                    spoold::store::ReadResult::Ok,
                    "Subject: a\r\n\r\nbody\r\n"},
        ArticleCase{"an empty block", {kHead + ".\r\n"}, spoold::store::ReadResult::Ok, ""},
        ArticleCase{"lines ended by LF alone",
                    {"220 1 <a@b>\nSubject: a\n\nbody\r\n..x\n.\n"},
                    spoold::store::ReadResult::Ok,
                    "Subject: a\r\n\r\nbody\r\n.x\r\n"},
        ArticleCase{"no such number",
                    {"423 no article with that number\r\n"},
                    spoold::store::ReadResult::Missing,
                    ""},
        ArticleCase{
            "no such article", {"430 no such article\r\n"}, spoold::store::ReadResult::Missing, ""},
        ArticleCase{"over the size limit, read to its end",
                    {kHead + "Subject: big\r\n\r\n", wrapped(kLarge) + ".\r\n"},
                    spoold::store::ReadResult::TooLarge,
                    ""}),
    caseName<ArticleCase>);

TEST(NntpSource, ListsValidGroupsSortedAndAsksGroupForMarks)
{
    ScriptedNntpPeer peer(
        {readerScript({{"LIST ACTIVE",
                        {"215 list follows\r\nz.last 10 1 y\r\na.first 0000000003 0000000002 m\r\n"
                         "bad\x01name 1 1 y\r\n.\r\n"}},
                       {"GROUP a.first", {"211 2 2 3 a.first\r\n"}},
                       {"GROUP z.empty", {"211 0 5 4 z.empty\r\n"}},
                       {"GROUP z.odd", {"211 5 10 3 z.odd\r\n"}},
                       {"GROUP no.such", {"411 no such group\r\n"}}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    // The server lists z.last first, so the order shows the sorting. The third name contains a
    // control character and is left out without spoiling the rest of the list.
    EXPECT_EQ(source.groups(), (QByteArrayList{"a.first", "z.last"}));
    EXPECT_TRUE(source.hasGroup("a.first")); // listed: nothing asked
    // The marks come from GROUP and not from the list, although the list line for a.first holds
    // the same low and high marks.
    const spoold::store::GroupStats stats = source.stats("a.first");
    EXPECT_EQ(stats.count, 2);
    EXPECT_EQ(stats.min, 2);
    EXPECT_EQ(stats.max, 3);
    // The server says low 5 and high 4. These marks are handed on as they are, since a low mark
    // above the high one is how an empty group looks.
    const spoold::store::GroupStats empty = source.stats("z.empty");
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.min, 5);
    EXPECT_EQ(empty.max, 4);
    // Low above high: empty, whatever the count says.
    const spoold::store::GroupStats odd = source.stats("z.odd");
    // The server claimed 5 articles between 10 and 3. Code that loops from min to max does nothing
    // here, and the count agrees with that.
    EXPECT_EQ(odd.count, 0);
    EXPECT_GT(odd.min, odd.max);
    // The name was not in the list, so the source asks GROUP, and the 411 answers the question.
    EXPECT_FALSE(source.hasGroup("no.such"));
    // Never sent: it would end the command line early.
    EXPECT_FALSE(source.hasGroup("a.first\r\nPOST"));
    // The exact count shows that the two calls which need no question sent none: the listed
    // a.first, and the name with a line break in it.
    EXPECT_EQ(peer.log().count(), 7) << qPrintable(logOf(peer));
}

TEST(NntpSource, NumbersBeyond32BitsAreAnErrorNamingTheGroup)
{
    // 4294967296 is 2 to the power of 32, one more than the largest number that 32 bits hold. The
    // marks must be refused, not cut down: cut to 32 bits, this low mark would become 0.
    ScriptedNntpPeer peer(
        {readerScript({{"GROUP big.group", {"211 5 4294967296 4294967300 big.group\r\n"}}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    try {
        source.stats("big.group");
        FAIL() << "no error";
    } catch (const spoold::sources::SourceError &error) {
        // The message must give both the group and the high mark, so that a user sees which group
        // cannot be served and why.
        EXPECT_TRUE(error.message().contains(QLatin1String("big.group")));
        EXPECT_TRUE(error.message().contains(QLatin1String("4294967300")));
    }
}

TEST(NntpSource, ADroppedConnectionIsMadeAgainOnceWithTheGroupSelected)
{
    const NntpExchange article2{"ARTICLE 2", {"220 2 <b@c>\r\nSubject: b\r\n\r\nx\r\n.\r\n"}};
    // The first connection closes when it is asked for article 1. The selected group belongs to a
    // connection, so the new one needs GROUP again before the same ARTICLE is repeated.
    ScriptedNntpPeer peer({readerScript({kSelect, {"ARTICLE 1", {}, NntpExchange::Drop}}),
                           readerScript({kSelect, {"ARTICLE 1", {"423 gone\r\n"}}, article2})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    QByteArray text;
    EXPECT_EQ(source.readArticle("de.test", 1, &text), spoold::store::ReadResult::Missing)
        << qPrintable(logOf(peer));
    EXPECT_EQ(source.readArticle("de.test", 2, &text), spoold::store::ReadResult::Ok);
    EXPECT_EQ(text, "Subject: b\r\n\r\nx\r\n");
    // Article 2 was read on the second connection; the new one is kept after the call that made
    // it.
    EXPECT_EQ(peer.connections(), 2);
}

TEST(NntpSource, ASecondDropInOneCallIsAnError)
{
    ScriptedNntpPeer peer({readerScript({kSelect, {"ARTICLE 1", {}, NntpExchange::Drop}}),
                           readerScript({kSelect, {"ARTICLE 1", {}, NntpExchange::Drop}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    QByteArray text;
    // The one new attempt for this call is used up by the first drop, so the second is reported
    // instead of being tried again without end.
    EXPECT_THROW(source.readArticle("de.test", 1, &text), spoold::sources::SourceError);
    // Two connections are the first and its one replacement. A third would mean that the drop had
    // been tried again.
    EXPECT_EQ(peer.connections(), 2);
}

TEST(NntpSource, ARefusedGroupKeepsTheConnectionForTheNext)
{
    // Both answers are in one script, so they must come over the same connection. A 502 to GROUP
    // is about that group and does not make the connection unusable.
    ScriptedNntpPeer peer({readerScript({{"GROUP de.secret", {"502 not for you\r\n"}},
                                         {"GROUP de.test", {"211 3 1 3 de.test\r\n"}}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    EXPECT_THROW(source.stats("de.secret"), spoold::sources::SourceError);
    EXPECT_EQ(source.stats("de.test").count, 3) << qPrintable(logOf(peer));
    EXPECT_EQ(peer.connections(), 1);
}

TEST(NntpSource, AServerThatSaysNothingGivesAnErrorAUserUnderstands)
{
    ScriptedNntpPeer peer({readerScript({{"LIST ACTIVE", {}, NntpExchange::Silence}})});
    Settings settings = settingsFor(peer);
    // One second keeps the test short, and it also calls for the singular "second" in the message.
    settings.timeout = std::chrono::seconds(1);
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    try {
        source.groups();
        FAIL() << "no error";
    } catch (const spoold::sources::SourceError &error) {
        // The whole message is compared, as it is what a user reads: it has to name the server
        // with its port and the time that was waited.
        EXPECT_EQ(error.message(),
                  QStringLiteral("The news server 127.0.0.1:%1 did not answer within 1 second.")
                      .arg(peer.port()));
    }
}

TEST(NntpSource, AnAnswerThatDripsInEndsAtTheTimeout)
{
    // 100 pieces, 15 ms apart: longer than the second the whole answer has.
    QByteArrayList drops{"220 1 <a@b>\r\n"};
    // Each piece comes soon after the one before it, so a timeout that began anew with each read
    // would not run out here. Only a time limit on the whole answer ends this.
    for (int i = 0; i < 100; ++i)
        drops << "line " + QByteArray::number(i) + "\r\n";
    drops << ".\r\n";
    ScriptedNntpPeer peer({readerScript({kSelect, {"ARTICLE 1", drops}})});
    Settings settings = settingsFor(peer);
    settings.timeout = std::chrono::seconds(1);
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    QByteArray text;
    try {
        source.readArticle("de.test", 1, &text);
        FAIL() << "no error";
    } catch (const spoold::sources::SourceError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("did not answer within 1 second")))
            << qPrintable(error.message());
    }
}

TEST(NntpConnection, ABlockFarBeyondTheLimitIsNotReadToItsEnd)
{
    ScriptedNntpPeer peer({readerScript(
        {{"ARTICLE 1", {"220 1 <a@b>\r\n" + wrapped(QByteArray(700, 'x')) + ".\r\n"}}})});
    // Used without a source around it: the test calls open(), command() and readBlock() itself, in
    // the order the protocol needs. readBlock() takes over once the status line has announced a
    // block.
    NntpConnection connection(settingsFor(peer));
    connection.open();
    ASSERT_EQ(connection.command("ARTICLE 1").code, 220);
    QByteArray text;
    try {
        // The 700 bytes become 11 lines and 722 bytes, far above the 200 in the message, which is
        // twice the limit given here. A block just over its limit is still read to the end, as the
        // case with kLarge shows, and leaves the connection usable; one this far over is given up.
        connection.readBlock(&text, 100);
        FAIL() << "no error";
    } catch (const NntpError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("data block of more than 200 bytes")))
            << qPrintable(error.message());
    }
}

// Opening a connection: what the server says, and what the bridge makes of
// it. The password must never show in an error.
struct OpeningCase
{
    const char *name;
    NntpScript script;
    const char *error; // part of the error; empty: the connection is usable
};

class Openings : public ::testing::TestWithParam<OpeningCase>
{
};

TEST_P(Openings, EndAsTheServerSays)
{
    const OpeningCase &c = GetParam();
    // One script only: a second connection would find nothing to talk to.
    ScriptedNntpPeer peer({c.script});
    Settings settings = settingsFor(peer);
    settings.user = "reader";
    settings.password = "s3cret pass";
    // The case's name decides whether STARTTLS is used. A case that needs it must have "starttls"
    // in lower case in its name, and renaming one changes what it tests.
    if (QByteArray(c.name).contains("starttls"))
        settings.security = Security::StartTls;
    NntpConnection connection(settings);
    try {
        connection.open();
        // open() has returned without an error, which is right only for a case that expects none.
        EXPECT_STREQ(c.error, "") << qPrintable(logOf(peer));
    } catch (const NntpError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String(c.error)))
            << qPrintable(error.message());
        // Part of the password is enough to look for, so that an error showing just its first word
        // fails too.
        EXPECT_FALSE(error.message().contains(QLatin1String("s3cret")));
    }
}

NntpScript withGreeting(const QByteArray &greeting, const QList<NntpExchange> &exchanges)
{
    // Keeps the exchanges that readerScript() prepares and replaces the greeting alone, which is
    // the first thing a client reads.
    NntpScript script = readerScript(exchanges);
    script.greeting = greeting;
    return script;
}

// The 381 asks for the password. Scripts continue with the AUTHINFO PASS exchange, or with nothing
// where the conversation must end.
const NntpExchange kUser{"AUTHINFO USER reader", {"381 password please\r\n"}};

// The password contains a blank and is replaced as a whole: "502 s3cret pass is wrong" is shown as
// "502 **** is wrong". After a refused STARTTLS the login must not follow in plain text. Bytes
// that arrive together with the 382 were sent before the encryption, so they must not count as an
// answer given under it. An empty line and an HTTP answer have no status code to go by, and each
// gets an error of its own.
INSTANTIATE_TEST_SUITE_P(
    Nntp, Openings,
    ::testing::Values(
        OpeningCase{"login accepted",
                    readerScript({kUser, {"AUTHINFO PASS s3cret pass", {"281 welcome\r\n"}}}), ""},
        OpeningCase{"login refused",
                    readerScript({kUser, {"AUTHINFO PASS s3cret pass", {"481 no\r\n"}}}),
                    "refused the user name or password"},
        OpeningCase{
            "a server that echoes the password",
            readerScript({kUser, {"AUTHINFO PASS s3cret pass", {"502 s3cret pass is wrong\r\n"}}}),
            "refused the login: 502 **** is wrong"},
        OpeningCase{"login wants encryption",
                    readerScript({{"AUTHINFO USER reader", {"483 encrypt first\r\n"}}}),
                    "use --tls or --starttls"},
        OpeningCase{"no readers served", withGreeting("502 go away\r\n", {}),
                    "does not serve readers: 502 go away"},
        OpeningCase{"starttls refused, nothing more sent",
                    readerScript({{"STARTTLS", {"502 no tls here\r\n"}}}),
                    "does not offer STARTTLS (502 no tls here)"},
        OpeningCase{"starttls with data slipped in behind the 382",
                    readerScript({{"STARTTLS", {"382 go ahead\r\n281 injected\r\n"}}}),
                    "sent data before the encryption began"},
        OpeningCase{"not NNTP at all", withGreeting("HTTP/1.1 400 Bad Request\r\n", {}),
                    "not NNTP"},
        OpeningCase{"an empty greeting", withGreeting("\n", {}), "empty line"}),
    caseName<OpeningCase>);

// A call that goes wrong on the server's side: the error says what the
// server did, and neither it nor the log shows the password, however the
// server quotes it back.
struct ServerErrorCase
{
    const char *name;
    QList<NntpExchange> exchanges; // after MODE READER
    const char *error;             // part of the error
};

class ServerErrors : public ::testing::TestWithParam<ServerErrorCase>
{
};

TEST_P(ServerErrors, AreReportedWithoutThePassword)
{
    const ServerErrorCase &c = GetParam();
    // Twice: a lost connection is made again once.
    ScriptedNntpPeer peer({readerScript(c.exchanges), readerScript(c.exchanges)});
    QTemporaryDir dir;
    spoold::log::ServerLog log(QFile::encodeName(dir.path()));
    Settings settings = settingsFor(peer);
    settings.user = "reader";
    settings.password = "s3cret pass";
    // With a log, unlike most sources here, as the log's files are searched for the password
    // afterwards.
    spoold::sources::NntpSource source(settings, dir.path(), &log);
    QByteArray text;
    try {
        source.readArticle("de.test", 3, &text);
        FAIL() << "no error: " << qPrintable(logOf(peer));
    } catch (const spoold::sources::SourceError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String(c.error)))
            << qPrintable(error.message());
        EXPECT_FALSE(error.message().contains(QLatin1String("s3cret")));
    }
    QByteArray logged;
    // Reads all the files in the directory, so the check does not depend on how the log names
    // them.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        logged += file.readAll();
    }
    // An empty log would pass the next check without having shown anything.
    EXPECT_FALSE(logged.isEmpty());
    EXPECT_FALSE(logged.contains("s3cret")) << logged.constData();
}

// The password goes out as it is, with its blank and without quotes.
const NntpExchange kPass{"AUTHINFO PASS s3cret pass", {"281 welcome\r\n"}};

// The password exchange with another answer, for the cases in which the server quotes the password
// back.
NntpExchange passAnswered(const QByteArray &answer)
{
    return {"AUTHINFO PASS s3cret pass", {answer}};
}

// A 481 has a message of its own that does not repeat the server's line. The 482 and the 502 are
// quoted with **** in place of the password, and so is a line that is not NNTP at all. The
// password must also stay hidden after the login, when a later command's answer quotes it. In the
// case of another article, the 220 carries number 4 for a question about 3, and its text must not
// be handed on as article 3.
INSTANTIATE_TEST_SUITE_P(
    Nntp, ServerErrors,
    ::testing::Values(
        ServerErrorCase{
            "an empty line after GROUP", {kUser, kPass, {"GROUP de.test", {"\n"}}}, "empty line"},
        ServerErrorCase{"an empty line after ARTICLE",
                        {kUser, kPass, kSelect, {"ARTICLE 3", {"\n"}}},
                        "empty line"},
        ServerErrorCase{"another article than asked for",
                        {kUser, kPass, kSelect, articleAnswer(4, "ARTICLE 3")},
                        "with another article: 220 4"},
        ServerErrorCase{"a 400 quoting the password",
                        {kUser, passAnswered("400 s3cret pass, goodbye\r\n")},
                        "400 ****, goodbye"},
        ServerErrorCase{"a 481 quoting the password",
                        {kUser, passAnswered("481 s3cret pass is wrong\r\n")},
                        "refused the user name or password"},
        ServerErrorCase{"a 482 quoting the password",
                        {kUser, passAnswered("482 s3cret pass out of sequence\r\n")},
                        "refused the login: 482 **** out of sequence"},
        ServerErrorCase{"a 502 quoting the password",
                        {kUser, passAnswered("502 s3cret pass is wrong\r\n")},
                        "refused the login: 502 **** is wrong"},
        ServerErrorCase{"a line that is not NNTP quoting the password",
                        {kUser, passAnswered("s3cret pass?\r\n")},
                        "not NNTP: \"****?\""},
        ServerErrorCase{"an error after the login quoting the password",
                        {kUser, kPass, {"GROUP de.test", {"503 s3cret pass unknown\r\n"}}},
                        "503 **** unknown"}),
    caseName<ServerErrorCase>);

TEST(NntpSource, ALoginAskedForInMidSessionIsGivenAgain)
{
    // After the 480 the source logs in again on the same connection, selects the group once more
    // and repeats the ARTICLE that was refused. One script holds all of it, so a new connection
    // would fail.
    ScriptedNntpPeer peer({readerScript({kUser,
                                         kPass,
                                         kSelect,
                                         {"ARTICLE 1", {"480 log in again\r\n"}},
                                         kUser,
                                         kPass,
                                         kSelect,
                                         articleAnswer(1)})});
    Settings settings = settingsFor(peer);
    settings.user = "reader";
    settings.password = "s3cret pass";
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    QByteArray text;
    EXPECT_EQ(source.readArticle("de.test", 1, &text), spoold::store::ReadResult::Ok)
        << qPrintable(logOf(peer));
    // The text must be that of the repeated command: no trace of the 480, and the doubled dot of
    // "..dot" removed.
    EXPECT_EQ(text, "Subject: 1\r\n\r\n.dot\r\n");
    EXPECT_EQ(peer.connections(), 1);
}

TEST(NntpPoster, PostsDotStuffedAndReportsRefusals)
{
    // Holds what must change on the way: the X-Corvane-Info line, which is left out of the posted
    // article, and body lines that begin with a dot, one of them a dot alone.
    const QByteArray article = "Newsgroups: de.test\r\nFrom: a@b.c\r\nSubject: s\r\n"
                               "X-Corvane-Info: score=5 received=20260101000000\r\n\r\n"
                               ".starts with a dot\r\n.\r\nend\r\n";
    // Four scripts for four posts, as each post opens a connection of its own. TakeBlock makes the
    // peer read an article after its 340; the scripts without it expect no article at all.
    ScriptedNntpPeer peer(
        {readerScript(
             {{"POST", {"340 send it\r\n", "240 article posted\r\n"}, NntpExchange::TakeBlock}}),
         readerScript({{"POST", {"440 posting not allowed\r\n"}}}),
         readerScript({{"POST",
                        {"340 send it\r\n", "441 From: address not in Internet syntax\r\n"},
                        NntpExchange::TakeBlock}}),
         readerScript({{"POST", {"240 article posted\r\n"}}})});
    QTemporaryDir dir;
    spoold::log::ServerLog log(QFile::encodeName(dir.path()));
    const Settings settings = settingsFor(peer);
    spoold::sources::NntpSource source(settings, dir.path(), &log);
    spoold::intake::NntpPoster poster(settings, log, source.stopFlag(),
                                      [&source] { source.forgetStats(); });

    const spoold::intake::ArticleIntake::Result posted = poster.post(article, "test");
    EXPECT_TRUE(posted.accepted) << qPrintable(posted.reason) << qPrintable(logOf(peer));
    ASSERT_EQ(peer.blocks().size(), 1);
    // Each leading dot is doubled. Without that, the line with a dot alone would end the article
    // early, and "end" would be read as the next command.
    EXPECT_EQ(peer.blocks().at(0), "Newsgroups: de.test\r\nFrom: a@b.c\r\nSubject: s\r\n\r\n"
                                   "..starts with a dot\r\n..\r\nend\r\n");

    const spoold::intake::ArticleIntake::Result notAllowed = poster.post(article, "test");
    // The 440 comes in place of the 340, so the poster must stop before it sends any of the
    // article.
    EXPECT_FALSE(notAllowed.accepted);
    EXPECT_TRUE(notAllowed.reason.contains(QLatin1String("allows no posting")));

    const spoold::intake::ArticleIntake::Result refused = poster.post(article, "test");
    EXPECT_FALSE(refused.accepted);
    // Here the article was sent and then refused. The server's own words are passed on, as they
    // alone tell the user what to change.
    EXPECT_TRUE(refused.reason.contains(QLatin1String("441 From: address not in Internet syntax")))
        << qPrintable(refused.reason);

    // A 240 without a 340 first: no article was taken.
    const spoold::intake::ArticleIntake::Result unasked = poster.post(article, "test");
    EXPECT_FALSE(unasked.accepted);
    // The unexpected answer is quoted, although its text sounds like success.
    EXPECT_TRUE(unasked.reason.contains(QLatin1String("240 article posted")))
        << qPrintable(unasked.reason);
    EXPECT_EQ(peer.blocks().size(), 2); // the 240 case's and the 441 case's
}

TEST(NntpPoster, AFromLineWithoutAnAddressGetsThePostingAddress)
{
    const QByteArray address = "bridge@news.example.org";
    struct Case
    {
        QByteArray header;
        QByteArray expected;
    };
    // A name without an address keeps the name and gets the address behind it, and the changed
    // From line moves to the front. A name with dots and quotes must become a quoted string with
    // its inner quotes escaped. Without a From line the bare address is used, and a line that
    // already has an address stays as and where it was.
    for (const Case &c : {
             Case{"Newsgroups: a.b\r\nFrom: Zedora\r\nSubject: s",
                  "From: Zedora <bridge@news.example.org>\r\nNewsgroups: a.b\r\nSubject: s"},
             Case{"From: Dr. J. \"Doe\"\r\nSubject: s",
                  "From: \"Dr. J. \\\"Doe\\\"\" <bridge@news.example.org>\r\nSubject: s"},
             Case{"Subject: s", "From: bridge@news.example.org\r\nSubject: s"},
             Case{"From: Jo <jo@example.com>\r\nSubject: s",
                  "From: Jo <jo@example.com>\r\nSubject: s"},
         }) {
        // Header and body go in together, and the body must come out untouched.
        EXPECT_EQ(spoold::intake::withAddressInFrom(c.header + "\r\n\r\nbody\r\n", address),
                  c.expected + "\r\n\r\nbody\r\n")
            << c.header.constData();
    }
    EXPECT_TRUE(isPostingAddress(address));
    // In order: no "@", a blank, a domain without a dot, angle brackets, and a line break, which
    // would add a header line to each posted article.
    for (const char *bad : {"bridge", "a b@example.org", "x@localhost", "<x@y.z>", "x@y.z\r\nX: y"})
        EXPECT_FALSE(isPostingAddress(bad)) << bad;
}

struct Record
{
    quint32 number;
    int status;
    QByteArray bytes;
};

QList<Record> records(const QByteArray &stream)
{
    // Takes a stream apart record by record: the number in bytes 0 to 3, the status in byte 4, the
    // length of the content in bytes 5 to 8, both numbers little-endian, and the content from byte
    // 9. That 9 has to agree with kRecordHeaderSize. A rest shorter than a header is ignored and a
    // content cut short is returned short, so callers check the count and the bytes.
    QList<Record> list;
    for (qsizetype at = 0; at + qsizetype(streamformat::kRecordHeaderSize) <= stream.size();) {
        const quint32 length = qFromLittleEndian<quint32>(stream.constData() + at + 5);
        list << Record{qFromLittleEndian<quint32>(stream.constData() + at), int(stream.at(at + 4)),
                       stream.mid(at + 9, length)};
        // A record without content moves on by the header alone. For 3 bytes of content the next
        // record begins 12 bytes further on.
        at += qsizetype(streamformat::kRecordHeaderSize) + length;
    }
    return list;
}

QByteArray streamOf(const spoold::sources::NntpSource &source, qint64 first, qint64 last,
                    bool *complete, streamformat::Part part = streamformat::WholeText)
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Read as it is written: a stream larger than the socket's buffer waits
    // for its reader.
    QByteArray bytes;
    // The thread takes its own copy of the descriptor and shares only `bytes`, which nobody else
    // touches before the join.
    std::thread reader([&bytes, end = ends[1]] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(end, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
    });
    const std::atomic_bool stop{false};
    *complete = source.writeStream("de.test", ends[0], first, last, part, stop);
    ::close(ends[0]);
    // Closing the writing end has ended the reader's loop. Only after the join is `bytes` complete
    // and free to be returned.
    reader.join();
    ::close(ends[1]);
    return bytes;
}

TEST(NntpSource, StreamsPipelinedAndGoesOnAfterADrop)
{
    // 1 and 2, no 3, then the connection drops before 4: the stream goes on
    // from 4 on a new connection.
    ScriptedNntpPeer peer({readerScript({kSelect,
                                         articleAnswer(1),
                                         articleAnswer(2),
                                         {"ARTICLE 3", {"423 no\r\n"}},
                                         {"ARTICLE 4", {}, NntpExchange::Drop}}),
                           readerScript({kSelect, articleAnswer(4), articleAnswer(5)})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    bool complete = false;
    const QList<Record> got = records(streamOf(source, 1, 5, &complete));
    EXPECT_TRUE(complete) << qPrintable(logOf(peer));
    ASSERT_EQ(got.size(), 5) << qPrintable(logOf(peer));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].number, quint32(i + 1));
        // Number 3 has no article but still gets a record, so the records line up with the numbers
        // that were asked for.
        if (i == 2) {
            EXPECT_EQ(got[i].status, int(streamformat::NoArticle));
            EXPECT_TRUE(got[i].bytes.isEmpty());
        } else {
            EXPECT_EQ(got[i].status, int(streamformat::Article));
            EXPECT_EQ(got[i].bytes, "Subject: " + QByteArray::number(i + 1) + "\r\n\r\n.dot\r\n");
        }
    }
    // All five asked before the first answer was read: pipelined.
    const QByteArrayList log = peer.log();
    EXPECT_TRUE(log.contains("ARTICLE 5"));
}

TEST(NntpSource, AStreamLogsInAgainWhenALoginIsAskedForInMidStream)
{
    // A second "480" after two articles: the stream logs in again on a new
    // connection and goes on from the article that was refused.
    ScriptedNntpPeer peer({readerScript({kUser,
                                         kPass,
                                         kSelect,
                                         articleAnswer(1),
                                         articleAnswer(2),
                                         {"ARTICLE 3", {"480 login required\r\n"}}}),
                           readerScript({kUser, kPass, kSelect, articleAnswer(3), articleAnswer(4),
                                         articleAnswer(5)})});
    Settings settings = settingsFor(peer);
    settings.user = "reader";
    settings.password = "s3cret pass";
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    bool complete = false;
    // Unlike a single ARTICLE, which repeats its login on the same connection, the stream has
    // several commands under way when the 480 comes, so it begins again on a new one.
    const QList<Record> got = records(streamOf(source, 1, 5, &complete));
    EXPECT_TRUE(complete) << qPrintable(logOf(peer));
    ASSERT_EQ(got.size(), 5) << qPrintable(logOf(peer));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].number, quint32(i + 1));
        EXPECT_EQ(got[i].status, int(streamformat::Article));
    }
    // The second connection starts with article 3. Articles 1 and 2 were already written and must
    // not be asked for again.
    EXPECT_EQ(peer.connections(), 2);
}

TEST(NntpSource, AStreamGoesOnAsLongAsEachConnectionBringsArticles)
{
    // The server drops the connection after every second article; a
    // connection that brings nothing ends the stream.
    ScriptedNntpPeer peer(
        {readerScript(
             {kSelect, articleAnswer(1), articleAnswer(2), {"ARTICLE 3", {}, NntpExchange::Drop}}),
         readerScript(
             {kSelect, articleAnswer(3), articleAnswer(4), {"ARTICLE 5", {}, NntpExchange::Drop}}),
         readerScript({kSelect, articleAnswer(5), {"ARTICLE 6", {}, NntpExchange::Drop}}),
         readerScript({kSelect, {"ARTICLE 6", {}, NntpExchange::Drop}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    // Starts as true, so that the false below must come from the call.
    bool complete = true;
    const QList<Record> got = records(streamOf(source, 1, 7, &complete));
    EXPECT_FALSE(complete);
    // The first two connections bring two articles each and the third brings one, so each drop is
    // followed by another try. The fourth brings none, and the stream ends with 5 records for the
    // 7 numbers asked for.
    ASSERT_EQ(got.size(), 5) << qPrintable(logOf(peer));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].number, quint32(i + 1));
    EXPECT_EQ(peer.connections(), 4);
}

// Large articles in both connections' chunks: a chunk is read in pieces, and
// every record still arrives whole and in order.
TEST(NntpSource, ChunksOfLargeArticlesArriveWholeInPieces)
{
    const qint64 last = 3 * spoold::sources::NntpSource::kStreamChunk;
    FakeNewsServer::Group group;
    for (qint64 n = 1; n <= last; ++n) {
        // Each seventh number is large, and so are the five in a row from 101 to 105; the others
        // have no article. The letter depends on the number, so neighbours differ and swapped
        // contents would show.
        if (n % 7 == 0 || (n > 100 && n < 106))
            group[n] = "Subject: " + QByteArray::number(n) + "\r\n\r\n" +
                       wrapped(QByteArray(400 * 1024, char('a' + n % 26)));
    }
    FakeNewsServer news({{"de.test", group}});
    spoold::sources::NntpSource source(settingsFor(news), QString(), nullptr);
    bool complete = false;
    const QList<Record> got = records(streamOf(source, 1, last, &complete));
    EXPECT_TRUE(complete);
    // One record for each number, whether it has an article or not.
    ASSERT_EQ(got.size(), last);
    for (qint64 n = 1; n <= last; ++n) {
        const Record &record = got[n - 1];
        ASSERT_EQ(record.number, quint32(n));
        const auto article = group.find(n);
        EXPECT_EQ(record.status,
                  int(article != group.end() ? streamformat::Article : streamformat::NoArticle));
        EXPECT_TRUE(record.bytes == (article != group.end() ? article->second : QByteArray())) << n;
    }
}

// Sixteen streams of large articles read one after the other, each to its
// end before the next is begun, under a budget far below what they would
// read ahead: every stream ends whole (a stream that waited for memory held
// by the unread ones would stall), and what they held at once stays within
// the budget and one piece for each stream, the piece it sends next.
TEST(NntpSource, StreamsReadOneAfterTheOtherAllEndWithinTheirBudget)
{
    constexpr int kStreams = 16;
    // Three chunks: the stream's helper reads the second ahead.
    const qint64 last = 3 * spoold::sources::NntpSource::kStreamChunk;
    FakeNewsServer::Group group;
    for (qint64 n = 1; n <= last; n += 6)
        group[n] = "Subject: " + QByteArray::number(n) + "\r\n\r\n" +
                   wrapped(QByteArray(200 * 1024, char('a' + n % 26)));
    const qsizetype article = group.begin()->second.size();
    FakeNewsServer news({{"de.test", group}});
    Settings settings = settingsFor(news);
    // Less than a single article of this group, so reading ahead has to be held back and each
    // stream can go on only with the piece it sends next.
    settings.streamMemory = 64 * 1024;
    spoold::sources::NntpSource source(settings, QString(), nullptr);

    // One stream with its pair of sockets: the writer's thread owns ends[0] and closes it when
    // done, while the test reads from ends[1] and closes that. `complete` is atomic because one
    // thread sets it and another reads it.
    struct Stream
    {
        int ends[2] = {-1, -1};
        std::unique_ptr<QThread> writer;
        std::atomic_bool complete{false};
    };
    std::array<Stream, kStreams> streams;
    std::atomic_bool stop{false};
    // All the writers run before anything is read. While the first stream is being read, the
    // others fill their sockets and then wait with whatever they hold.
    for (Stream &stream : streams) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream.ends), 0);
        stream.writer.reset(QThread::create([&source, &stream, &stop] {
            stream.complete = source.writeStream("de.test", stream.ends[0], 1, last,
                                                 streamformat::WholeText, stop);
            ::close(stream.ends[0]);
        }));
        stream.writer->start();
    }
    // Only a stall keeps the reader this long: the streams are stopped then,
    // and the test fails on what they lack instead of waiting for ever.
    std::mutex lock;
    std::condition_variable allRead;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers both a wake-up without a cause and a `done` that was set before the
        // wait began.
        if (!allRead.wait_for(guard, std::chrono::minutes(5), [&] { return done; }))
            stop = true;
    });
    for (Stream &stream : streams) {
        QByteArray bytes;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(stream.ends[1], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, n);
        // The thread must have ended before its socket pair and its result are used up and the
        // next stream is begun.
        stream.writer->wait();
        ::close(stream.ends[1]);
        EXPECT_TRUE(stream.complete);
        const QList<Record> got = records(bytes);
        ASSERT_EQ(got.size(), last);
        for (qint64 number = 1; number <= last; ++number) {
            const auto text = group.find(number);
            ASSERT_EQ(got[number - 1].number, quint32(number));
            EXPECT_TRUE(got[number - 1].bytes ==
                        (text != group.end() ? text->second : QByteArray()))
                << number;
        }
    }
    {
        // Set under the mutex: otherwise it could change between the watchdog's look at `done` and
        // its going to sleep, and the wake-up would be lost.
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    allRead.notify_all();
    watchdog.join();
    // A piece ends after the article that takes it past kPieceBytes; what a
    // text read ahead has grown by is counted before the next read, which
    // brings at most 256 kB.
    const qint64 onePiece = spoold::stream::ChunkHelper::kPieceBytes + article + 256 * 1024;
    // The highest amount held at once may pass the 64 KiB budget by one piece for each of the 16
    // streams, since a stream must be able to hold the piece it is sending.
    EXPECT_LE(source.streamBudget().highWater(), settings.streamMemory + kStreams * onePiece);
    // All that was counted has been given back. A remainder would shrink the budget for later
    // streams.
    EXPECT_EQ(source.streamBudget().inFlight(), 0);
}

// A group of eight chunks with gaps and some large articles, and the
// records a stream of it must bring, whatever the connections.
struct ChunkedGroup
{
    ChunkedGroup()
    {
        for (qint64 n = 1; n <= last; ++n) {
            // Leaves out 3, 8, 13 and so on. This comes before the choice of size: 148 is a
            // multiple of 37 but also a gap, so it gets no article.
            if (n % 5 == 3)
                continue;
            // Multiples of 37 are large, the others are one line that begins with a dot, so that a
            // dot lost or left over in any small article shows.
            group[n] = "Subject: " + QByteArray::number(n) + "\r\n\r\n" +
                       (n % 37 == 0 ? wrapped(QByteArray(300 * 1024, char('a' + n % 26)))
                                    : ".body " + QByteArray::number(n) + "\r\n");
        }
    }
    // Checks the number, status and text of each record against the map. A failed ASSERT leaves
    // only this function, and the calling test goes on with its own checks.
    void expectWhole(const QList<Record> &got) const
    {
        ASSERT_EQ(got.size(), last);
        for (qint64 n = 1; n <= last; ++n) {
            const auto text = group.find(n);
            ASSERT_EQ(got[n - 1].number, quint32(n));
            EXPECT_EQ(got[n - 1].status,
                      int(text != group.end() ? streamformat::Article : streamformat::NoArticle));
            EXPECT_TRUE(got[n - 1].bytes == (text != group.end() ? text->second : QByteArray()))
                << n;
        }
    }
    // Thirty short of eight full chunks, so the last chunk ends early. The constructor's loop
    // needs this value, which is set before its body runs.
    const qint64 last = 8 * spoold::sources::NntpSource::kStreamChunk - 30;
    FakeNewsServer::Group group;
};

class StreamConnections : public ::testing::TestWithParam<int>
{
};

// Every count of connections brings the same records in number order, on as
// many connections as asked for (one for each chunk at most).
TEST_P(StreamConnections, BringTheRecordsOfOne)
{
    const ChunkedGroup chunked;
    FakeNewsServer news({{"de.test", chunked.group}});
    Settings settings = settingsFor(news);
    settings.streamConnections = GetParam();
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    bool complete = false;
    chunked.expectWhole(records(streamOf(source, 1, chunked.last, &complete)));
    EXPECT_TRUE(complete);
    // With 16 allowed, the eight chunks still take only 8 connections, as a further one would have
    // nothing to read.
    EXPECT_EQ(news.connections(), std::min(GetParam(), 8));
}

// One connection is the plain case the others are measured against, and 16 is more than there are
// chunks.
INSTANTIATE_TEST_SUITE_P(NntpSource, StreamConnections, ::testing::Values(1, 2, 3, 4, 16));

// A server that allows one connection refuses the stream's second: the
// first reads its chunks too, and the streams after it ask for one.
TEST(NntpSource, ARefusedFurtherConnectionLeavesItsChunksToTheFirst)
{
    const ChunkedGroup chunked;
    FakeNewsServer news({{"de.test", chunked.group}});
    // The server takes the stream's first connection and refuses the others while that one is
    // open.
    news.setMaxConnections(1);
    Settings settings = settingsFor(news);
    settings.streamConnections = 4;
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    bool complete = false;
    chunked.expectWhole(records(streamOf(source, 1, chunked.last, &complete)));
    EXPECT_TRUE(complete);
    // Four connections were wanted: one was accepted and three were refused.
    EXPECT_EQ(news.refused(), 3);
    const int before = news.connections();
    chunked.expectWhole(records(streamOf(source, 1, chunked.last, &complete)));
    EXPECT_TRUE(complete);
    // The source remembers the refusal. The second stream makes a single connection, and the count
    // of refused ones stays at 3.
    EXPECT_EQ(news.connections(), before + 1);
    EXPECT_EQ(news.refused(), 3);
}

TEST(NntpSource, AHeaderStreamAsksHeadAndEndsTheHeaderWithItsEmptyLine)
{
    ScriptedNntpPeer peer(
        {readerScript({kSelect,
                       {"HEAD 1", {"221 1 <1@x>\r\nSubject: 1\r\n..X: dot\r\n.\r\n"}},
                       {"HEAD 2", {"423 no\r\n"}}})});
    spoold::sources::NntpSource source(settingsFor(peer), QString(), nullptr);
    bool complete = false;
    const QList<Record> got = records(streamOf(source, 1, 2, &complete, streamformat::HeaderPart));
    EXPECT_TRUE(complete) << qPrintable(logOf(peer));
    ASSERT_EQ(got.size(), 2) << qPrintable(logOf(peer));
    EXPECT_EQ(got[0].status, int(streamformat::Article));
    // HEAD sends the header without the empty line after it. The stream adds it, so the bytes
    // equal the start of the whole text, and the doubled dot is removed in header lines too.
    EXPECT_EQ(got[0].bytes, "Subject: 1\r\n.X: dot\r\n\r\n");
    EXPECT_EQ(got[1].status, int(streamformat::NoArticle));
}

// The header and size streams against the whole texts the same server
// brings: dot-stuffed lines, a header without a body, a folded header line,
// an article over the size limit. (A news server always sends the empty line
// after the header, which HEAD leaves out.)
TEST(NntpSource, HeadersAndSizesAreThoseOfTheWholeTexts)
{
    FakeNewsServer::Group group;
    // The body contains an empty line and a line with only a dot. Neither may be taken for the end
    // of the header or of the article.
    group[1] = "Subject: one\r\n.X: dot\r\n\r\n..body\r\n\r\n.\r\n";
    group[2] = "Subject: two\r\n\r\n";
    group[4] = "Subject: four\r\nX: folded\r\n .line\r\n\r\n\r\nbody\r\n";
    // The content alone has the size of the limit, and the header and the line ends take it over.
    group[5] = "Subject: large\r\n\r\n" +
               wrapped(QByteArray(spoold::store::SpoolStore::kMaxStoredSize, 'x'));
    FakeNewsServer news({{"de.test", group}});
    spoold::sources::NntpSource source(settingsFor(news), QString(), nullptr);
    bool complete = false;
    const QList<Record> texts = records(streamOf(source, 1, 5, &complete));
    ASSERT_TRUE(complete);
    const QList<Record> headers =
        records(streamOf(source, 1, 5, &complete, streamformat::HeaderPart));
    ASSERT_TRUE(complete);
    const QList<Record> sizes = records(streamOf(source, 1, 5, &complete, streamformat::SizeOnly));
    ASSERT_TRUE(complete);
    ASSERT_EQ(texts.size(), 5);
    ASSERT_EQ(headers.size(), 5);
    ASSERT_EQ(sizes.size(), 5);
    // Counted after all three streams: as many as the group has articles, number 3 being the gap.
    EXPECT_EQ(news.asked("HEAD"), 4);
    // The first four numbers only. The fifth is over the limit and its records differ between the
    // streams, so it is checked by itself below.
    for (int i = 0; i < 4; ++i) {
        const Record &text = texts[i];
        if (text.status == int(streamformat::NoArticle)) {
            EXPECT_EQ(headers[i].status, int(streamformat::NoArticle));
            EXPECT_EQ(sizes[i].status, int(streamformat::NoArticle));
            continue;
        }
        ASSERT_EQ(text.status, int(streamformat::Article)) << i + 1;
        // The expected header is cut from the whole text with headerPartLength(), so the two ways
        // to a header are compared with each other. Article 2 has no body, so its header is the
        // whole text.
        EXPECT_EQ(headers[i].bytes, text.bytes.left(qsizetype(streamformat::headerPartLength(
                                        {text.bytes.constData(), size_t(text.bytes.size())}))))
            << i + 1;
        EXPECT_EQ(sizes[i].status, int(streamformat::Size));
        // A size record holds four little-endian bytes with the length of the whole text: 16 for
        // article 2, which is 12 characters and two line ends.
        ASSERT_EQ(sizes[i].bytes.size(), 4);
        EXPECT_EQ(streamformat::getLittleEndian(sizes[i].bytes.constData()),
                  quint32(text.bytes.size()));
    }
    // Over the limit: no size, but the header, as HEAD does not tell the size.
    EXPECT_EQ(texts[4].status, int(streamformat::TooLarge));
    EXPECT_EQ(sizes[4].status, int(streamformat::TooLarge));
    EXPECT_EQ(sizes[4].bytes, texts[4].bytes);
    EXPECT_EQ(headers[4].bytes, "Subject: large\r\n\r\n");
}

TEST(NntpSource, AStoppedStreamEndsWhileTheServerIsSilent)
{
    ScriptedNntpPeer peer(
        {readerScript({kSelect, articleAnswer(1), {"ARTICLE 2", {}, NntpExchange::Silence}})});
    Settings settings = settingsFor(peer);
    // Far longer than the test allows, so a stream that ends in time was ended by the flag and not
    // by the timeout.
    settings.timeout = std::chrono::seconds(30);
    spoold::sources::NntpSource source(settings, QString(), nullptr);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::atomic_bool stop{false};
    // The flag is set after 300 ms, when the stream should have sent article 1 and be waiting for
    // an answer to ARTICLE 2.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    // A stopped stream is not complete, although it ends without an error. Nobody reads the other
    // end, as the one small record fits into the socket's buffer.
    EXPECT_FALSE(source.writeStream("de.test", ends[0], 1, 5, streamformat::WholeText, stop));
    stopper.join();
    // Generous against the 300 ms before the flag is set, for a slow machine, and still far below
    // the 30 seconds.
    EXPECT_LT(clock.elapsed(), 5000);
    ::close(ends[0]);
    ::close(ends[1]);
}

// Credentials files: only the owner may read them, and nothing in them
// shows in an error.
struct CredentialsCase
{
    const char *name;
    QByteArray content;
    // The file's permission bits, in octal.
    int mode;
    const char *error; // part of the error; empty: read
};

class Credentials : public ::testing::TestWithParam<CredentialsCase>
{
};

TEST_P(Credentials, AreReadOnlyFromAPrivateFile)
{
    const CredentialsCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("login"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();
    // Set after writing, since a file with mode 0400 could not be opened for writing. chmod() also
    // sets the bits exactly, whatever the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.mode)), 0);
    Settings settings;
    QString error;
    const bool read = readCredentials(path, &settings, &error);
    if (*c.error == '\0') {
        EXPECT_TRUE(read) << qPrintable(error);
        EXPECT_EQ(settings.user, "reader");
        // The blanks around the password belong to it. Only the line end is taken off, and in the
        // case with CRLF that includes the CR.
        EXPECT_EQ(settings.password, " pass word ");
    } else {
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << qPrintable(error);
        // In the case "a line of something else" the faulty line is the password itself, so the
        // error gives the line's number and not its text.
        EXPECT_FALSE(error.contains(QLatin1String("pass word")));
    }
}

// One reading bit for the group (0640) or for others (0604) is enough to refuse the file, and the
// error says how to mend it. A file with only a user is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Nntp, Credentials,
    ::testing::Values(
        CredentialsCase{"private", "# login\nuser=reader\npassword= pass word \n", 0600, ""},
        CredentialsCase{"crlf lines", "user=reader\r\npassword= pass word \r\n", 0400, ""},
        CredentialsCase{"readable by the group", "user=reader\npassword= pass word \n", 0640,
                        "chmod 600"},
        CredentialsCase{"readable by all", "user=reader\npassword= pass word \n", 0604,
                        "chmod 600"},
        CredentialsCase{"no password", "user=reader\n", 0600, "needs a line"},
        CredentialsCase{"a line of something else", "user=reader\npass word \n", 0600, "line 2"}),
    caseName<CredentialsCase>);

TEST(Credentials, AFifoIsRefusedWithoutWaitingForAWriter)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("login")));
    // The mode is 0600, so the permissions cannot be the reason for the refusal. Opening a FIFO to
    // read normally waits until somebody opens it to write, which nobody does here.
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    Settings settings;
    QString error;
    EXPECT_FALSE(readCredentials(QFile::decodeName(path), &settings, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a regular file"))) << qPrintable(error);
}

TEST(NntpSettings, ServersAreAHostAndAPortOnly)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *host;
        quint16 port;
    };
    // A port of 0 means that the text gave none, so "news:0" must be refused as an error of its
    // own. 70000 is above the largest port, 65535. The brackets part an IPv6 address from the port
    // and are not kept in the host. A user name, a path or a scheme is refused, not skipped.
    for (const Case &c : {Case{"news.example.com", true, "news.example.com", 0},
                          Case{"127.0.0.1:1119", true, "127.0.0.1", 1119},
                          Case{"[::1]:563", true, "::1", 563}, Case{"[::1]", true, "::1", 0},
                          Case{"news:0", false, "", 0}, Case{"news:70000", false, "", 0},
                          Case{"user@news", false, "", 0}, Case{"news/path", false, "", 0},
                          Case{"nntp://news", false, "", 0}, Case{"", false, "", 0}}) {
        Settings settings;
        QString error;
        EXPECT_EQ(parseServer(QString::fromLatin1(c.text), &settings, &error), c.ok) << c.text;
        // After a refusal only the result counts, so the settings are not looked at.
        if (c.ok) {
            EXPECT_EQ(settings.host, QLatin1String(c.host));
            EXPECT_EQ(settings.port, c.port);
        }
    }
}

// The server program: a news server that cannot be reached is a clear
// error at start, not a server that fails every call.
TEST(NntpBridgeProcess, RefusesToStartWithoutItsNewsServer)
{
    QTemporaryDir dir;
    // The peer refuses with its greeting, before the server could send any command.
    ScriptedNntpPeer peer({withGreeting("502 permanently unavailable\r\n", {})});
    QProcess server;
    server.start(QStringLiteral(SPOOLD_BINARY),
                 {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
                  QStringLiteral("--base"), dir.path()});
    // The process has to end by itself; nothing here asks it to.
    ASSERT_TRUE(server.waitForFinished(30000));
    // Scripts that start the server can tell this failure by its exit code, while the text on
    // standard error is for people.
    EXPECT_EQ(server.exitCode(), 6);
    EXPECT_TRUE(server.readAllStandardError().contains("does not serve readers"));
}

// A call that waits on a silent news server holds neither the other clients
// nor the server's end: ControlIsIdle is answered meanwhile, and SIGTERM ends
// the wait and the server long before the news server's timeout.
TEST(NntpBridgeProcess, ACallWaitingOnTheNewsServerHoldsNobodyElse)
{
    QTemporaryDir dir;
    // The check at start, then the connection the calls use.
    ScriptedNntpPeer peer(
        {readerScript({}), readerScript({{"LIST ACTIVE", {}, NntpExchange::Silence}})});
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(QStringLiteral(SPOOLD_BINARY),
                 {QStringLiteral("--nntp"), QStringLiteral("127.0.0.1:%1").arg(peer.port()),
                  QStringLiteral("--base"), dir.path(), QStringLiteral("--timeout"),
                  QStringLiteral("120")});
    const QString service = QStringLiteral("Corvane.App");
    ASSERT_TRUE(waitForServerName(server, service));
    const auto call = [&](const char *method) {
        return QDBusMessage::createMethodCall(service, QStringLiteral("/Corvane/App"), service,
                                              QLatin1String(method));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The client would wait 300 seconds, longer than the 120 seconds given for the news server, so
    // the error at the end does not come from the client's own timeout.
    QDBusPendingCall waiting = bus.asyncCall(call("NewsGrpCount"), 300000);
    // Until the news server has the command, the call is not waiting on it.
    const QDeadlineTimer asked(std::chrono::seconds(20));
    while (!peer.log().contains("LIST ACTIVE") && !asked.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(peer.log().contains("LIST ACTIVE")) << qPrintable(logOf(peer));

    // The 20 seconds are well below the news server's 120: a server that handled calls one after
    // the other would miss them.
    const QDBusMessage idle = bus.call(call("ControlIsIdle"), QDBus::Block, 20000);
    EXPECT_EQ(idle.type(), QDBusMessage::ReplyMessage) << qPrintable(idle.errorMessage());
    // The first call must still be open, otherwise the answer to the second would not show that
    // the two overlapped.
    EXPECT_FALSE(waiting.isFinished());

    // Sends SIGTERM. The 30 seconds for the end are again below the news server's timeout, so the
    // wait itself has to be broken off.
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(30000));
    waiting.waitForFinished();
    // The waiting client gets an error when the server goes, instead of waiting out its 300
    // seconds.
    EXPECT_TRUE(waiting.isError());
}

} // namespace
