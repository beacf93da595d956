#include "device/bounded_call.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// How long a helper thread waits for its next call before it ends: handing
// a call to a waiting thread costs far less than starting one, and a dump
// asks the volume before every read.
constexpr std::chrono::seconds kIdleTime{2};

// One call of a helper thread, as both sides see it.
struct Call {
    bool done = false;
    bool abandoned = false;
};

struct Job {
    std::shared_ptr<Call> call;
    std::string volume;
    std::function<void()> work;
    std::function<void()> late;
};

// A volume that was given up: the search that last gave it up and how many
// of its calls have not come back.
struct Owed {
    uint64_t search = 0;
    int calls = 0;
};

} // namespace

struct BoundedCalls::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds limit{5000};
    uint64_t search = 0;
    std::map<std::string, Owed> stalled;
    // Helper threads waiting for a call, and calls handed to them.
    int idle = 0;
    std::deque<Job> handed;
    std::condition_variable work;
};

namespace {

// A helper thread: runs `job`, then the calls handed to it while it waits.
void serve(const std::shared_ptr<BoundedCalls::State> &shared, Job job)
{
    for (;;) {
        try {
            job.work();
        } catch (...) {
            // Out of memory, say: the call answers with the empty value it
            // started with, which every caller takes for a failure.
        }
        std::unique_lock<std::mutex> lock(shared->mutex);
        job.call->done = true;
        if (job.call->abandoned) {
            // The caller is gone. Disposing of the answer may itself wait
            // for the volume, so the volume counts as answering only after.
            lock.unlock();
            job.late();
            lock.lock();
            const auto entry = shared->stalled.find(job.volume);
            if (entry != shared->stalled.end() && --entry->second.calls <= 0)
                shared->stalled.erase(entry);
        }
        shared->changed.notify_all();
        job = Job();

        ++shared->idle;
        if (!shared->work.wait_for(lock, kIdleTime, [&shared] { return !shared->handed.empty(); })) {
            --shared->idle;
            return;
        }
        // Whoever handed the call has counted this thread as busy already.
        job = std::move(shared->handed.front());
        shared->handed.pop_front();
    }
}

} // namespace

BoundedCalls::BoundedCalls()
    : state(std::make_shared<State>())
{
}

void BoundedCalls::set_limit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->limit = limit;
}

void BoundedCalls::new_search()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    ++state->search;
}

size_t BoundedCalls::owed_calls() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    size_t owed = 0;
    for (const auto &entry : state->stalled)
        owed += static_cast<size_t>(entry.second.calls);
    return owed;
}

bool BoundedCalls::run_erased(const std::string &volume, std::function<void()> work,
                              std::function<void()> late)
{
    // Helper threads keep the state alive: they may outlive this object.
    const std::shared_ptr<State> shared = state;
    std::unique_lock<std::mutex> lock(shared->mutex);
    const auto deadline = std::chrono::steady_clock::now() + shared->limit;
    const auto answered_all = [&shared, &volume] { return shared->stalled.count(volume) == 0; };

    const auto owed = shared->stalled.find(volume);
    if (owed != shared->stalled.end()) {
        if (owed->second.search == shared->search)
            return false;
        // Given up in an earlier search: the call it still owes gets one
        // more limit to come back; a second one would only pile up behind it.
        if (!shared->changed.wait_until(lock, deadline, answered_all)) {
            shared->stalled[volume].search = shared->search;
            return false;
        }
    }

    auto call = std::make_shared<Call>();
    Job job{call, volume, std::move(work), std::move(late)};
    if (shared->idle > 0) {
        --shared->idle;
        shared->handed.push_back(std::move(job));
        shared->work.notify_one();
    } else {
        try {
            std::thread(serve, shared, std::move(job)).detach();
        } catch (const std::system_error &) {
            return false;
        }
    }

    if (shared->changed.wait_until(lock, deadline, [&call] { return call->done; }))
        return true;
    call->abandoned = true;
    Owed &entry = shared->stalled[volume];
    entry.search = shared->search;
    ++entry.calls;
    return false;
}
