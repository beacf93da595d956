#include "cart/rom_digest.h"

#include "cart/verify.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// zlib's length argument is 32-bit; feed it in pieces well below that.
constexpr int64_t kCrcPiece = 1 << 30;

bool allBytes(const uint8_t *data, int64_t count, uint8_t value)
{
    // Cheap for real images: they differ within their first bytes.
    return count == 0 || (data[0] == value && std::memcmp(data, data + 1, size_t(count - 1)) == 0);
}

} // namespace

RomDigest::RomDigest() : m_sha1(QCryptographicHash::Sha1)
{
    reset();
}

void RomDigest::reset()
{
    m_next = 0;
    m_inOrder = true;
    m_crc = uint32_t(crc32(0L, Z_NULL, 0));
    m_sha1.reset();
    m_sum = 0;
    m_allZero = true;
    m_allOnes = true;
    m_prefixCrcs.clear();
}

void RomDigest::setCheckpoints(const QVector<uint32_t> &lengths)
{
    m_checkpoints = lengths;
    std::sort(m_checkpoints.begin(), m_checkpoints.end());
}

void RomDigest::add(int64_t offset, const uint8_t *data, int64_t count)
{
    if (!m_inOrder || count <= 0)
        return;
    if (offset != m_next) {
        m_inOrder = false;
        return;
    }
    feed(data, count);
}

void RomDigest::feed(const uint8_t *data, int64_t count)
{
    const int64_t start = m_next;
    for (int64_t done = 0; done < count;) {
        int64_t piece = std::min(count - done, kCrcPiece);
        // A piece ends at the next checkpoint, whose CRC-32 is then kept.
        const auto next = std::upper_bound(m_checkpoints.cbegin(), m_checkpoints.cend(), uint64_t(start + done));
        const bool atCheckpoint = next != m_checkpoints.cend() && int64_t(*next) <= start + done + piece;
        if (atCheckpoint)
            piece = int64_t(*next) - (start + done);
        m_crc = uint32_t(crc32(m_crc, data + done, uInt(piece)));
        m_sha1.addData(reinterpret_cast<const char *>(data + done), int(piece));
        done += piece;
        if (atCheckpoint)
            m_prefixCrcs.append({*next, m_crc});
    }
    // Bytes from kChecksumStart on, big-endian words: a byte at an even offset
    // is a high byte, one at an odd offset a low byte, wherever a chunk starts.
    int64_t i = std::max<int64_t>(0, kChecksumStart - start);
    uint32_t sum = m_sum;
    if (i < count && ((start + i) & 1)) {
        sum += data[i];
        ++i;
    }
    for (; i + 1 < count; i += 2)
        sum += (uint32_t(data[i]) << 8) | data[i + 1];
    if (i < count)
        sum += uint32_t(data[i]) << 8;
    m_sum = sum & 0xFFFF;
    if (m_allZero)
        m_allZero = allBytes(data, count, 0x00);
    if (m_allOnes)
        m_allOnes = allBytes(data, count, 0xFF);
    m_next = start + count;
}

RomDigests RomDigest::finish(const uint8_t *image, int64_t size)
{
    if (!m_inOrder || m_next > size) {
        reset();
        m_next = 0;
    }
    if (m_next < size)
        feed(image + m_next, size - m_next);
    RomDigests digests;
    digests.crc32 = m_crc;
    digests.sha1 = m_sha1.result();
    digests.headerSum = uint16_t(m_sum);
    digests.prefixCrcs = m_prefixCrcs;
    if (size > 0 && m_allZero)
        digests.blankByte = 0x00;
    else if (size > 0 && m_allOnes)
        digests.blankByte = 0xFF;
    reset();
    return digests;
}

RomDigests rom_digests(const uint8_t *image, int64_t size)
{
    RomDigest digest;
    return digest.finish(image, size);
}
