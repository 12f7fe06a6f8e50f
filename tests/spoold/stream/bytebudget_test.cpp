// The budget of what article streams hold: read-ahead waits while it is
// spent, and goes on once there is room, its piece is needed next, or its
// stream stops or ends; nothing stays counted after a stream.

#include "spoold/stream/bytebudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using spoold::stream::ByteBudget;
using spoold::stream::StreamShare;

namespace {

constexpr int kHelper = 1;

// Waits until `count` takers wait for room: a taker that never waits keeps
// the test here, and the test fails on its time limit.
void waitForWaiting(const ByteBudget &budget, int count)
{
    while (budget.waiting() != count)
        std::this_thread::yield();
}

struct Release
{
    const char *name;
    // Lets the read-ahead of `waiting` go on; `holder` holds the budget.
    std::function<void(StreamShare &holder, StreamShare &waiting, std::atomic_bool &stop)> act;
    qint64 heldAfter; // what the holder still counts then
};

class ReadAhead : public ::testing::TestWithParam<Release>
{
};

TEST_P(ReadAhead, WaitsWhileTheBudgetIsSpentUntilReleased)
{
    ByteBudget budget(100);
    const std::atomic_bool holderStop{false};
    std::atomic_bool waitingStop{false};
    StreamShare holder(budget, holderStop);
    // The piece a stream's writer reads itself never waits, even beyond the
    // limit.
    holder.grow(StreamShare::kWriter, 80);
    holder.grow(StreamShare::kWriter, 120);
    holder.finish(StreamShare::kWriter, 120);
    EXPECT_EQ(budget.inFlight(), 120);
    {
        StreamShare waiting(budget, waitingStop);
        // Its helper reads ahead while its writer reads its own piece.
        std::thread helper([&] { waiting.grow(kHelper, 30); });
        waitForWaiting(budget, 1);
        EXPECT_EQ(budget.inFlight(), 120);
        GetParam().act(holder, waiting, waitingStop);
        helper.join();
        EXPECT_EQ(budget.waiting(), 0);
    }
    // What the waiting stream counted went with it.
    EXPECT_EQ(budget.inFlight(), GetParam().heldAfter);
    // Room given back is room the read-ahead takes: never counted on top.
    EXPECT_EQ(budget.highWater(), std::max<qint64>(120, GetParam().heldAfter + 30));
}

INSTANTIATE_TEST_SUITE_P(
    StreamShare, ReadAhead,
    ::testing::Values(
        Release{"the_writer_waits_for_it",
                [](StreamShare &, StreamShare &waiting, std::atomic_bool &) {
                    waiting.setNext(kHelper);
                },
                120},
        Release{"the_other_stream_sent_its_piece",
                [](StreamShare &holder, StreamShare &, std::atomic_bool &) { holder.sent(120); },
                0},
        Release{"its_stream_stops",
                [](StreamShare &, StreamShare &, std::atomic_bool &stop) { stop = true; }, 120},
        Release{"its_writer_is_done",
                [](StreamShare &, StreamShare &waiting, std::atomic_bool &) { waiting.end(); },
                120}),
    [](const ::testing::TestParamInfo<Release> &paramInfo) {
        return std::string(paramInfo.param.name);
    });

TEST(StreamShare, APieceThatShrinksGivesBackAndAnEndedStreamGivesBackAll)
{
    ByteBudget budget(1000);
    const std::atomic_bool stop{false};
    {
        StreamShare share(budget, stop);
        share.grow(StreamShare::kWriter, 800);
        // A block over the size limit is dropped from the piece.
        share.grow(StreamShare::kWriter, 10);
        EXPECT_EQ(budget.inFlight(), 10);
        share.finish(StreamShare::kWriter, 10);
        share.sent(10);
        EXPECT_EQ(budget.inFlight(), 0);
        // A helper's piece that its writer never took.
        share.grow(kHelper, 300);
        share.finish(kHelper, 400);
        EXPECT_EQ(budget.inFlight(), 400);
    }
    EXPECT_EQ(budget.inFlight(), 0);
    EXPECT_EQ(budget.highWater(), 800);
}

} // namespace
