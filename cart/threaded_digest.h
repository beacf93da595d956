#pragma once
// RomDigest on threads of its own: add() only queues the bytes, so hashing a
// piece overlaps the read of the next one instead of following it. SHA-256,
// SHA-1 and MD5 each run on a thread of their own beside the CRC-32 and the
// sums, so that what is left after the last read is the slowest hash of its
// piece, not all of them in a row. The bytes passed to add() must stay as
// they are until finish() or reset() returns; the result is RomDigest's,
// equal to the whole-buffer computation. Where no thread can be started the
// bytes are hashed in add() itself.

#include "cart/rom_digest.h"
#include "cart/single_worker_queue.h"

#include <cstdint>

class ThreadedRomDigest {
public:
    ThreadedRomDigest() = default;
    ThreadedRomDigest(const ThreadedRomDigest &) = delete;
    ThreadedRomDigest &operator=(const ThreadedRomDigest &) = delete;

    // Starts over; bytes still queued are dropped, a piece being hashed is
    // waited for, so the buffer may be freed once this returns.
    void reset();
    void add(int64_t offset, const uint8_t *data, int64_t count);
    // As RomDigest::setCheckpoints; only between reset() and the first add().
    void setCheckpoints(const QVector<uint32_t> &lengths);
    // Waits for every queued piece, then as RomDigest::finish.
    RomDigests finish(const uint8_t *image, int64_t size);

private:
    struct Piece {
        int64_t offset;
        const uint8_t *data;
        int64_t count;
    };
    using Queue = SingleWorkerQueue<Piece>;

    // Some of the digests, on a worker of their own.
    struct Lane {
        Lane(unsigned parts) : digest(parts) {}
        RomDigest digest;
        bool inlined = false; // no thread could be started
        // Declared last: its worker ends before the digest it feeds goes.
        Queue queue{[this](const Piece &piece, Queue::Lock &lock) {
            lock.unlock();
            digest.add(piece.offset, piece.data, piece.count);
            lock.lock();
        }};
    };

    Lane m_lanes[4] = {RomDigest::Crc | RomDigest::Sums, RomDigest::Md5, RomDigest::Sha1, RomDigest::Sha256};
};
