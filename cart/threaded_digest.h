#pragma once
// RomDigest on a thread of its own: add() only queues the bytes, so hashing a
// piece overlaps the read of the next one instead of following it. The bytes
// passed to add() must stay as they are until finish() or reset() returns;
// the result is RomDigest's, equal to the whole-buffer computation. When no
// thread can be started the bytes are hashed in add() itself.

#include "cart/rom_digest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class ThreadedRomDigest {
public:
    ThreadedRomDigest() = default;
    ~ThreadedRomDigest();
    ThreadedRomDigest(const ThreadedRomDigest &) = delete;
    ThreadedRomDigest &operator=(const ThreadedRomDigest &) = delete;

    // Starts over; bytes still queued are dropped, a piece being hashed is
    // waited for, so the buffer may be freed once this returns.
    void reset();
    void add(int64_t offset, const uint8_t *data, int64_t count);
    // As RomDigest::setCheckpoints; only between reset() and the first add().
    void setCheckpoints(const QVector<uint32_t> &lengths) { m_digest.setCheckpoints(lengths); }
    // Waits for every queued piece, then as RomDigest::finish.
    RomDigests finish(const uint8_t *image, int64_t size);

private:
    struct Piece {
        int64_t offset;
        const uint8_t *data;
        int64_t count;
    };

    void work();
    // With the lock held: until the worker has nothing in hand or queued.
    void waitIdle(std::unique_lock<std::mutex> &lock);

    RomDigest m_digest;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Piece> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    bool m_inline = false; // no thread could be started
    std::thread m_thread;
};
