#pragma once
// One worker thread fed through a queue, for work that overlaps the read of
// a dump: the owner queues items, the worker hands them in order to a
// consumer. The queue's lock also guards what the owner shares with the
// consumer; the consumer runs with it held and lets it go for its slow part.
// Every call taking a Lock wants the lock of lock() held.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

template <typename Item>
class SingleWorkerQueue {
public:
    using Lock = std::unique_lock<std::mutex>;
    // Called on the worker for each item in turn with `lock` held; it may
    // unlock it for a while but holds it again when it returns.
    using Consumer = std::function<void(const Item &item, Lock &lock)>;

    explicit SingleWorkerQueue(Consumer consume) : m_consume(std::move(consume)) {}
    // Drops the items queued, waits for the one in hand and ends the worker.
    ~SingleWorkerQueue()
    {
        {
            Lock lock(m_mutex);
            m_stop = true;
            m_items.clear();
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    SingleWorkerQueue(const SingleWorkerQueue &) = delete;
    SingleWorkerQueue &operator=(const SingleWorkerQueue &) = delete;

    Lock lock() { return Lock(m_mutex); }

    // Starts the worker unless it runs; false when no thread can be started.
    bool start(Lock &)
    {
        if (m_thread.joinable())
            return true;
        try {
            m_thread = std::thread(&SingleWorkerQueue::work, this);
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    // The items queued, oldest first; not the one in hand.
    const std::deque<Item> &queued(Lock &) const { return m_items; }
    void push(Lock &, const Item &item)
    {
        m_items.push_back(item);
        m_wake.notify_one();
    }
    // Drops the items queued; the one in hand is still consumed.
    void clear(Lock &) { m_items.clear(); }
    // Until the worker has nothing in hand or queued.
    void waitIdle(Lock &lock)
    {
        m_idle.wait(lock, [this] { return !m_busy && m_items.empty(); });
    }

private:
    void work()
    {
        Lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_items.empty(); });
            if (m_stop)
                return;
            const Item item = std::move(m_items.front());
            m_items.pop_front();
            m_busy = true;
            m_consume(item, lock);
            m_busy = false;
            if (m_items.empty())
                m_idle.notify_all();
        }
    }

    const Consumer m_consume;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Item> m_items;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
