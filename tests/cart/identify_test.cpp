/*
 * Checks how a cartridge is recognised from its first kCartIdentifyBytes bytes: by the block's
 * CRC-32 where a table row has it, otherwise by the header's own texts and address range. No real
 * cartridge data is needed for the rows, because forge_crc32 rewrites the last four bytes of a
 * made-up block until its checksum is the wanted one. The block then goes through
 * identify_cartridge, whose return value must be the size and whose CartInfo must hold the texts
 * of the row or the header. The header fields lie well before the four rewritten bytes, so forging
 * leaves them intact.
 */
#include "forge_crc.h"

#include "cart/identify.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Stores the most significant byte first, as the header does: 0x000FFFFF becomes 00 0F FF FF. The
// caller has to leave four bytes from `offset`, as nothing is checked here.
void putBigEndian32(std::vector<uint8_t> &block, size_t offset, uint32_t value)
{
    block[offset] = uint8_t(value >> 24);
    block[offset + 1] = uint8_t(value >> 16);
    block[offset + 2] = uint8_t(value >> 8);
    block[offset + 3] = uint8_t(value);
}

// The blanks go in before the text, so a short text ends up padded: "SEGA MEGA DRIVE" has 15
// characters and leaves one blank in its 16-byte field. A longer text is cut, and no zero byte is
// written.
void putText(std::vector<uint8_t> &block, size_t offset, const char *text, size_t fieldLength)
{
    std::memset(&block[offset], ' ', fieldLength);
    std::memcpy(&block[offset], text, std::min(std::strlen(text), fieldLength));
}

// A cartridge start with a standard header: system name, maker and date,
// domestic name and the ROM address range.
std::vector<uint8_t> headerBlock(uint32_t start, uint32_t end)
{
    std::vector<uint8_t> block(kCartIdentifyBytes, 0);
    putText(block, 0x100, "SEGA MEGA DRIVE", 16);
    // Exactly 16 characters: the tests expect the first eight, with their blank, as the publisher
    // and the last eight as the year.
    putText(block, 0x110, "(C)SEGA 1991.APR", 16);
    putText(block, 0x120, "SONIC THE HEDGEHOG", 48);
    putBigEndian32(block, 0x1A0, start);
    // The end is the address of the last byte, not one past it, so 0xFFFFF stands for a ROM of
    // 0x100000 bytes.
    putBigEndian32(block, 0x1A4, end);
    return block;
}

} // namespace

// 0xCBF43926 is the standard check value of CRC-32 over these nine digits. The length is signed,
// and a negative one has to count as empty input with checksum 0.
TEST(CartCrc32, CheckValueAndEmptyInput)
{
    const char *check = "123456789";
    EXPECT_EQ(cart_crc32(reinterpret_cast<const uint8_t *>(check), 9), 0xCBF43926u);
    EXPECT_EQ(cart_crc32(reinterpret_cast<const uint8_t *>(check), 0), 0u);
    EXPECT_EQ(cart_crc32(reinterpret_cast<const uint8_t *>(check), -1), 0u);
}

TEST(CartCrc32, ForgedBlockHasTheWantedChecksum)
{
    for (uint32_t crc : {0u, 0x9FD07B6Au, 0xFFFFFFFFu, 0x12345678u}) {
        std::vector<uint8_t> block = headerBlock(0, 0xFFFFF);
        // Copied first because forge_crc32 changes the block in place.
        const std::vector<uint8_t> before = block;
        forge_crc32(block, crc);
        EXPECT_EQ(cart_crc32(block.data(), int(block.size())), crc);
        // Only the last four bytes may differ, or the header under test would change along with
        // the checksum.
        EXPECT_TRUE(std::equal(before.begin(), before.end() - 4, block.begin()));
    }
}

// The texts that may be Japanese are UTF-16 so that they can be written as escapes; the test turns
// them into UTF-8, which is what CartInfo holds.
struct TableCase {
    uint32_t crc;
    const char *title;
    const char16_t *year;
    const char16_t *publisher;
    const char16_t *altTitle;
    int size;
};

class GameTableLookup : public ::testing::TestWithParam<TableCase> {};

