#include "cart/identify.h"
#include "cart/rom_digest.h"
#include "cart/threaded_digest.h"
#include "cart/verify.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomImage(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size);
    for (uint8_t &b : image)
        b = uint8_t(random());
    return image;
}

struct Read {
    int64_t offset;
    int64_t count;
};

// Reads in order, `first` bytes then `step`-byte chunks, up to `end`.
std::vector<Read> inOrder(int64_t first, int64_t step, int64_t end)
{
    std::vector<Read> reads;
    int64_t at = 0;
    if (first > 0) {
        reads.push_back({0, std::min(first, end)});
        at = reads.back().count;
    }
    for (; at < end; at += step)
        reads.push_back({at, std::min(step, end - at)});
    return reads;
}

QByteArray hashOf(const uint8_t *data, int64_t size, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), algorithm);
}

template <typename Digest>
class Digests : public ::testing::Test {
};
// Hashed where the bytes are added, and on a thread of its own.
using DigestKinds = ::testing::Types<RomDigest, ThreadedRomDigest>;
TYPED_TEST_SUITE(Digests, DigestKinds);

} // namespace

// Whatever the pattern of reads, the digests equal the whole-buffer ones:
// computed here with the table-driven CRC-32 and the plain checksum loop,
// independently of the streaming code.
TYPED_TEST(Digests, StreamingEqualsTheWholeBuffer)
{
    constexpr int64_t kSize = 0x40000 + 3; // odd: the last byte is a high byte
    const struct {
        const char *what;
        std::vector<Read> reads;
    } cases[] = {
        {"one read", {{0, kSize}}},
        {"byte by byte over the header", inOrder(1, 1, 0x400)},
        {"small odd chunks", inOrder(0, 7, kSize)},
        {"large chunks", inOrder(0, 0x10000, kSize)},
        {"chunk boundary inside the stored checksum word", inOrder(0x18F, 0x8001, kSize)},
        {"boundaries just before and after 0x200", inOrder(0x1FF, 2, 0x300)},
        {"boundary at 0x201, then odd chunks", inOrder(0x201, 0x3333, kSize)},
        {"short dump: the tail is the buffer's zeros", inOrder(0, 0x8000, 0x20000)},
        {"nothing read", {}},
        {"a read out of order: whole-buffer fallback", {{0, 0x1000}, {0x2000, 0x1000}, {0x1000, 0x1000}}},
        {"the same range twice: whole-buffer fallback", {{0, 0x1000}, {0, 0x1000}, {0x1000, kSize - 0x1000}}},
        {"a read past the image: whole-buffer fallback", {{0, kSize - 1}, {kSize - 1, 2}}},
        {"empty reads change nothing", {{0, 0x100}, {0x100, 0}, {0x555, 0}, {0x100, kSize - 0x100}}},
    };
    const std::vector<uint8_t> cartridge = randomImage(size_t(kSize) + 1, 7);
    for (const auto &c : cases) {
        // The buffer as the worker holds it: filled by the reads, the rest
        // zero. Filled first, since bytes once added stay as they are.
        std::vector<uint8_t> buffer(size_t(kSize) + 1, 0);
        for (const Read &read : c.reads)
            std::copy_n(cartridge.begin() + read.offset, read.count, buffer.begin() + read.offset);
        TypeParam digest;
        for (const Read &read : c.reads)
            digest.add(read.offset, buffer.data() + read.offset, read.count);
        const RomDigests got = digest.finish(buffer.data(), kSize);
        EXPECT_EQ(got.crc32, cart_crc32(buffer.data(), int(kSize))) << c.what;
        EXPECT_EQ(got.sha1, rom_sha1(buffer.data(), int(kSize))) << c.what;
        EXPECT_EQ(got.md5, hashOf(buffer.data(), kSize, QCryptographicHash::Md5)) << c.what;
        EXPECT_EQ(got.sha256, hashOf(buffer.data(), kSize, QCryptographicHash::Sha256)) << c.what;
        EXPECT_EQ(got.size, kSize) << c.what;
        EXPECT_EQ(got.headerSum, header_checksum(buffer.data(), int(kSize))) << c.what;
        EXPECT_EQ(got.blankByte, c.reads.empty() ? 0x00 : -1) << c.what;
    }
}

