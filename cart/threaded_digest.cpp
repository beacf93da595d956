/*
 * Feeds each piece to four lanes, each hashing its own digests, and finish() merges them into one
 * result. The consumer hashes with the lock released, so holding the lock is not enough to touch a
 * digest: the lane must be idle too.
 */
#include "cart/threaded_digest.h"

void ThreadedRomDigest::reset()
{
    for (Lane &lane : m_lanes) {
        Queue::Lock lock = lane.queue.lock();
        // Clearing first means waitIdle waits for the piece in hand only.
        lane.queue.clear(lock);
        lane.queue.waitIdle(lock);
        lane.digest.reset();
    }
}

void ThreadedRomDigest::setCheckpoints(const QVector<uint32_t> &lengths)
{
    for (Lane &lane : m_lanes) {
        Queue::Lock lock = lane.queue.lock();
        lane.digest.setCheckpoints(lengths);
    }
}

void ThreadedRomDigest::add(int64_t offset, const uint8_t *data, int64_t count)
{
    for (Lane &lane : m_lanes) {
        Queue::Lock lock = lane.queue.lock();
        // Once set, `inlined` stays, even across reset().
        if (!lane.inlined && !lane.queue.start(lock))
            lane.inlined = true;
        if (lane.inlined)
            lane.digest.add(offset, data, count);
        else
            lane.queue.push(lock, {offset, data, count});
    }
}

RomDigests ThreadedRomDigest::finish(const uint8_t *image, int64_t size)
{
    RomDigests digests;
    for (Lane &lane : m_lanes) {
        Queue::Lock lock = lane.queue.lock();
        lane.queue.waitIdle(lock);
        lane.digest.finishInto(digests, image, size);
    }
    return digests;
}
