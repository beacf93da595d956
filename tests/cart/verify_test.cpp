#include "forge_crc.h"

#include "cart/verify.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A ROM of `size` bytes with a patterned header area before 0x200 (which
// the checksum skips) and `body` from 0x200 on.
std::vector<uint8_t> romWithBody(int size, std::initializer_list<uint8_t> body)
{
    std::vector<uint8_t> rom(size_t(size), 0);
    for (int i = 0; i < std::min(size, kChecksumStart); ++i)
        rom[size_t(i)] = uint8_t(0xA5 ^ i);
    size_t at = size_t(kChecksumStart);
    for (uint8_t b : body)
        rom[at++] = b;
    return rom;
}

} // namespace

TEST(HeaderChecksum, SumsBigEndianWordsFrom0x200)
{
    const struct {
        const char *what;
        int size;
        std::initializer_list<uint8_t> body;
        uint16_t sum;
    } cases[] = {
        {"no words", 0x200, {}, 0},
        {"shorter than the header", 0x100, {}, 0},
        {"two words", 0x204, {0x12, 0x34, 0x56, 0x78}, 0x68AC},
        {"odd size: last byte is a high byte", 0x203, {0x12, 0x34, 0x56}, 0x6834},
        {"single odd byte", 0x201, {0xAB}, 0xAB00},
        {"sum wraps at 16 bits", 0x206, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03}, 0x0001},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> rom = romWithBody(c.size, c.body);
        EXPECT_EQ(header_checksum(rom.data(), c.size), c.sum) << c.what;
    }
}

TEST(HeaderChecksum, StoredWordAndReportLines)
{
    std::vector<uint8_t> rom = romWithBody(0x204, {0x12, 0x34, 0x56, 0x78});
    uint16_t stored = 0;
    EXPECT_FALSE(stored_header_checksum(rom.data(), 0x18F, &stored));

    rom[0x18E] = 0x68;
    rom[0x18F] = 0xAC;
    ASSERT_TRUE(stored_header_checksum(rom.data(), int(rom.size()), &stored));
    EXPECT_EQ(stored, 0x68AC);

    const NoIntroDatabase none(QStringLiteral("/nonexistent"));
    QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(2), QStringLiteral("Header checksum OK"));

    rom[0x18F] = 0x0B;
    lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(2), QStringLiteral("Header checksum mismatch: header 680B, computed 68AC"));
}

TEST(VerifyReport, DigestLines)
{
    std::vector<uint8_t> rom(0x20000, 0x5A);
    forge_crc32(rom, 0x00ABCDEF);
    const NoIntroDatabase none(QStringLiteral("/nonexistent"));
    const QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(0), QStringLiteral("CRC32: 00ABCDEF"));
    EXPECT_EQ(lines.value(1), QStringLiteral("SHA-1: ")
                                  + QString::fromLatin1(rom_sha1(rom.data(), int(rom.size())).toHex().toUpper()));

    const char *abc = "abc";
    EXPECT_EQ(rom_sha1(reinterpret_cast<const uint8_t *>(abc), 3).toHex(),
              QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(VerifyReport, HeaderSerialField)
{
    std::vector<uint8_t> rom(0x200, ' ');
    std::memcpy(&rom[0x180], "GM  T-4807 -00", 14);
    EXPECT_EQ(header_serial(rom.data(), int(rom.size())), QStringLiteral("GM T-4807 -00"));
    std::memcpy(&rom[0x180], "GM 1234\0XXXXXX", 14);
    EXPECT_EQ(header_serial(rom.data(), int(rom.size())), QStringLiteral("GM 1234"));
    EXPECT_EQ(header_serial(rom.data(), 0x18D), QString());
}