TYPED_TEST(Digests, BlankImages)
{
    const struct {
        const char *what;
        std::vector<uint8_t> image;
        int blank;
    } cases[] = {
        {"all 0x00", std::vector<uint8_t>(0x20000, 0x00), 0x00},
        {"all 0xFF", std::vector<uint8_t>(0x20000, 0xFF), 0xFF},
        {"0xFF but one byte", [] { std::vector<uint8_t> v(0x20000, 0xFF); v[0x1FFFF] = 0xFE; return v; }(), -1},
        {"0x00 but the first byte", [] { std::vector<uint8_t> v(0x20000, 0x00); v[0] = 1; return v; }(), -1},
        {"alternating 0x00 and 0xFF", [] { std::vector<uint8_t> v(0x20000, 0x00); for (size_t i = 1; i < v.size(); i += 2) v[i] = 0xFF; return v; }(), -1},
        {"empty", {}, -1},
    };
    for (const auto &c : cases) {
        TypeParam digest;
        const int64_t size = int64_t(c.image.size());
        for (int64_t at = 0; at < size; at += 0x3000)
            digest.add(at, c.image.data() + at, std::min<int64_t>(0x3000, size - at));
        EXPECT_EQ(digest.finish(c.image.data(), size).blankByte, c.blank) << c.what;
        EXPECT_EQ(rom_digests(c.image.data(), size).blankByte, c.blank) << c.what;
    }
}

// One object serves run after run: finish() and reset() leave it ready for
// the next image.
TYPED_TEST(Digests, FinishAndResetStartOver)
{
    const std::vector<uint8_t> a = randomImage(0x1000, 1);
    const std::vector<uint8_t> b = randomImage(0x2000, 2);
    TypeParam digest;
    digest.add(0, a.data(), int64_t(a.size()));
    EXPECT_EQ(digest.finish(a.data(), int64_t(a.size())).sha1, rom_sha1(a.data(), int(a.size())));
    digest.add(0, b.data(), 0x800);
    digest.add(0x800, b.data() + 0x800, 0x1800);
    EXPECT_EQ(digest.finish(b.data(), int64_t(b.size())).crc32, cart_crc32(b.data(), int(b.size())));
    // A run given up half-way leaves nothing behind once reset.
    digest.add(0, a.data(), 0x800);
    digest.reset();
    digest.add(0, b.data(), int64_t(b.size()));
    const RomDigests again = digest.finish(b.data(), int64_t(b.size()));
    EXPECT_EQ(again.crc32, cart_crc32(b.data(), int(b.size())));
    EXPECT_EQ(again.sha1, rom_sha1(b.data(), int(b.size())));
}

// Every checkpoint the read passes keeps the digests of its prefix, so a dump
// cut there needs no second pass; a cut elsewhere is hashed again, right.
TYPED_TEST(Digests, CheckpointsKeepTheirPrefixesDigests)
{
    constexpr int64_t kSize = 0x60000;
    const std::vector<uint8_t> image = randomImage(size_t(kSize), 11);
    // 0x20000 falls inside a read, 0x40000 at a read's end; 0x80000 is never reached.
    const QVector<uint32_t> checkpoints{0x40000, 0x20000, 0x80000, 0x201};
    TypeParam digest;
    digest.setCheckpoints(checkpoints);
    for (int64_t at = 0; at < kSize; at += 0x18000)
        digest.add(at, image.data() + at, std::min<int64_t>(0x18000, kSize - at));
    const RomDigests read = digest.finish(image.data(), kSize);
    ASSERT_EQ(read.prefixes.size(), 3u);
    EXPECT_EQ(read.prefixCrcs.size(), 3);
    for (const uint32_t length : {0x201u, 0x20000u, 0x40000u, 0x30001u, uint32_t(kSize)}) {
        const RomDigests prefix = prefix_digests(read, image.data(), length);
        EXPECT_EQ(prefix.size, int64_t(length));
        EXPECT_EQ(prefix.crc32, cart_crc32(image.data(), int(length))) << length;
        EXPECT_EQ(prefix.md5, hashOf(image.data(), length, QCryptographicHash::Md5)) << length;
        EXPECT_EQ(prefix.sha1, rom_sha1(image.data(), int(length))) << length;
        EXPECT_EQ(prefix.sha256, hashOf(image.data(), length, QCryptographicHash::Sha256)) << length;
        EXPECT_EQ(prefix.headerSum, header_checksum(image.data(), int(length))) << length;
        EXPECT_EQ(prefix.blankByte, -1) << length;
    }
    // The checkpoints' own CRC-32s, in order, as the cut is decided by them.
    EXPECT_EQ(read.prefixCrcs[1], std::make_pair(0x20000u, cart_crc32(image.data(), 0x20000)));
    // Hashing goes on past a checkpoint as if it were not there.
    EXPECT_EQ(read.sha256, hashOf(image.data(), kSize, QCryptographicHash::Sha256));
}