TEST_P(GameTableLookup, ReportsTheFirstRowOfTheChecksum)
{
    const TableCase &c = GetParam();
    // The block is zero up to its last four bytes, so no header text can stand in for a field the
    // row should supply.
    const std::vector<uint8_t> block = block_with_crc(c.crc);
    CartInfo info;
    EXPECT_EQ(identify_cartridge(block.data(), &info), c.size);
    EXPECT_EQ(info.title, QByteArray(c.title));
    EXPECT_EQ(info.year, QString::fromUtf16(c.year).toUtf8());
    EXPECT_EQ(info.publisher, QString::fromUtf16(c.publisher).toUtf8());
    EXPECT_EQ(info.altTitle, QString::fromUtf16(c.altTitle).toUtf8());
    EXPECT_EQ(info.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Rows, GameTableLookup, ::testing::Values(
    // Four rows share this checksum; the first is always reported.
    TableCase{0x9FD07B6A, "Sonic & Knuckles (World)", u"19??", u"????", u"????", 0x200000},
    // Sizes outside the ROM-size list come back unchanged.
    TableCase{0xC83FB73F, "Pier Solar and the Great Architects (World, Rev. C)", u"2010", u"WaterMelon", u"", 0x800000},
    TableCase{0xBEC0451F, "[BIOS] Sega TMSS (World)", u"19??", u"????", u"????", 0x4000},
    TableCase{0x9EFC4EA0, "Super Street Fighter II - The New Challengers (Euro)", u"1994", u"Capcom", u"", 0x500000},
    // Texts in Japanese, stored as UTF-8, read back as the same characters.
    TableCase{0xAC8C113E, "James Bond 007 - The Duel (Jpn)", u"1993", u"Tengen",
              u"007 \u6B7B\u95D8 JAMES BOND THE DUEL ~ 007 Shitou - The Duel (Box)", 0x80000},
    TableCase{0x11A7DA2B, "2020 Toshi Super Baseball (Jpn)", u"1994", u"Electronic Arts Victor",
              u"\uFF12\uFF10\uFF12\uFF10\u5E74\u30B9\u30FC\u30D1\u30FC\u30D9\u30FC\u30B9\u30DC\u30FC\u30EB", 0x200000}));

struct TitleCase {
    uint32_t crc;
    const char *title;
    int size;
};

// A row of this kind gives only the title and the size.
class TitleTableLookup : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTableLookup, TakesTheTitleFromTheRowAndTheRestFromTheHeader)
{
    const TitleCase &c = GetParam();
    // This address range would give 0x20000, a size none of the rows expects, so a size taken from
    // the header by mistake would show.
    std::vector<uint8_t> block = headerBlock(0, 0x1FFFF);
    forge_crc32(block, c.crc);
    CartInfo info;
    EXPECT_EQ(identify_cartridge(block.data(), &info), c.size);
    EXPECT_EQ(info.title, QByteArray(c.title));
    EXPECT_EQ(info.publisher, QByteArray("(C)SEGA "));
    EXPECT_EQ(info.year, QByteArray("1991.APR"));
    // The name has 18 characters, so 30 blanks of padding must come back with it.
    EXPECT_EQ(info.altTitle, QByteArray("SONIC THE HEDGEHOG").leftJustified(48, ' '));
    EXPECT_EQ(info.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Rows, TitleTableLookup, ::testing::Values(
    TitleCase{0x4C0A0718, "32X Sample Program - PWM Sound Demo (Unknown) (SDK Build)", 0x80000},
    TitleCase{0xFF83D446, "Chaotix ~ Knuckles' Chaotix (Japan, USA)", 0x300000},
    // "Doom (Europe)" shares the checksum but stands later: never reported.
    TitleCase{0xF20620BE, "Doom (Europe) (Beta) (1994-10-02)", 0x400000},
    // A byte count outside the list is rounded up to a list size.
    TitleCase{0x71C5C7C8, "Doom (Japan, USA) (Beta) (1994-09-09)", 0x400000}));

TEST(TitleTableRomSize, ThresholdsFromTheLargestDown)
{
    // Counts mostly round up to the next list size, so 0x100001 gives 0x140000. The ends differ:
    // up to 0xA0000 the answer stays 0x80000, and above 0x300000 it is 0x400000 even for
    // 0xFFFFFFFF.
    const struct {
        uint32_t bytes;
        int32_t size;
    } cases[] = {
        {0, 0x80000},           {0x6000, 0x80000},      {0x80000, 0x80000},    {0xA0000, 0x80000},
        {0xA0001, 0xC0000},     {0xC0000, 0xC0000},     {0xC0001, 0x100000},   {0x100000, 0x100000},
        {0x100001, 0x140000},   {0x140001, 0x180000},   {0x180001, 0x200000},  {0x200000, 0x200000},
        {0x200001, 0x280000},   {0x280001, 0x300000},   {0x2FDCC8, 0x300000},  {0x300001, 0x400000},
        {0x3B6E28, 0x400000},   {0x400000, 0x400000},   {0x400001, 0x400000},  {0xFFFFFFFF, 0x400000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(title_table_rom_size(c.bytes), c.size) << std::hex << "bytes 0x" << c.bytes;
}

TEST(HeaderFallback, TakesTheHeaderTextsWithTheirBlanks)
{
    const std::vector<uint8_t> block = headerBlock(0, 0x000FFFFF);
    CartInfo info;
    EXPECT_EQ(identify_cartridge(block.data(), &info), 0x100000);
    EXPECT_EQ(info.size, 0x100000);
    EXPECT_EQ(info.title, QByteArray("SEGA MEGA DRIVE "));
    EXPECT_EQ(info.publisher, QByteArray("(C)SEGA "));
    EXPECT_EQ(info.year, QByteArray("1991.APR"));
    EXPECT_EQ(info.altTitle, QByteArray("SONIC THE HEDGEHOG").leftJustified(48, ' '));
}

TEST(HeaderFallback, ZeroByteEndsAFieldAndFullFieldsStayInBounds)
{
    std::vector<uint8_t> block = headerBlock(0, 0x1FFFF);
    // The length is given as 12 because the text holds a zero byte; the title must stop there
    // although GENESIS follows it.
    std::memcpy(&block[0x100], "SEGA\0GENESIS", 12);
    // The domestic name fills all 48 bytes up to the overseas name.
    std::memset(&block[0x120], 'A', 48);
    // 0x120 + 48 is 0x150, so these bytes follow the name directly and a read past its end would
    // pick up a B.
    std::memset(&block[0x150], 'B', 48);
    CartInfo info;
    EXPECT_EQ(identify_cartridge(block.data(), &info), 0x20000);
    EXPECT_EQ(info.title, QByteArray("SEGA"));
    EXPECT_EQ(info.altTitle, QByteArray(48, 'A'));
}

// A header's text is taken byte for byte, text or not: decoding is left to
// where it is shown.
TEST(HeaderFallback, BytesThatAreNoTextAreKeptAsTheyAre)
{
    std::vector<uint8_t> block = headerBlock(0, 0x1FFFF);
    // The literal is split because a hex escape takes in every hex digit after it: the e of evil
    // and the 2 would otherwise join the escape before them.
    const QByteArray hostile("\xE2\x80\xAE" "evil\xFF\x9B" "2J\xC3");
    std::memcpy(&block[0x120], hostile.constData(), size_t(hostile.size()));
    CartInfo info;
    EXPECT_EQ(identify_cartridge(block.data(), &info), 0x20000);
    // Only the first 12 of the field's 48 bytes were replaced, so the rest of the old name still
    // follows and is left out of the comparison.
    EXPECT_EQ(info.altTitle.left(hostile.size()), hostile);
}

TEST(HeaderFallback, AddressRange)
{
    // With a start of 0 the size is end + 1, so 0x7FFFFFFE gives 0x7FFFFFFF, the largest value a
    // 32-bit int can hold. A size of 0 means that the range tells nothing.
    const struct {
        uint32_t start;
        uint32_t end;
        int size;
    } cases[] = {
        {0, 0x0001FFFF, 0x20000},
        {0, 0x000FFFFF, 0x100000},
        {0, 0x7FFFFFFE, 0x7FFFFFFF},
        {0, 0, 0},           // no end address
        {1, 0x000FFFFF, 0},  // the ROM does not start at 0
        {0x200000, 0x3FFFFF, 0},
        {0, 0x80000000, 0},  // top bit set
        {0, 0xFFFFFFFF, 0},
        {0, 0x7FFFFFFF, 0},  // 2 GiB does not fit the signed size
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> block = headerBlock(c.start, c.end);
        CartInfo info;
        EXPECT_EQ(identify_cartridge(block.data(), &info), c.size) << std::hex << c.start << "-" << c.end;
    }
}

TEST(IdentifyCartridge, BlankBlocksAreNotIdentifiedAndLeaveTheRecordAlone)
{
    for (uint8_t fill : {uint8_t(0xFF), uint8_t(0x00)}) {
        const std::vector<uint8_t> block(kCartIdentifyBytes, fill);
        CartInfo info;
        // Marker values show whether a failed call writes to the record; the year is not set, so
        // it must still be empty afterwards.
        info.title = "before";
        info.size = 123;
        EXPECT_EQ(identify_cartridge(block.data(), &info), 0);
        EXPECT_EQ(info.title, QByteArray("before"));
        EXPECT_EQ(info.size, 123);
        EXPECT_TRUE(info.year.isEmpty());
    }
}
