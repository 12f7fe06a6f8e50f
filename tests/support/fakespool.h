#pragma once

// A scripted server for the connection object: a table of newsgroups served
// through the in-process dispatch object, and the call log written out as
// readable lines such as "NewsArtText(&101, 5)" ('&' marks by reference).

#include "connection/zbCorvane.h"
#include "tests/support/forwardingdispatch.h"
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
    // Hands calls on to `server`, so that the log outlives the connection
    // object; notes when the connection lets go of it in `released`, and
    // which series of calls and streams it asks for in `series`.
    std::unique_ptr<platform::Dispatch> makeDispatch()
    {
        auto forwarding = std::make_unique<ForwardingDispatch>(server);
        forwarding->logTo(series).noteRelease(released);
        return forwarding;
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
