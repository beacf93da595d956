/*
 * Computes an image's digests in one pass while its chunks arrive. add() accepts chunks as long as
 * each starts where the last ended, feed() cuts them at the checkpoints, feedSegment() updates the
 * running state and current() takes a snapshot of it. finishInto() hashes what is still missing
 * from the buffer and copies out only its own parts, so objects with different parts can fill one
 * RomDigests in turn. It ends with reset(), ready for the next image.
 */
#include "cart/rom_digest.h"

#include "cart/verify.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// zlib's length argument is 32-bit; feed it in pieces well below that.
constexpr int64_t kCrcPiece = 1 << 30;

// Comparing the data with itself shifted by one byte shows that each byte equals its neighbour;
// the first byte then settles the value.
bool allBytes(const uint8_t *data, int64_t count, uint8_t value)
{
    // Cheap for real images: they differ within their first bytes.
    return count == 0 || (data[0] == value && std::memcmp(data, data + 1, size_t(count - 1)) == 0);
}

// The fields of `parts` from `from` into `into`.
void takeParts(RomDigests &into, const RomDigests &from, unsigned parts)
{
    into.size = from.size;
    if (parts & RomDigest::Crc)
        into.crc32 = from.crc32;
    if (parts & RomDigest::Md5)
        into.md5 = from.md5;
    if (parts & RomDigest::Sha1)
        into.sha1 = from.sha1;
    if (parts & RomDigest::Sha256)
        into.sha256 = from.sha256;
    if (parts & RomDigest::Sums) {
        into.headerSum = from.headerSum;
        into.blankByte = from.blankByte;
    }
}

} // namespace

RomDigest::RomDigest(unsigned parts)
    : m_parts(parts)
    , m_md5(QCryptographicHash::Md5)
    , m_sha1(QCryptographicHash::Sha1)
    , m_sha256(QCryptographicHash::Sha256)
{
    reset();
}

void RomDigest::reset()
{
    m_next = 0;
    m_inOrder = true;
    m_crc = uint32_t(crc32(0L, Z_NULL, 0));
    m_md5.reset();
    m_sha1.reset();
    m_sha256.reset();
    m_sum = 0;
    m_allZero = true;
    m_allOnes = true;
    m_prefixes.clear();
}

void RomDigest::setCheckpoints(const QVector<uint32_t> &lengths)
{
    m_checkpoints = lengths;
    // feed() searches by bisection and needs ascending order.
    std::sort(m_checkpoints.begin(), m_checkpoints.end());
}

void RomDigest::add(int64_t offset, const uint8_t *data, int64_t count)
{
    if (!m_inOrder || count <= 0)
        return;
    if (offset != m_next) {
        // After a gap or a step back, further chunks are ignored, and finishInto() hashes the
        // whole buffer instead.
        m_inOrder = false;
        return;
    }
    feed(data, count);
}

void RomDigest::feed(const uint8_t *data, int64_t count)
{
    for (int64_t done = 0; done < count;) {
        int64_t piece = std::min(count - done, kCrcPiece);
        // A piece ends at the next checkpoint, whose digests are then kept.
        const auto next = std::upper_bound(m_checkpoints.cbegin(), m_checkpoints.cend(), uint64_t(m_next));
        // `next` lies strictly beyond m_next, so a piece is never empty, and a checkpoint at 0 or
        // a repeated one adds no prefix. With checkpoints 4 and 8, ten bytes from offset 0 go in
        // as 4, 4 and 2.
        const bool atCheckpoint = next != m_checkpoints.cend() && int64_t(*next) <= m_next + piece;
        if (atCheckpoint)
            piece = int64_t(*next) - m_next;
        feedSegment(data + done, piece);
        done += piece;
        if (atCheckpoint)
            m_prefixes.push_back(current());
    }
}

