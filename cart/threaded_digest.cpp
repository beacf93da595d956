#include "cart/threaded_digest.h"

void ThreadedRomDigest::reset()
{
    Queue::Lock lock = m_queue.lock();
    m_queue.clear(lock);
    m_queue.waitIdle(lock);
    m_digest.reset();
}

void ThreadedRomDigest::add(int64_t offset, const uint8_t *data, int64_t count)
{
    Queue::Lock lock = m_queue.lock();
    if (!m_inline && !m_queue.start(lock))
        m_inline = true;
    if (m_inline) {
        m_digest.add(offset, data, count);
        return;
    }
    m_queue.push(lock, {offset, data, count});
}

RomDigests ThreadedRomDigest::finish(const uint8_t *image, int64_t size)
{
    Queue::Lock lock = m_queue.lock();
    m_queue.waitIdle(lock);
    return m_digest.finish(image, size);
}

void ThreadedRomDigest::hash(const Piece &piece, Queue::Lock &lock)
{
    lock.unlock();
    m_digest.add(piece.offset, piece.data, piece.count);
    lock.lock();
}
