// The wire format as the reader takes it, byte for byte: known blocks, not
// the encoder's own idea of them, so that a field moved in the encoder and
// the decoder alike is still caught.

#include "device/protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// One command with the leading bytes it must produce, written out by hand as literals.
struct KnownBlock {
    const char *name;
    protocol::Command command;
    std::array<uint8_t, 11> head; // bytes 0 to 10 once stamped
};

void PrintTo(const KnownBlock &c, std::ostream *out)
{
    *out << c.name;
}

class KnownBlocks : public ::testing::TestWithParam<KnownBlock> {};

// Checks both directions: the command must give the literal bytes, and decoding those bytes must
// give back all five fields.
TEST_P(KnownBlocks, EncodeToTheReadersBytesAndBack)
{
    const KnownBlock &c = GetParam();
    // Zeroed first, so that stack garbage cannot reach the comparison.
    uint8_t block[protocol::kBlockBytes] = {};
    protocol::encode(c.command, block);
    ASSERT_TRUE(protocol::stamp_blocks(block, sizeof block));
    for (size_t i = 0; i < c.head.size(); ++i)
        EXPECT_EQ(block[i], c.head[i]) << "byte " << i;
    EXPECT_TRUE(protocol::well_formed(block));
    const protocol::Command back = protocol::decode(block);
    EXPECT_EQ(back.commandClass, c.command.commandClass);
    EXPECT_EQ(back.code, c.command.code);
    EXPECT_EQ(back.address, c.command.address);
    EXPECT_EQ(back.count, c.command.count);
    EXPECT_EQ(back.value, c.command.value);
    // Byte 200 lies far behind the 11 compared bytes, so this shows that the CRC covers the rest
    // of the block too.
    block[200] ^= 1;
    EXPECT_FALSE(protocol::well_formed(block)) << "a changed byte must break the CRC";
}

using protocol::BootCode;
using protocol::CartridgeCode;

// Byte 1 is the class, byte 2 the code, bytes 3 to 6 the address, 7 and 8 the count, 9 and 10 the
// value, each number with its low byte first. BusWrite to 0xA130F1 thus gives F1 30 A1 00, then 01
// 00 for the count and 34 12 for 0x1234. SetFlag puts its 1 in byte 4, which decodes as address
// 0x100.
INSTANTIATE_TEST_SUITE_P(
    Protocol, KnownBlocks,
    ::testing::Values(
        KnownBlock{"Initialise", protocol::cartridge_command(CartridgeCode::Initialise),
                   {0x5A, 0x13, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        KnownBlock{"BusWrite", protocol::cartridge_command(CartridgeCode::BusWrite, 0xA130F1, 1, 0x1234),
                   {0x5A, 0x13, 0x06, 0xF1, 0x30, 0xA1, 0x00, 0x01, 0x00, 0x34, 0x12}},
        KnownBlock{"SetFlag", protocol::boot_flag_command(1), {0x5A, 0xF0, 0x07, 0, 1, 0, 0, 0, 0, 0, 0}},
        KnownBlock{"Restart", protocol::boot_command(BootCode::Restart), {0x5A, 0xF0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        KnownBlock{"UpdateInit", protocol::boot_command(BootCode::UpdateInit),
                   {0x5A, 0xF0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}},
        KnownBlock{"Erase", protocol::boot_command(BootCode::Erase, 0x0800A000),
                   {0x5A, 0xF0, 0xE0, 0x00, 0xA0, 0x00, 0x08, 0, 0, 0, 0}},
        KnownBlock{"Checksum", protocol::boot_command(BootCode::Checksum, 0x08004000),
                   {0x5A, 0xF0, 0xE2, 0x00, 0x40, 0x00, 0x08, 0, 0, 0, 0}},
        KnownBlock{"Write", protocol::boot_command(BootCode::Write, 0x08004100, 256),
                   {0x5A, 0xF0, 0xE4, 0x00, 0x41, 0x00, 0x08, 0x00, 0x01, 0, 0}}),
    [](const ::testing::TestParamInfo<KnownBlock> &info) { return std::string(info.param.name); });

// The short tag stops before the zero even though an X follows it. The long one has 17 letters and
// no zero among the first 16, so the Q is dropped.
TEST(Protocol, TagEndsAtTheFirstNulOrAfterSixteenBytes)
{
    const uint8_t shortTag[20] = {'G', 'E', 'N', 0, 'X'};
    EXPECT_EQ(protocol::tag_text(shortTag), "GEN");
    const uint8_t longTag[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q'};
    EXPECT_EQ(protocol::tag_text(longTag), "ABCDEFGHIJKLMNOP");
}

} // namespace
