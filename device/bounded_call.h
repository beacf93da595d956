#pragma once
// System calls on a volume that may not answer: a stalled device, or a
// filesystem whose program has stopped. Each call runs on a helper thread and
// the caller waits at most the answer limit, then gives the volume up. The
// result lives in state shared with the helper, so a late answer never lands
// in the caller's memory: the helper disposes of it (closes a descriptor,
// say) itself.
//
// A volume given up stays given up while the call it owes has not come back,
// so a stuck filesystem holds one helper thread, not one per call: within a
// search later calls on it fail at once. A new search gives it one more limit
// to finish that call and starts no second one meanwhile. Each call therefore
// waits at most one limit, and a search over N volumes at most one limit for
// each volume that does not answer.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

class BoundedCalls {
public:
    BoundedCalls();

    // 5 seconds unless changed.
    void set_limit(std::chrono::milliseconds limit);
    // Starts a new search: volumes given up before get one more chance.
    void new_search();
    // Calls given up on whose helper has not returned yet.
    size_t owed_calls() const;

    // Runs `call` for `volume`. True with its value in `result` when it
    // answered within the limit; false when the volume did not answer (or no
    // helper could be started), and then the value that comes late, if ever,
    // goes to `discard` on the helper thread.
    template <typename T, typename Call>
    bool run(const std::string &volume, Call call, T &result,
             typename std::common_type<std::function<void(T &)>>::type discard = nullptr)
    {
        auto box = std::make_shared<T>();
        const bool answered = run_erased(
            volume, [box, call] { *box = call(); },
            [box, discard] {
                if (discard)
                    discard(*box);
            });
        if (answered)
            result = std::move(*box);
        return answered;
    }

    // What the helper threads share with this object; they keep it alive.
    struct State;

private:
    bool run_erased(const std::string &volume, std::function<void()> work, std::function<void()> late);

    std::shared_ptr<State> state;
};
