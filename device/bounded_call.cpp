#include "device/bounded_call.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// One call of a helper thread, as both sides see it.
struct Call {
    bool done = false;
    bool abandoned = false;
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
};

BoundedCalls::BoundedCalls()
    : state(std::make_shared<State>())
{
}

void BoundedCalls::set_limit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->limit = limit;
}

std::chrono::milliseconds BoundedCalls::limit() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->limit;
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
    // The helper keeps the state alive: it may outlive this object.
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
    try {
        std::thread([shared, call, volume, work = std::move(work), late = std::move(late)] {
            work();
            {
                std::lock_guard<std::mutex> guard(shared->mutex);
                call->done = true;
                if (!call->abandoned) {
                    shared->changed.notify_all();
                    return;
                }
            }
            // The caller is gone. Disposing of the answer may itself wait
            // for the volume, so the volume counts as answering only after.
            late();
            std::lock_guard<std::mutex> guard(shared->mutex);
            const auto entry = shared->stalled.find(volume);
            if (entry != shared->stalled.end() && --entry->second.calls <= 0)
                shared->stalled.erase(entry);
            shared->changed.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }

    if (shared->changed.wait_until(lock, deadline, [&call] { return call->done; }))
        return true;
    call->abandoned = true;
    Owed &entry = shared->stalled[volume];
    entry.search = shared->search;
    ++entry.calls;
    return false;
}
