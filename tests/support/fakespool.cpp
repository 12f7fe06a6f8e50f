/*
 * Scripts the automation methods of a news server from a table of groups, so that a connection
 * object can be tested in process. Opening a group gives out a new handle, and the article methods
 * find their group through it, failing when it is not open. The usual order is SetUp, serve and
 * connect; connecting and loading clear the call log, so that a test sees only the calls it causes
 * itself.
 */
#include "tests/support/fakespool.h"

using platform::Arguments;
using platform::Variant;

std::string describe(const platform::ScriptedDispatch::Call &call)
{
    return describe(call.method, call.args);
}

void CorvaneTest::SetUp()
{
    // Canned answers for what the connection reads when it is created.
    server.answer(QStringLiteral("ControlGetPath"), QByteArrayLiteral("/srv/corvane/"));
    server.answer(QStringLiteral("ControlGetVersion"), QByteArrayLiteral("3.1.4"));
    server.answer(QStringLiteral("ControlGetInfo"), QByteArrayLiteral("Corvane test server"));
}

void CorvaneTest::serve(std::vector<FakeGroup> groups)
{
    // The handlers below look into this member at each call, so a test that changes it later
    // changes the answers too.
    spool = std::move(groups);
    server.on(QStringLiteral("NewsGrpCount"),
              [this](Arguments &) { return Variant(int32_t(spool.size())); });
    server.on(QStringLiteral("NewsGrpName"), [this](Arguments &args) {
        // at() throws for an index outside the table instead of reading past it.
        return Variant(spool.at(size_t(args.at(0).value.toInt())).name);
    });
    server.on(QStringLiteral("NewsGrpOpen"), [this](Arguments &args) {
        const QByteArray name = args.at(0).value.toString();
        for (size_t i = 0; i < spool.size(); ++i) {
            if (spool[i].name == name) {
                // Several handles of one group may be open at once.
                const int32_t h = nextHandle++;
                // The set decides whether a handle is valid, while the map keeps its entry after
                // closing. The first two opens give 101 and 102, even for the same group.
                openHandles.insert(h);
                handleGroup[h] = i;
                return Variant(h);
            }
        }
        // An unknown name is answered with a negative number in place of a handle, not with an
        // exception.
        return Variant(int32_t(-7));
    });
    // The return type is spelled out because a lambda would otherwise return a copy of the group,
    // and the text lookup below keeps a reference. The handlers copy this lambda, which holds only
    // the fixture pointer, so they outlast serve().
    auto groupOf = [this](const Arguments &args) -> const FakeGroup & {
        const int32_t h = args.at(0).value.toInt();
        if (!openHandles.count(h))
            throw platform::AutomationError(QStringLiteral("Invalid group handle"));
        return spool.at(handleGroup.at(h));
    };
    server.on(QStringLiteral("NewsArtCount"),
              [groupOf](Arguments &args) { return Variant(groupOf(args).count); });
    server.on(QStringLiteral("NewsArtNoMin"),
              [groupOf](Arguments &args) { return Variant(groupOf(args).min); });
    server.on(QStringLiteral("NewsArtNoMax"),
              [groupOf](Arguments &args) { return Variant(groupOf(args).max); });
    auto text = [groupOf](Arguments &args) {
        const FakeGroup &group = groupOf(args);
        const auto found = group.texts.find(args.at(1).value.toInt());
        return Variant(found == group.texts.end() ? QByteArray() : found->second);
    };
    server.on(QStringLiteral("NewsArtText"), text);
    // The prefix lets a test see which of the two text methods was used: "ab" is exported as
    // "EXPORT ab".
    server.on(QStringLiteral("NewsArtTextExport"), [text](Arguments &args) {
        return Variant(QByteArrayLiteral("EXPORT ") + text(args).toString());
    });
    server.on(QStringLiteral("NewsGrpClose"), [this](Arguments &args) {
        // erase returns 0 for a handle that is not open, so closing one twice is an error.
        if (!openHandles.erase(args.at(0).value.toInt()))
            throw platform::AutomationError(QStringLiteral("Invalid group handle"));
        return Variant();
    });
}

void CorvaneTest::connect()
{
    corvane = TCorvane::Create([this] { return makeDispatch(); });
    ASSERT_TRUE(corvane);
    // Drops the calls made while connecting, so that tests can compare the log exactly.
    server.clearLog();
}

void CorvaneTest::connectAndLoad(std::vector<FakeGroup> groups)
{
    serve(std::move(groups));
    connect();
    ASSERT_TRUE(corvane->LoadGroups());
    server.clearLog();
}

std::vector<std::string> CorvaneTest::calls() const
{
    std::vector<std::string> lines;
    // Turns each logged call into a line, in the order in which the calls were made.
    for (const auto &call : server.log())
        lines.push_back(describe(call));
    return lines;
}
