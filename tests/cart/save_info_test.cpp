// The header's save RAM fields: what kind of save memory, how much bus image
// a dump needs and the panel size that holds it; hostile headers give
// Unknown with a reason and no size.

#include "cart/save_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes the most significant byte first, so 0x200001 becomes 00 20 00 01. The caller must leave
// four bytes from offset on; nothing is checked here.
void put_be32(std::vector<uint8_t> &rom, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        rom[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// Builds a header with the save fields at 0x1B0 to 0x1BB: two magic characters, type, kind, then
// the first and last address, both inclusive. The magic must have at least two characters, as
// memcpy takes exactly two.
std::vector<uint8_t> header(const char *magic, uint8_t type, uint8_t kind, uint32_t start, uint32_t end)
{
    // Spaces are the filler, so the row without an RA block, which also passes only 0x20 bytes, is
    // a wholly blank header.
    std::vector<uint8_t> rom(0x200, ' ');
    std::memcpy(&rom[0x1B0], magic, 2);
    rom[0x1B2] = type;
    rom[0x1B3] = kind;
    put_be32(rom, 0x1B4, start);
    put_be32(rom, 0x1B8, end);
    return rom;
}

} // namespace

// busBytes counts from 0x200000, not from the start address: 0x210001 to 0x213FFF holds 0x2000 odd
// bytes but needs 0x14000 bytes of bus. panelSize is the next panel size that holds busBytes, so
// 0x8002 goes up to 0x10000 and 0x400 to the smallest, 0x4000.
TEST(SaveInfo, HeaderFieldsGiveKindSizesAndPanelSize)
{
    const struct {
        const char *what;
        const char *magic;
        // Bits 4 and 3 of the type byte choose the lane: 11 is odd (0xF8, 0xB8), 10 is even (0xF0)
        // and 00 is both (0xE0). Kind 0x40 makes it an EEPROM whatever the lane bits say, which is
        // why 0xE8 is accepted in that row.
        uint8_t type, kind;
        uint32_t start, end;
        SaveKind expected;
        uint32_t ramBytes, busBytes;
        int32_t panelSize;
    } cases[] = {
        {"odd bytes, 32 KiB of bus", "RA", 0xF8, 0x20, 0x200001, 0x207FFF, SaveKind::SramOdd, 0x4000, 0x8000, 0x8000},
        {"odd bytes, 8 KiB of RAM", "RA", 0xF8, 0x20, 0x200001, 0x203FFF, SaveKind::SramOdd, 0x2000, 0x4000, 0x4000},
        {"odd bytes, end even: rounded up", "RA", 0xF8, 0x20, 0x200001, 0x203FFE, SaveKind::SramOdd, 0x1FFF, 0x4000,
         0x4000},
        {"odd bytes, 512 bytes: smallest panel size", "RA", 0xF8, 0x20, 0x200001, 0x2003FF, SaveKind::SramOdd, 0x200,
         0x400, 0x4000},
        {"odd bytes, just over 32 KiB of bus", "RA", 0xF8, 0x20, 0x200001, 0x208001, SaveKind::SramOdd, 0x4001,
         0x8002, 0x10000},
        {"even bytes", "RA", 0xF0, 0x20, 0x200000, 0x20FFFE, SaveKind::SramEven, 0x8000, 0xFFFF, 0x10000},
        {"both bytes, 128 KiB", "RA", 0xE0, 0x20, 0x200000, 0x21FFFF, SaveKind::SramBoth, 0x20000, 0x20000, 0x20000},
        {"starts above 0x200000", "RA", 0xF8, 0x20, 0x210001, 0x213FFF, SaveKind::SramOdd, 0x2000, 0x14000, 0x20000},
        {"no battery bit, still RAM", "RA", 0xB8, 0x20, 0x200001, 0x203FFF, SaveKind::SramOdd, 0x2000, 0x4000,
         0x4000},
        {"serial EEPROM", "RA", 0xE8, 0x40, 0x200001, 0x200001, SaveKind::Eeprom, 0, 0, 0},
        {"no RA block", "  ", 0x20, 0x20, 0x20202020, 0x20202020, SaveKind::None, 0, 0, 0},
        {"lower-case ra", "ra", 0xF8, 0x20, 0x200001, 0x203FFF, SaveKind::None, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> rom = header(c.magic, c.type, c.kind, c.start, c.end);
        const SaveInfo info = read_save_info(rom.data(), int(rom.size()));
        EXPECT_EQ(info.kind, c.expected);
        EXPECT_EQ(info.ramBytes, c.ramBytes);
        EXPECT_EQ(info.busBytes, c.busBytes);
        EXPECT_EQ(info.panelSize, c.panelSize);
        // A header that declares no save memory, or an EEPROM, is a normal answer and carries no
        // reason either.
        EXPECT_TRUE(info.reason.isEmpty()) << info.reason.toStdString();
    }
}

// Each row breaks one rule. Both addresses must lie in 0x200000 to 0x3FFFFF, the end may not
// precede the start, the span may not pass 128 KiB (0x200000 to 0x220000 inclusive is 0x20001
// bytes), and the chosen lane must hold a byte.
TEST(SaveInfo, HostileHeadersAreUnknownWithAReason)
{
    const struct {
        const char *what;
        uint8_t type;
        uint32_t start, end;
        const char *reasonPart;
    } cases[] = {
        {"end before start", 0xF8, 0x207FFF, 0x200001, "before its start"},
        {"start in ROM", 0xF8, 0x000001, 0x007FFF, "start 0x1 is outside"},
        {"start past the cartridge area", 0xF8, 0x400001, 0x407FFF, "start 0x400001 is outside"},
        {"end past the cartridge area", 0xF8, 0x200001, 0xFFFFFFFF, "end 0xFFFFFFFF is outside"},
        {"whole cartridge area", 0xF8, 0x200001, 0x3FFFFF, "more than 128 KiB"},
        {"one byte over 128 KiB", 0xE0, 0x200000, 0x220000, "more than 128 KiB"},
        {"odd lane, one even byte", 0xF8, 0x200000, 0x200000, "holds no byte"},
        {"type byte with lane bits 01", 0xE8, 0x200001, 0x203FFF, "type byte 0xE8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Magic and kind stay valid, so only the type byte or the address range can cause the
        // refusal.
        const std::vector<uint8_t> rom = header("RA", c.type, 0x20, c.start, c.end);
        const SaveInfo info = read_save_info(rom.data(), int(rom.size()));
        EXPECT_EQ(info.kind, SaveKind::Unknown);
        // All sizes must be zero, so that a caller who ignores the kind still gets no length to
        // read.
        EXPECT_EQ(info.ramBytes, 0u);
        EXPECT_EQ(info.busBytes, 0u);
        EXPECT_EQ(info.panelSize, 0);
        EXPECT_TRUE(info.reason.contains(QLatin1String(c.reasonPart))) << info.reason.toStdString();
    }
}

// The last save field ends at 0x1BB, so 0x1BC bytes are the least that can be read. With 0x1BB the
// end address lacks its low byte and the result is None, as it is for a null pointer with a
// plausible length.
TEST(SaveInfo, ShortDataDeclaresNothing)
{
    // The buffer is a full 0x200 bytes in these calls; only the length passed in changes.
    const std::vector<uint8_t> rom = header("RA", 0xF8, 0x20, 0x200001, 0x207FFF);
    EXPECT_EQ(read_save_info(rom.data(), 0x1BB).kind, SaveKind::None);
    EXPECT_EQ(read_save_info(nullptr, 0x200).kind, SaveKind::None);
    EXPECT_EQ(read_save_info(rom.data(), 0x1BC).kind, SaveKind::SramOdd);
}
