/*
 * Runs the calls of each volume one at a time on a thread of that volume, so a stuck volume holds
 * up no other. `run` posts a job and waits; `serve` takes it, makes the call and reports back by
 * clearing `busy`. One mutex guards the workers, the limit and the search number, and one
 * condition variable carries both new jobs and finished ones, hence `notify_all` throughout.
 */
#include "device/windows_volume_calls.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Worker {
    std::function<void()> job;
    // A call is under way; `owed` once its caller stopped waiting for it.
    bool busy = false;
    bool owed = false;
    bool stop = false;
    // The search that gave this volume up last; 0 for none.
    uint64_t givenUpIn = 0;
};

} // namespace

struct VolumeCalls::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::shared_ptr<Worker>> workers;
    std::chrono::milliseconds limit{5000};
    // Starts at 1, so a worker's initial `givenUpIn` of 0 matches no search.
    uint64_t search = 1;

    void serve(const std::shared_ptr<Worker> &worker)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return worker->job || worker->stop; });
            if (worker->stop)
                return;
            std::function<void()> job = std::move(worker->job);
            // A moved-from function may still test as set, and the wait above would then take it
            // for a new job.
            worker->job = nullptr;
            lock.unlock();
            job();
            // Drops what the call captured while the mutex is free, since destructors such as one
            // closing a handle may be slow too.
            job = nullptr;
            lock.lock();
            worker->busy = false;
            worker->owed = false;
            changed.notify_all();
        }
    }
};

VolumeCalls::VolumeCalls() : state(std::make_shared<State>()) {}

// Joins no thread, as one may be stuck: each sees `stop` after its current call, and its share of
// the state keeps the mutex alive until then.
VolumeCalls::~VolumeCalls()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    for (auto &entry : state->workers)
        entry.second->stop = true;
    state->changed.notify_all();
}

void VolumeCalls::set_limit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->limit = limit;
}

void VolumeCalls::new_search()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->search;
}

bool VolumeCalls::given_up(const std::string &volume) const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto found = state->workers.find(volume);
    // Given up in search 3 and still owed, a volume counts as given up until `new_search` makes it
    // 4.
    return found != state->workers.end() && found->second->owed && found->second->givenUpIn == state->search;
}

size_t VolumeCalls::owed_calls() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    size_t owed = 0;
    for (const auto &entry : state->workers)
        owed += entry.second->owed ? 1 : 0;
    return owed;
}

bool VolumeCalls::run(const std::string &volume, std::function<void()> call)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    std::shared_ptr<Worker> &slot = state->workers[volume];
    if (!slot) {
        slot = std::make_shared<Worker>();
        // The thread holds the state and its worker: it may outlive this
        // object while it owes a call.
        std::thread([shared = state, worker = slot] { shared->serve(worker); }).detach();
    }
    const std::shared_ptr<Worker> worker = slot;
    const auto free = [&] { return !worker->busy; };
    const auto freeOrOwed = [&] { return !worker->busy || worker->owed; };
    // Another caller's call, itself bounded by the limit.
    state->changed.wait(lock, freeOrOwed);
    if (worker->busy) {
        if (worker->givenUpIn == state->search)
            return false;
        // The owed call gets one more limit; if it returns, the new call gets its own, so with 5
        // seconds the two waits can take nearly 10.
        if (!state->changed.wait_for(lock, state->limit, free)) {
            worker->givenUpIn = state->search;
            return false;
        }
    }
    worker->job = std::move(call);
    worker->busy = true;
    state->changed.notify_all();
    if (!state->changed.wait_for(lock, state->limit, free)) {
        worker->owed = true;
        worker->givenUpIn = state->search;
        // Wakes callers queued behind this call, who can now see it is owed.
        state->changed.notify_all();
        return false;
    }
    return true;
}
