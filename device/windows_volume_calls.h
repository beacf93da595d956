#pragma once
// Calls on a volume that may not answer (a stalled device, a network drive
// gone), bounded in time on Windows: each volume has a thread of its own that
// makes them, and the caller waits at most the answer limit for the answer,
// then gives the volume up. The same rules as the Linux platform's helper
// processes (volume_helpers.h): a volume given up stays given up within the
// search while the call it owes has not come back; a new search gives that
// call one more limit and starts no second one meanwhile. A thread is enough
// here: a thread stuck in a call does not keep the process from ending.
//
// A call runs after its caller may have stopped waiting: it must hold what
// it uses (by value, shared_ptr), never the caller's stack or buffers.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class VolumeCalls {
public:
    VolumeCalls();
    ~VolumeCalls();
    VolumeCalls(const VolumeCalls &) = delete;
    VolumeCalls &operator=(const VolumeCalls &) = delete;

    // 5 seconds unless changed.
    void set_limit(std::chrono::milliseconds limit);
    void new_search();
    bool given_up(const std::string &volume) const;
    // Threads given up on whose call has not come back yet.
    size_t owed_calls() const;

    // Runs `call` on the thread of `volume`; true when it ended within the limit.
    bool run(const std::string &volume, std::function<void()> call);

    struct State;

private:
    std::shared_ptr<State> state;
};