void RomDigest::feedSegment(const uint8_t *data, int64_t count)
{
    const int64_t start = m_next;
    m_next = start + count;
    const char *const bytes = reinterpret_cast<const char *>(data);
    if (m_parts & Crc)
        m_crc = uint32_t(crc32(m_crc, data, uInt(count)));
    if (m_parts & Md5)
        m_md5.addData(bytes, int(count));
    if (m_parts & Sha1)
        m_sha1.addData(bytes, int(count));
    if (m_parts & Sha256)
        m_sha256.addData(bytes, int(count));
    if (!(m_parts & Sums))
        return;
    // Bytes from kChecksumStart on, big-endian words: a byte at an even offset
    // is a high byte, one at an odd offset a low byte, wherever a chunk starts.
    int64_t i = std::max<int64_t>(0, kChecksumStart - start);
    uint32_t sum = m_sum;
    // Past kChecksumStart, a chunk at offset 1001 with bytes 12 34 56 (hex) adds 0x12 as a low
    // byte, then the word 0x3456.
    if (i < count && ((start + i) & 1)) {
        sum += data[i];
        ++i;
    }
    for (; i + 1 < count; i += 2)
        sum += (uint32_t(data[i]) << 8) | data[i + 1];
    // The low half comes with the next chunk, which then starts at an odd offset; at the end of
    // the image it counts as zero.
    if (i < count)
        sum += uint32_t(data[i]) << 8;
    // Wrapping at 32 bits does no harm, since only the low 16 bits count.
    m_sum = sum & 0xFFFF;
    if (m_allZero)
        m_allZero = allBytes(data, count, 0x00);
    if (m_allOnes)
        m_allOnes = allBytes(data, count, 0xFF);
}

RomDigests RomDigest::current() const
{
    RomDigests digests;
    digests.size = m_next;
    digests.crc32 = m_crc;
    // A hash's result is that of a copy of its state: it goes on from here.
    if (m_parts & Md5)
        digests.md5 = m_md5.result();
    if (m_parts & Sha1)
        digests.sha1 = m_sha1.result();
    if (m_parts & Sha256)
        digests.sha256 = m_sha256.result();
    digests.headerSum = uint16_t(m_sum);
    if (m_next > 0 && m_allZero)
        digests.blankByte = 0x00;
    else if (m_next > 0 && m_allOnes)
        digests.blankByte = 0xFF;
    return digests;
}

void RomDigest::finishInto(RomDigests &digests, const uint8_t *image, int64_t size)
{
    // Feeding that broke order or ran past `size` is dropped, and all of `image` is hashed from
    // offset 0. Otherwise only the rest is: with 900 of 1000 bytes fed, the last 100.
    if (!m_inOrder || m_next > size)
        reset();
    if (m_next < size)
        feed(image + m_next, size - m_next);
    takeParts(digests, current(), m_parts);
    // Prefixes are matched by index and the list only grows, so objects filling the same `digests`
    // need the same checkpoints.
    if (digests.prefixes.size() < m_prefixes.size())
        digests.prefixes.resize(m_prefixes.size());
    for (size_t i = 0; i < m_prefixes.size(); ++i)
        takeParts(digests.prefixes[i], m_prefixes[i], m_parts);
    if (m_parts & Crc) {
        digests.prefixCrcs.clear();
        for (const RomDigests &prefix : m_prefixes)
            digests.prefixCrcs.append({uint32_t(prefix.size), prefix.crc32});
    }
    reset();
}

RomDigests RomDigest::finish(const uint8_t *image, int64_t size)
{
    RomDigests digests;
    finishInto(digests, image, size);
    return digests;
}

RomDigests rom_digests(const uint8_t *image, int64_t size)
{
    RomDigest digest;
    return digest.finish(image, size);
}

// `length` must not exceed the bytes in `image`, as the last resort reads that many. The whole's
// lists are cleared so that its result looks like a checkpoint's.
RomDigests prefix_digests(const RomDigests &read, const uint8_t *image, uint32_t length)
{
    if (int64_t(length) == read.size) {
        RomDigests whole = read;
        whole.prefixes.clear();
        whole.prefixCrcs.clear();
        return whole;
    }
    for (const RomDigests &prefix : read.prefixes) {
        if (prefix.size == int64_t(length))
            return prefix;
    }
    return rom_digests(image, length);
}
