#pragma once
// The digests of a ROM image computed while it is read: size, CRC-32, MD5,
// SHA-1, SHA-256, the header checksum sum and whether the image is blank,
// of the whole image and of every checkpoint's prefix. The bytes are fed in
// the order they fill the buffer; finish() adds what was not fed (the zero
// tail of a short dump) and falls back to the whole buffer when the feeding
// did not follow the buffer, so the result always equals the whole-buffer
// computation.

#include "cart/file_hashes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QVector>

#include <cstdint>
#include <utility>
#include <vector>

struct RomDigests {
    int64_t size = 0;
    uint32_t crc32 = 0;
    QByteArray md5;            // raw, 16 bytes
    QByteArray sha1;           // raw, 20 bytes
    QByteArray sha256;         // raw, 32 bytes
    uint16_t headerSum = 0;    // as header_checksum() computes it
    // Every byte 0x00 (0) or every byte 0xFF (0xFF); -1 for any other image
    // and for an empty one.
    int blankByte = -1;
    // Each checkpoint the image reached, with the CRC-32 of that many bytes.
    QVector<std::pair<uint32_t, uint32_t>> prefixCrcs;
    // The same checkpoints with every digest of their prefix (whose own
    // prefixes are left empty).
    std::vector<RomDigests> prefixes;

    FileHashes hashes() const { return {size, crc32, md5, sha1, sha256}; }
};

class RomDigest {
public:
    // What a digest computes; ThreadedRomDigest gives each of the slow
    // hashes a thread of its own.
    enum Part : unsigned {
        Crc = 1u << 0,
        Sums = 1u << 1, // the header checksum sum and the blank test
        Md5 = 1u << 2,
        Sha1 = 1u << 3,
        Sha256 = 1u << 4,
        AllParts = Crc | Sums | Md5 | Sha1 | Sha256,
    };

    explicit RomDigest(unsigned parts = AllParts);

    // Starts over for a new image; the checkpoints stay.
    void reset();
    // The prefix lengths whose digests finish() reports too.
    void setCheckpoints(const QVector<uint32_t> &lengths);
    // The `count` bytes at `offset` of the image, just read into `data`.
    void add(int64_t offset, const uint8_t *data, int64_t count);
    // The digests of the `size` bytes of `image`, which holds what add() was
    // given at the offsets it was given.
    RomDigests finish(const uint8_t *image, int64_t size);
    // The same into `digests`, setting only this digest's parts, of the
    // whole and of each checkpoint's prefix.
    void finishInto(RomDigests &digests, const uint8_t *image, int64_t size);

private:
    void feed(const uint8_t *data, int64_t count);
    // `count` bytes that end before or at the next checkpoint.
    void feedSegment(const uint8_t *data, int64_t count);
    // This digest's parts of what was fed so far.
    RomDigests current() const;

    const unsigned m_parts;
    int64_t m_next = 0;     // the offset the next add() continues at
    bool m_inOrder = true;  // every add() continued where the last ended
    uint32_t m_crc = 0;
    QCryptographicHash m_md5;
    QCryptographicHash m_sha1;
    QCryptographicHash m_sha256;
    uint32_t m_sum = 0;
    bool m_allZero = true;
    bool m_allOnes = true;
    QVector<uint32_t> m_checkpoints; // ascending
    std::vector<RomDigests> m_prefixes;
};

// The same digests computed over a whole buffer at once.
RomDigests rom_digests(const uint8_t *image, int64_t size);

// The digests of the first `length` bytes of `image`, whose digests as read
// are `read`: the whole's when `length` is its size, a checkpoint's when
// one is at `length`. A length no checkpoint stands for is hashed again
// over its bytes: that costs a pass over the prefix, and only a cut that
// the bus decided (an end of data, a power of two holding it) needs it.
RomDigests prefix_digests(const RomDigests &read, const uint8_t *image, uint32_t length);
