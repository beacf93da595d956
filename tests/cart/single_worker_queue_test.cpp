// The worker queue behind the digest and the output file of a dump: what is
// dropped and what is waited for when the owner gives up with work queued.
// The owner's buffer may be freed as soon as that returns, so the item in
// hand must be finished by then and no queued one may start afterwards. (The
// order of the items is the file's, which streamed_output_test checks.)

#include "cart/single_worker_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A flag one thread raises and others wait for.
class Signal {
public:
    void raise()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
        m_changed.notify_all();
    }
    bool raised()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_raised;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_raised; });
    }
    // A wait that gives up, so that a queue that never drops its items
    // fails the test instead of hanging it.
    bool waitAtMost(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};

// Raises its signal when the last copy of an item holding it goes.
struct DropToken {
    explicit DropToken(Signal &dropped) : dropped(dropped) {}
    ~DropToken() { dropped.raise(); }
    Signal &dropped;
};

struct Item {
    int id;
    std::shared_ptr<DropToken> token;
};

// A queue whose first item is held until `release` is raised; the ids it
// consumed are recorded under the queue's lock.
struct HeldQueue {
    Signal inHand;
    Signal release;
    std::vector<int> consumed;
    std::unique_ptr<SingleWorkerQueue<Item>> queue = std::make_unique<SingleWorkerQueue<Item>>(
        [this](const Item &item, SingleWorkerQueue<Item>::Lock &lock) {
            lock.unlock();
            if (item.id == 1) {
                inHand.raise();
                release.wait();
            }
            lock.lock();
            consumed.push_back(item.id);
        });

    // Item 1 in hand and held, items 2 and 3 queued behind it; `dropped` is
    // raised once both queued ones are gone.
    void fill(Signal &dropped)
    {
        auto lock = queue->lock();
        ASSERT_TRUE(queue->start(lock));
        queue->push(lock, {1, nullptr});
        const auto token = std::make_shared<DropToken>(dropped);
        queue->push(lock, {2, token});
        queue->push(lock, {3, token});
        lock.unlock();
        inHand.wait();
    }
};

} // namespace

// clear() then waitIdle(), as a digest's reset() and an output's abort() do.
TEST(SingleWorkerQueue, ClearDropsTheQueuedAndWaitsForTheItemInHand)
{
    HeldQueue held;
    Signal dropped;
    held.fill(dropped);
    auto lock = held.queue->lock();
    held.queue->clear(lock);
    EXPECT_TRUE(dropped.raised());
    held.release.raise();
    // The held item can end only once this lock is let go, inside the wait.
    held.queue->waitIdle(lock);
    EXPECT_EQ(held.consumed, std::vector<int>{1});
}

TEST(SingleWorkerQueue, DestructionDropsTheQueuedAndWaitsForTheItemInHand)
{
    HeldQueue held;
    Signal dropped;
    held.fill(dropped);
    std::thread destroy([&held] { held.queue.reset(); });
    // The item in hand is let go only once the queued ones were dropped.
    const bool droppedFirst = dropped.waitAtMost(std::chrono::seconds(30));
    held.release.raise();
    destroy.join();
    EXPECT_TRUE(droppedFirst);
    EXPECT_EQ(held.consumed, std::vector<int>{1});
}
