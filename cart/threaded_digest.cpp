/*
 * Hashes queued pieces in order on one worker thread, which the first add() starts. The mutex
 * guards the queue and the flags; m_wake tells the worker of a new piece or a stop, and m_idle
 * tells reset() and finish() that the queue has run dry.
 */
#include "cart/threaded_digest.h"

#include <system_error>

ThreadedRomDigest::~ThreadedRomDigest()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void ThreadedRomDigest::reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.clear();
    waitIdle(lock);
    m_digest.reset();
}

void ThreadedRomDigest::add(int64_t offset, const uint8_t *data, int64_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable() && !m_inline) {
        try {
            m_thread = std::thread(&ThreadedRomDigest::work, this);
        } catch (const std::system_error &) {
            // Stays set for the object's life, reset() included, so no later add() tries a thread
            // again.
            m_inline = true;
        }
    }
    if (m_inline) {
        m_digest.add(offset, data, count);
        return;
    }
    m_queue.push_back({offset, data, count});
    lock.unlock();
    m_wake.notify_one();
}

RomDigests ThreadedRomDigest::finish(const uint8_t *image, int64_t size)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitIdle(lock);
    return m_digest.finish(image, size);
}

void ThreadedRomDigest::waitIdle(std::unique_lock<std::mutex> &lock)
{
    m_idle.wait(lock, [this] { return !m_busy && m_queue.empty(); });
}

void ThreadedRomDigest::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const Piece piece = m_queue.front();
        m_queue.pop_front();
        // Marks the piece that has left the queue but is still being hashed without the lock;
        // otherwise waitIdle() would return too early.
        m_busy = true;
        lock.unlock();
        m_digest.add(piece.offset, piece.data, piece.count);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}
