#pragma once

// A scripted server for the connection object: a table of newsgroups served
// through the in-process dispatch object, and the call log written out as
// readable lines such as "NewsArtText(&101, 5)" ('&' marks by reference).

#include "connection/streamreader.h"
#include "connection/zbCorvane.h"
#include "tests/support/scripteddispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct FakeGroup
{
    QByteArray name;
    int32_t count = 0;
    int32_t min = 0;
    int32_t max = 0;
    std::map<int32_t, QByteArray> texts; // numbers without a text answer ""
};

// Hands calls on to a dispatch object the test keeps, so that the log outlives
// the connection object; notes when the connection lets go of it and which
// series of calls ("NewsArtText x4") and article streams ("stream 4..7",
// "header stream 4..7", "size stream 4..7") it asks for.
class ForwardingDispatch : public platform::Dispatch
{
public:
    ForwardingDispatch(platform::ScriptedDispatch &target, bool &released,
                       std::vector<std::string> &series)
        : m_target(target), m_released(released), m_series(series)
    {
    }
    ~ForwardingDispatch() override { m_released = true; }
    platform::Variant invoke(const QString &method, platform::Arguments &args) override
    {
        return m_target.invoke(method, args);
    }
    platform::Variant invokeWithin(const QString &method, platform::Arguments &args,
                                   int timeoutMs) override
    {
        return m_target.invokeWithin(method, args, timeoutMs);
    }
    void invokeSeries(const QString &method, int count,
                      const std::function<platform::Arguments(int)> &makeArgs,
                      const std::function<bool(int, const platform::Variant &)> &onResult,
                      int window) override
    {
        m_series.push_back(method.toStdString() + " x" + std::to_string(count));
        Dispatch::invokeSeries(method, count, makeArgs, onResult, window);
    }
    std::unique_ptr<platform::ByteStream> openStream(const QString &method,
                                                     const platform::Arguments &args) override
    {
        auto stream = m_target.openStream(method, args);
        if (stream) {
            const int32_t part = args.size() > 3 ? args[3].value.toInt() : 0;
            const char *name = method == connection::kTextStreamMethod ? "stream "
                               : part == streamformat::HeaderPart      ? "header stream "
                               : part == streamformat::SizeOnly        ? "size stream "
                                                                       : "text stream ";
            m_series.push_back(name + std::to_string(args[1].value.toInt()) + ".." +
                               std::to_string(args[2].value.toInt()));
        }
        return stream;
    }

private:
    platform::ScriptedDispatch &m_target;
    bool &m_released;
    std::vector<std::string> &m_series;
};

// Writes one logged call as a line: method(arg, &arg, ...), strings quoted.
std::string describe(const platform::ScriptedDispatch::Call &call);

class CorvaneTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Scripts the group methods to serve `groups`; handles count up from 101.
    void serve(std::vector<FakeGroup> groups);
    // Connects (reading path, version and info) and clears the log.
    void connect();
    std::unique_ptr<platform::Dispatch> makeDispatch()
    {
        return std::make_unique<ForwardingDispatch>(server, released, series);
    }
    // Connects, loads the group table and clears the log.
    void connectAndLoad(std::vector<FakeGroup> groups);

    std::vector<std::string> calls() const;
    std::string handle(int n) const { return std::to_string(100 + n); }

    platform::ScriptedDispatch server;
    bool released = false;
    std::vector<std::string> series;
    std::unique_ptr<TCorvane> corvane;
    std::vector<FakeGroup> spool;
    std::set<int32_t> openHandles;
    std::map<int32_t, size_t> handleGroup;
    int32_t nextHandle = 101;
};
