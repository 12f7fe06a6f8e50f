#include "connection/partwalk.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

namespace connection {

std::vector<WalkPart> cutParts(const std::vector<WalkGroup> &groups, int threads, int mode,
                               int64_t minNumbers)
{
    int64_t numbers = 0;
    for (const WalkGroup &group : groups)
        numbers += std::max<int64_t>(0, int64_t(group.last) - group.first + 1);
    const int64_t ways = std::max(threads, 1);
    const int64_t share = std::max(minNumbers, (numbers + ways - 1) / ways);
    std::vector<WalkPart> parts;
    for (size_t i = 0; i < groups.size(); ++i) {
        const int64_t first = groups[i].first;
        const int64_t count = int64_t(groups[i].last) - first + 1;
        if (count <= 0)
            continue;
        const int64_t pieces = (count + share - 1) / share;
        const int64_t size = (count + pieces - 1) / pieces;
        for (int64_t from = first; from <= groups[i].last; from += size)
            parts.push_back({i, from, std::min<int64_t>(groups[i].last, from + size - 1), mode});
    }
    return parts;
}

PartWalk::PartWalk(TCorvane &corvane, std::vector<WalkGroup> groups, int threads, int yieldEvery,
                   Hooks hooks)
    : m_corvane(corvane), m_groups(std::move(groups)), m_threads(std::max(threads, 1)),
      m_yieldEvery(std::max(yieldEvery, 1)), m_hooks(std::move(hooks))
{
}

PartWalk::~PartWalk() = default;

void PartWalk::stop()
{
    {
        // Under the lock, so that no thread misses it between looking and
        // waiting.
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_toWorkers.notify_all();
}

bool PartWalk::stopping() const
{
    return m_stop;
}

void PartWalk::work()
{
    const std::unique_ptr<PartReader> reader = m_hooks.makeReader();
    Tally tally;
    for (;;) {
        std::unique_ptr<PartTask> task;
        {
            std::unique_lock lock(m_lock);
            ++m_idle;
            m_toWorkers.wait(lock, [this] { return !m_ready.empty() || m_closing; });
            --m_idle;
            if (m_ready.empty())
                return;
            task = std::move(m_ready.front());
            m_ready.pop_front();
        }
        try {
            reader->read(
                *task, [&](int64_t count) { return walked(*reader, tally, count, true); },
                [&](int64_t count) { return walked(*reader, tally, count, false); });
        } catch (...) {
            task->error = std::current_exception();
        }
        task->stream.reset(); // closed here: the server's writer ends now
        {
            const std::lock_guard lock(m_lock);
            m_walked += std::exchange(tally.pending, 0);
            reader->handIn();
            m_ended.push_back(std::move(task));
        }
        m_toCaller.notify_one();
    }
}

bool PartWalk::walked(PartReader &reader, Tally &tally, int64_t count, bool articles)
{
    tally.pending += count;
    if (!articles)
        return !m_stop;
    const int64_t before = tally.walked;
    tally.walked += count;
    if (tally.walked / m_yieldEvery == before / m_yieldEvery)
        return true;
    bool goOn = true;
    {
        std::unique_lock lock(m_lock);
        m_toWorkers.wait(lock, [&] { return m_answered >= tally.ticket || m_stop; });
        // Looked at here, with the answer: a stop told later ends the walk
        // at the next step.
        goOn = !m_stop;
        m_walked += std::exchange(tally.pending, 0);
        reader.handIn();
        tally.ticket = ++m_posted;
    }
    m_toCaller.notify_one();
    return goOn;
}

std::vector<WalkPart> PartWalk::run(const std::vector<WalkPart> &parts)
{
    std::deque<WalkPart> pieces(parts.begin(), parts.end());
    // The groups open, each with its parts not yet ended; a group's handle is
    // closed after its last part.
    struct OpenGroup
    {
        std::unique_ptr<TCorvane::GroupHandle> handle;
        int running = 0;
    };
    std::map<size_t, OpenGroup> open;
    const auto partsLeft = [&pieces](size_t group) {
        return std::any_of(pieces.begin(), pieces.end(),
                           [group](const WalkPart &piece) { return piece.group == group; });
    };
    std::exception_ptr error;
    std::vector<WalkPart> rest;
    const auto wanted = [&] { return !error && !m_stopped && rest.empty(); };

    std::vector<std::thread> threads;
    // Stops the threads and waits for them on every way out, before the
    // groups close.
    struct Joiner
    {
        PartWalk &walk;
        std::vector<std::thread> &threads;
        ~Joiner()
        {
            {
                const std::lock_guard lock(walk.m_lock);
                walk.m_closing = true;
                walk.m_stop = true;
            }
            walk.m_toWorkers.notify_all();
            for (std::thread &thread : threads)
                thread.join();
            // Streams not read to their end are closed before their groups.
            walk.m_ready.clear();
            walk.m_ended.clear();
        }
    };
    const Joiner joiner{*this, threads};

    int running = 0;
    uint64_t answered = 0;
    while (true) {
        while (wanted() && !stopping() && running < m_threads && !pieces.empty()) {
            const WalkPart piece = pieces.front();
            pieces.pop_front();
            OpenGroup &group = open[piece.group];
            if (!group.handle)
                group.handle =
                    std::make_unique<TCorvane::GroupHandle>(m_corvane, m_groups[piece.group].name);
            if (!group.handle->isOpen()) {
                // A group the server cannot open is passed by, as on one thread.
                if (group.running == 0 && !partsLeft(piece.group))
                    open.erase(piece.group);
                continue;
            }
            auto task = std::make_unique<PartTask>();
            task->part = piece;
            try {
                task->stream = m_hooks.open(piece, group.handle->handle());
            } catch (const platform::AutomationError &) {
                // The server may not have seen yet that a part which ended
                // here closed its stream, and refuse one over the client's
                // share: this part waits until another ends. With none
                // running the refusal stands.
                if (running == 0)
                    throw;
                pieces.push_front(piece);
                break;
            }
            if (!task->stream) {
                // No stream: this part and those after it are walked on the
                // caller's thread once the others have ended.
                rest.push_back(piece);
                break;
            }
            ++group.running;
            ++running;
            {
                const std::lock_guard lock(m_lock);
                m_ready.push_back(std::move(task));
                // A thread is started only for a part that no idle thread can
                // take: parts that end at once (most of a pattern that matches
                // little) are taken by the threads already there.
                if (m_ready.size() > m_idle && threads.size() < size_t(m_threads))
                    threads.emplace_back([this] { work(); });
            }
            m_toWorkers.notify_all();
        }
        if (running == 0 && (pieces.empty() || !wanted() || stopping()))
            break;

        // Waits until a thread takes a ticket or ends its part, and takes
        // what they handed in.
        std::vector<std::unique_ptr<PartTask>> ended;
        int64_t walkedNow = 0;
        uint64_t tickets = 0;
        {
            std::unique_lock lock(m_lock);
            m_toCaller.wait(lock, [this] { return m_posted > m_answered || !m_ended.empty(); });
            tickets = m_posted;
            walkedNow = std::exchange(m_walked, 0);
            ended = std::exchange(m_ended, {});
            if (m_hooks.takeNews)
                m_hooks.takeNews();
        }
        if (m_hooks.received)
            m_hooks.received(walkedNow);
        for (const std::unique_ptr<PartTask> &task : ended) {
            --running;
            const WalkPart &piece = task->part;
            if (task->error && !error)
                error = task->error;
            if (task->error)
                stop();
            if (task->rest)
                pieces.push_front(*task->rest);
            OpenGroup &group = open[piece.group];
            if (--group.running == 0 && !partsLeft(piece.group)) {
                try {
                    group.handle->close();
                } catch (...) {
                    if (!error)
                        error = std::current_exception();
                    stop();
                }
                open.erase(piece.group);
            }
        }
        // The threads' tickets are answered with one answer for all.
        if (tickets > answered) {
            if (!m_hooks.answer()) {
                m_stopped = true;
                stop();
            }
            answered = tickets;
            {
                const std::lock_guard lock(m_lock);
                m_answered = std::max(m_answered, answered);
            }
            m_toWorkers.notify_all();
        }
    }
    if (error)
        std::rethrow_exception(error);
    if (!rest.empty())
        rest.insert(rest.end(), pieces.begin(), pieces.end());
    return rest;
}

} // namespace connection
