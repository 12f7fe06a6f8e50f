#pragma once

// A walk over articles on several threads: each group's range is cut into
// parts, the caller's thread opens a stream per part (every call to the
// server is made there) and hands it to a thread, which reads it
// (StreamWalk) with a reader of its own; the caller's thread takes back what
// the threads hand in, reports, yields and asks whether to stop.
//
// Every `yieldEvery` articles read a thread hands in what it found and takes
// a ticket (numbers the server passed over are handed in with them); before
// it hands in the next, the caller's thread must have answered that ticket,
// and only then does the thread look whether to stop. So a stop ends every
// thread at its next step after the answer that told it, `yieldEvery`
// articles on, as surely as on one thread; and no thread runs far ahead of
// the progress shown.

#include "connection/streamreader.h"
#include "connection/zbCorvane.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace connection {

// A group of a walk, as its caller read its range.
struct WalkGroup
{
    QByteArray name;
    int32_t first = 0;
    int32_t last = 0;
};

// A part of a group's range: what one stream of the walk reads.
struct WalkPart
{
    size_t group = 0; // index into the walk's groups
    int64_t first = 0;
    int64_t last = 0;
    // The caller's mark of what the part's stream is opened for (a search's
    // scope); the walk hands it on.
    int mode = 0;
};

// Cuts the groups' ranges into parts for `threads` threads. Each part costs
// a stream (and a search the server's look-up in its index, which costs about
// as much for a part as for the whole group): the parts are as few as the
// threads need, about the same size each (a share of all the numbers), and
// never under `minNumbers`; a small group is one part. Empty ranges give none.
std::vector<WalkPart> cutParts(const std::vector<WalkGroup> &groups, int threads, int mode = 0,
                               int64_t minNumbers = 2048);

// One part being read.
struct PartTask
{
    WalkPart part;
    std::unique_ptr<StreamWalk> stream;
    // What is left of the part when its reader ended it early for a reason of
    // its own (a search's scope that its stream does not cover): walked anew,
    // before the parts not started yet.
    std::optional<WalkPart> rest;
    std::exception_ptr error;
};

// What one thread of a walk does with the parts it reads.
class PartReader
{
public:
    virtual ~PartReader() = default;
    // Reads `task`'s stream (an error may be raised); `walked` is told every
    // article read (`count` of them at once), `passedOver` the numbers the
    // server passed over; both answer false when the walk is to end.
    virtual void read(PartTask &task, const std::function<bool(int64_t count)> &walked,
                      const std::function<bool(int64_t count)> &passedOver) = 0;
    // Hands in what the reader found since it last did, with the walk's lock
    // held: the caller's takeNews gets it under the same lock.
    virtual void handIn() {}
};

class PartWalk
{
public:
    struct Hooks
    {
        // A reader for each thread, made on that thread.
        std::function<std::unique_ptr<PartReader>()> makeReader;
        // Opens the stream of `part` of the group open under `handle`, on the
        // caller's thread; null when the server offers none.
        std::function<std::unique_ptr<StreamWalk>(const WalkPart &part, int32_t handle)> open;
        // With the walk's lock held: takes what the readers handed in.
        std::function<void()> takeNews;
        // On the caller's thread after each take: `walked` more numbers.
        std::function<void(int64_t walked)> received;
        // Answers the threads' tickets, on the caller's thread: reports,
        // yields and answers false to stop the walk.
        std::function<bool()> answer;
    };

    PartWalk(TCorvane &corvane, std::vector<WalkGroup> groups, int threads, int yieldEvery,
             Hooks hooks);
    ~PartWalk();
    PartWalk(const PartWalk &) = delete;
    PartWalk &operator=(const PartWalk &) = delete;

    // Walks `parts` on the threads, each group opened once (a group the server
    // cannot open is passed by) and closed after its last part. Answers the
    // parts left for the caller's thread: from the first one the server
    // offered no stream for. Raises the first error of a thread or of the
    // server (the threads are stopped and the groups closed first).
    std::vector<WalkPart> run(const std::vector<WalkPart> &parts);

    // Ends every thread at its next step; a reader may call it (a limit
    // reached).
    void stop();
    bool stopping() const;
    // The walk was stopped by an answer.
    bool stopped() const { return m_stopped; }

private:
    // What one thread has walked.
    struct Tally
    {
        int64_t walked = 0;  // articles, in all
        int64_t pending = 0; // not handed in
        uint64_t ticket = 0; // its last, 0 before the first
    };
    void work();
    // Counts `count` numbers walked; where the articles among them cross a
    // multiple of yieldEvery, hands in and takes a ticket. Numbers the server
    // passed over (`articles` false) cost nothing to walk: they are handed in
    // with the next ticket and take none, so that a part of a few candidates
    // far apart does not wait on the caller's thread at each of them. False
    // to end the walk.
    bool walked(PartReader &reader, Tally &tally, int64_t count, bool articles);

    TCorvane &m_corvane;
    std::vector<WalkGroup> m_groups;
    int m_threads;
    int m_yieldEvery;
    Hooks m_hooks;
    bool m_stopped = false;

    mutable std::mutex m_lock;
    // The caller's thread waits on the one for what the threads hand in, the
    // threads on the other for parts and answers: a ticket wakes the caller's
    // thread alone.
    std::condition_variable m_toCaller;
    std::condition_variable m_toWorkers;
    std::deque<std::unique_ptr<PartTask>> m_ready;
    std::vector<std::unique_ptr<PartTask>> m_ended;
    int64_t m_walked = 0;  // handed in, not taken
    uint64_t m_posted = 0; // the last ticket handed out
    uint64_t m_answered = 0;
    size_t m_idle = 0; // threads waiting for a part
    bool m_closing = false;
    // Set under the lock, so that no waiting thread misses it; read without
    // it where a thread only looks (numbers passed over, stopping()).
    std::atomic_bool m_stop{false};
};

} // namespace connection
