#pragma once
// The digests of a ROM image computed while it is read: CRC-32, SHA-1, the
// header checksum sum and whether the image is blank. The bytes are fed in
// the order they fill the buffer; finish() adds what was not fed (the zero
// tail of a short dump) and falls back to the whole buffer when the feeding
// did not follow the buffer, so the result always equals the whole-buffer
// computation.

#include <QByteArray>
#include <QCryptographicHash>
#include <QVector>

#include <cstdint>
#include <utility>

struct RomDigests {
    uint32_t crc32 = 0;
    QByteArray sha1;           // raw, 20 bytes
    uint16_t headerSum = 0;    // as header_checksum() computes it
    // Every byte 0x00 (0) or every byte 0xFF (0xFF); -1 for any other image
    // and for an empty one.
    int blankByte = -1;
    // Each checkpoint the image reached, with the CRC-32 of that many bytes.
    QVector<std::pair<uint32_t, uint32_t>> prefixCrcs;
};

class RomDigest {
public:
    RomDigest();

    // Starts over for a new image; the checkpoints stay.
    void reset();
    // The prefix lengths whose CRC-32 finish() reports too.
    void setCheckpoints(const QVector<uint32_t> &lengths);
    // The `count` bytes at `offset` of the image, just read into `data`.
    void add(int64_t offset, const uint8_t *data, int64_t count);
    // The digests of the `size` bytes of `image`, which holds what add() was
    // given at the offsets it was given.
    RomDigests finish(const uint8_t *image, int64_t size);

private:
    void feed(const uint8_t *data, int64_t count);

    int64_t m_next = 0;     // the offset the next add() continues at
    bool m_inOrder = true;  // every add() continued where the last ended
    uint32_t m_crc = 0;
    QCryptographicHash m_sha1;
    uint32_t m_sum = 0;
    bool m_allZero = true;
    bool m_allOnes = true;
    QVector<uint32_t> m_checkpoints; // ascending
    QVector<std::pair<uint32_t, uint32_t>> m_prefixCrcs;
};

// The same digests computed over a whole buffer at once.
RomDigests rom_digests(const uint8_t *image, int64_t size);
