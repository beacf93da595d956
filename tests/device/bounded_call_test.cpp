// Calls on a volume that may not answer: the caller waits at most the limit,
// a late answer never reaches it, and a stuck volume holds one helper thread.
// A call that "does not answer" here blocks until the test lets it go, so no
// outcome depends on how fast the machine is.

#include "device/bounded_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace {

using std::chrono::milliseconds;

// A lookup that blocks until released, counting how often it was started.
class Gate {
public:
    Gate() : opened(released.get_future().share()) {}

    auto call(int value)
    {
        return [this, value] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++count;
            }
            changed.notify_all();
            opened.wait();
            return value;
        };
    }
    void release() { released.set_value(); }

    // Calls started so far, once at least `least` have (or a long while passed).
    int started(int least = 0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return count >= least; });
        return count;
    }

private:
    std::promise<void> released;
    std::shared_future<void> opened;
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

constexpr milliseconds kGiveUp{20};
// Long enough for any call that does answer, however loaded the machine.
constexpr milliseconds kPatient{20000};

TEST(BoundedCalls, AnswerInTimeReachesTheCaller)
{
    BoundedCalls calls;
    calls.set_limit(kPatient);
    std::string result;
    ASSERT_TRUE(calls.run("/media/a", [] { return std::string("answer"); }, result));
    EXPECT_EQ(result, "answer");
    EXPECT_EQ(calls.owed_calls(), 0u);
}

// The caller has given up and even destroyed its calls object: the late
// answer goes to the discard function on the helper, never to the caller.
TEST(BoundedCalls, LateAnswerIsDisposedOfByTheHelper)
{
    Gate gate;
    std::promise<int> discarded;
    int result = -1;
    {
        BoundedCalls calls;
        calls.set_limit(kGiveUp);
        EXPECT_FALSE(calls.run("/media/a", gate.call(42), result,
                               [&discarded](int &late) { discarded.set_value(late); }));
        EXPECT_EQ(calls.owed_calls(), 1u);
    }
    gate.release();
    std::future<int> late = discarded.get_future();
    ASSERT_EQ(late.wait_for(kPatient), std::future_status::ready);
    EXPECT_EQ(late.get(), 42);
    EXPECT_EQ(result, -1);
}

TEST(BoundedCalls, StuckVolumeHoldsOneHelperAndOthersGoOn)
{
    Gate gate;
    BoundedCalls calls;
    calls.set_limit(kGiveUp);
    int result = 0;
    EXPECT_FALSE(calls.run("/media/stuck", gate.call(1), result));
    ASSERT_EQ(gate.started(1), 1);

    // Within the search it is not asked again; another volume is.
    calls.set_limit(kPatient);
    EXPECT_FALSE(calls.run("/media/stuck", gate.call(2), result));
    EXPECT_FALSE(calls.run("/media/stuck", gate.call(3), result));
    EXPECT_EQ(gate.started(), 1);
    EXPECT_TRUE(calls.run("/media/other", [] { return 7; }, result));
    EXPECT_EQ(result, 7);

    // A new search waits for the call it owes, and starts no second one.
    calls.set_limit(kGiveUp);
    calls.new_search();
    EXPECT_FALSE(calls.run("/media/stuck", gate.call(4), result));
    EXPECT_EQ(gate.started(), 1);
    EXPECT_EQ(calls.owed_calls(), 1u);

    // Once it answers, the next search asks it again.
    gate.release();
    calls.set_limit(kPatient);
    calls.new_search();
    EXPECT_TRUE(calls.run("/media/stuck", [] { return 5; }, result));
    EXPECT_EQ(result, 5);
    EXPECT_EQ(calls.owed_calls(), 0u);
}

} // namespace
