// The in-process automation object that stands for the server in tests.

#include "connection/streamreader.h"
#include "tests/support/scripteddispatch.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

using namespace platform;

namespace {

// Takes the arguments by value, so whatever a handler writes back lands in this copy and is lost.
// Tests that look at written-back values call invoke() themselves.
Variant call(Dispatch &d, const char *method, Arguments args = {})
{
    return d.invoke(QString::fromLatin1(method), args);
}

// The outcome of a call: its result as text, or "error: <message>".
std::string outcome(Dispatch &d, const char *method)
{
    try {
        // The conversion to text is inside the try as well, so an error it raised would be
        // reported like one from the call.
        return call(d, method).toString().toStdString();
    } catch (const AutomationError &e) {
        return "error: " + e.message().toStdString();
    }
}

TEST(ScriptedDispatch, LogsCallsAsPassed)
{
    ScriptedDispatch d;
    // Writes to its third argument and also returns a value, so the test can tell the logged
    // arguments from those after the call.
    d.on(QStringLiteral("NewsScoreTest"), [](Arguments &args) {
        args[2].value = "explained";
        return Variant(int32_t(4));
    });
    d.answer(QStringLiteral("ControlIsIdle"), true);

    Arguments args{Argument::byReference("misc"), Argument::byValue("text"),
                   Argument::byReference(QByteArray())};
    EXPECT_EQ(d.invoke(QStringLiteral("NewsScoreTest"), args), Variant(int32_t(4)));
    EXPECT_EQ(call(d, "ControlIsIdle"), Variant(true));

    EXPECT_EQ(d.methods(),
              QStringList({QStringLiteral("NewsScoreTest"), QStringLiteral("ControlIsIdle")}));
    // A reference into the dispatch's own log: it must not be used after clearLog() below.
    const ScriptedDispatch::Call &logged = d.log().front();
    // Asserted rather than expected, since the lines below index up to 2.
    ASSERT_EQ(logged.args.size(), 3u);
    EXPECT_TRUE(logged.args[0].byRef);
    EXPECT_FALSE(logged.args[1].byRef);
    EXPECT_EQ(logged.args[2].value, Variant(QByteArray())); // before the write-back
    d.clearLog();
    EXPECT_TRUE(d.log().empty());
}

TEST(ScriptedDispatch, WritesBackOnlyByReference)
{
    ScriptedDispatch d;
    // The handler changes both arguments alike; keeping the by-value one as "a" is the dispatch's
    // work, not the handler's.
    d.on(QStringLiteral("Change"), [](Arguments &args) {
        for (Argument &arg : args)
            arg.value = "changed";
        return Variant();
    });
    Arguments args{Argument::byValue("a"), Argument::byReference("b")};
    d.invoke(QStringLiteral("Change"), args);
    EXPECT_EQ(args[0].value, Variant("a"));
    EXPECT_EQ(args[1].value, Variant("changed"));
}

// One row of failures to script. The test first sets "Ping" to answer "pong", then runs inject,
// then makes its four calls, so inject has only the failures to add.
struct FailureCase
{
    const char *name;
    std::function<void(ScriptedDispatch &)> inject;
    std::vector<std::string> outcomes; // of four calls of "Ping"
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScriptedFailures : public testing::TestWithParam<FailureCase>
{
};

TEST_P(ScriptedFailures, HitTheChosenCalls)
{
    ScriptedDispatch d;
    d.answer(QStringLiteral("Ping"), "pong");
    GetParam().inject(d);
    std::vector<std::string> seen;
    seen.reserve(4);
    for (int i = 0; i < 4; ++i)
        seen.push_back(outcome(d, "Ping"));
    EXPECT_EQ(seen, GetParam().outcomes);
    EXPECT_EQ(d.log().size(), 4u); // failed calls are logged too
}

// Put together just as outcome() words an error, so the two can be compared as whole strings.
const std::string gone = "error: " + ScriptedDispatch::goneMessage().toStdString();

// Calls are counted from 0. failAt(1) hits the second call alone, while goneFrom(2) hits the third
// and those after it. The last row has both at once: call 0 fails with "x", 1 and 2 answer, and 3
// finds the object gone.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedFailures,
    testing::Values(
        FailureCase{"None", [](ScriptedDispatch &) {}, {"pong", "pong", "pong", "pong"}},
        FailureCase{"FailAt",
                    [](ScriptedDispatch &d) { d.failAt(1, QStringLiteral("no such group")); },
                    {"pong", "error: no such group", "pong", "pong"}},
        FailureCase{
            "GoneFrom", [](ScriptedDispatch &d) { d.goneFrom(2); }, {"pong", "pong", gone, gone}},
        FailureCase{"FailAtThenGone",
                    [](ScriptedDispatch &d) {
                        d.failAt(0, QStringLiteral("x"));
                        d.goneFrom(3);
                    },
                    {"error: x", "pong", "pong", gone}}),
    [](const testing::TestParamInfo<FailureCase> &paramInfo) {
        return std::string(paramInfo.param.name);
    });

TEST(ScriptedDispatch, UnknownMethodRaises)
{
    ScriptedDispatch d;
    // Nothing was scripted for this name, and the error has to carry the name itself, which shows
    // in a test that forgot to script a method.
    EXPECT_EQ(outcome(d, "NewsGrpCount"), "error: Unknown name: NewsGrpCount");
    EXPECT_NE(ScriptedDispatch::goneMessage().indexOf(
                  QLatin1String("org.freedesktop.DBus.Error.NoReply")),
              -1);
}

// The plain series behaves as invoke() in a loop: in order, and nothing sent
// after the caller stops or a call fails.
TEST(ScriptedDispatch, SeriesStopsWhereTheLoopWould)
{
    ScriptedDispatch d;
    // Returns the second argument as text, which is the index makeArgs put there, so each reply
    // tells which call it belongs to.
    d.on(QStringLiteral("NewsArtText"),
         [](Arguments &args) { return Variant(args[1].value.toString()); });
    // Set ahead for the second series: the first one makes only calls 0 to 3 and never gets there.
    d.failAt(7, QStringLiteral("broken"));
    auto makeArgs = [](int i) {
        return Arguments{Argument::byValue(int32_t(0)), Argument::byValue(int32_t(i))};
    };

    std::vector<int> seen;
    // Returning false stops the series after the reply just handled. Index 3 is therefore still
    // recorded, and of the 100 calls allowed only four are made.
    d.invokeSeries(QStringLiteral("NewsArtText"), 100, makeArgs, [&](int i, const Variant &v) {
        seen.push_back(v.toInt());
        return i < 3;
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(d.log().size(), 4u);

    seen.clear();
    // This callback always asks for more, so only the scripted failure can end the series. The
    // failed call has no reply, and the callback is not run for it.
    EXPECT_THROW(d.invokeSeries(QStringLiteral("NewsArtText"), 100, makeArgs,
                                [&](int, const Variant &v) {
                                    seen.push_back(v.toInt());
                                    return true;
                                }),
                 AutomationError);
    // Call 7 overall is the fourth of this series (the log counts on).
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    // Four calls from the first series and four from this one, the failed call included; nothing
    // was sent after it.
    EXPECT_EQ(d.log().size(), 8u);
}

// A scripted article stream is NewsArtText called per number, as each record
// is read: logged, failing and ending where those calls would.
TEST(ScriptedDispatch, StreamCallsNewsArtTextPerNumber)
{
    ScriptedDispatch d;
    d.on(QStringLiteral("NewsArtText"),
         [](Arguments &args) { return Variant(QByteArray("text ") + args[1].value.toString()); });
    // Group argument 5, articles 10 to 13 with both ends included, as the logged arguments and the
    // records below show.
    const auto stream = connection::openRecords(d, connection::textStream(5, 10, 13));
    ASSERT_TRUE(stream);
    // Opening the stream makes no call yet; each record read below makes one.
    EXPECT_TRUE(d.log().empty());
    connection::ArticleRecord record;
    ASSERT_TRUE(stream->next(record));
    EXPECT_EQ(record.artNo, 10);
    EXPECT_EQ(record.text, "text 10");
    EXPECT_EQ(d.log().size(), 1u);
    for (int32_t n = 11; n <= 13; ++n) {
        ASSERT_TRUE(stream->next(record));
        EXPECT_EQ(record.artNo, n);
    }
    // The end is told by false, not by an error, and costs no call: the log still holds just the
    // four for 10 to 13.
    EXPECT_FALSE(stream->next(record));
    ASSERT_EQ(d.log().size(), 4u);
    EXPECT_TRUE(d.log()[0].args[0].byRef);
    EXPECT_EQ(d.log()[0].args[0].value, Variant(int32_t(5)));
    // Entry 3 is the call for the last article, 13. The number goes by value, whereas the group
    // above goes by reference.
    EXPECT_FALSE(d.log()[3].args[1].byRef);
    EXPECT_EQ(d.log()[3].args[1].value, Variant(int32_t(13)));

    // A failing call fails the record it was made for, with its message.
    d.failAt(5, QStringLiteral("broken"));
    // The first stream used calls 0 to 3, so here article 10 is call 4 and succeeds, and article
    // 11 is call 5, the one set to fail.
    const auto failing = connection::openRecords(d, connection::textStream(5, 10, 13));
    ASSERT_TRUE(failing);
    ASSERT_TRUE(failing->next(record));
    try {
        failing->next(record);
        FAIL() << "no error";
    } catch (const AutomationError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("broken"));
    }
    EXPECT_EQ(d.log().size(), 6u);

    // With streams switched off, opening one yields a false value instead of raising an error.
    d.offerStreams(false);
    EXPECT_FALSE(
        d.openStream(QStringLiteral("NewsArtStream"), connection::textStream(5, 10, 13).args));
}

// The part streams carry what the server's would: header parts, sizes, and
// no article where the scripted text is empty.
TEST(ScriptedDispatch, PartStreamsCutTheTexts)
{
    ScriptedDispatch d;
    // Article 2 has no text. The other has 18 bytes: 10 of header line, 4 of line ends and 4 of
    // body.
    d.on(QStringLiteral("NewsArtText"), [](Arguments &args) {
        return Variant(args[1].value.toInt() == 2 ? QByteArray()
                                                  : QByteArray("Subject: s\r\n\r\nbody"));
    });
    const auto headers =
        connection::openRecords(d, connection::partStream(1, 1, 2, streamformat::HeaderPart));
    const auto sizes =
        connection::openRecords(d, connection::partStream(1, 1, 2, streamformat::SizeOnly));
    // Both are dereferenced below, so the test cannot go on without either.
    ASSERT_TRUE(headers && sizes);
    connection::ArticleRecord record;
    ASSERT_TRUE(headers->next(record));
    // The header part keeps the blank line that ends it, 14 of the 18 bytes.
    EXPECT_EQ(record.text, "Subject: s\r\n\r\n");
    EXPECT_TRUE(record.held);
    // An article that is not there still yields a record, so next() returns true and held has to
    // be checked to tell it from a real one.
    ASSERT_TRUE(headers->next(record));
    EXPECT_FALSE(record.held);
    ASSERT_TRUE(sizes->next(record));
    // The size is that of the whole text, body included, not of the header part.
    EXPECT_EQ(record.length, 18);
    EXPECT_TRUE(record.held);
    ASSERT_TRUE(sizes->next(record));
    EXPECT_EQ(record.length, 0);
    EXPECT_FALSE(record.held);

    // Part streams can be withheld on their own: a stream of whole texts still opens below.
    d.offerPartStreams(false);
    EXPECT_FALSE(
        connection::openRecords(d, connection::partStream(1, 1, 2, streamformat::SizeOnly)));
    EXPECT_TRUE(connection::openRecords(d, connection::textStream(1, 1, 2)));
}

} // namespace
