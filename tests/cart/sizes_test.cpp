// ROM and save sizes as the user writes them.

#include "cart/options.h"
#include "cart/sizes.h"

#include <gtest/gtest.h>

// A megabit is 0x20000 bytes, so 14 Mbit is 14 * 0x20000 = 0x1C0000, and a kilobit is 128 bytes. A
// number without a unit is bytes. Letter case, the blank before the unit and blanks around the
// text do not matter. Both limits, 1024 and 0x2000000, are themselves allowed.
TEST(RomSize, AcceptedSpellings)
{
    const struct {
        const char *text;
        uint32_t bytes;
    } cases[] = {
        {"16 Mbit", 0x200000},  {"40 Mbit", 0x500000},  {"1 Mbit", 0x20000}, {"16mbit", 0x200000},
        {"16 MBIT", 0x200000},  {"14 Mbit", 0x1C0000}, {"3000000", 3000000}, {"0x1C0000", 0x1C0000},
        {"0X1c0000", 0x1C0000}, {"8 MiB", 0x800000},    {"8mib", 0x800000},   {"5MiB", 0x500000},
        {"32 MiB", 0x2000000},  {"1 KiB", 1024},        {"1024", 1024},       {"512 K", 0x80000},
        {"64kib", 0x10000},     {"8192 Kbit", 0x100000}, {"  2 Mbit  ", 0x40000}, {"0x2000000", 0x2000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t bytes = 0;
        QString reason;
        EXPECT_TRUE(parse_rom_size(QLatin1String(c.text), &bytes, &reason)) << reason.toStdString();
        EXPECT_EQ(bytes, c.bytes);
    }
}

// The names offered in rom_sizes must be readable by the parser too; an item added with a spelling
// it does not know, or with a value that differs from its name, fails here.
TEST(RomSize, EveryPanelNameGivesItsValue)
{
    for (const OptionItem &item : rom_sizes) {
        SCOPED_TRACE(item.name);
        uint32_t bytes = 0;
        ASSERT_TRUE(parse_rom_size(QLatin1String(item.name), &bytes, nullptr));
        EXPECT_EQ(bytes, uint32_t(item.value));
    }
}

// The limit is 32 MiB or 256 Mbit, so 257 Mbit (0x2020000) is refused. Numbers too long for 64
// bits must also be reported as too large instead of wrapping to a small size. MB, Mb, KB and a
// bare M are refused because they could mean bits or bytes, though a bare K passes as KiB.
// Hexadecimal is for plain byte counts and takes no unit.
TEST(RomSize, RefusalsSayWhy)
{
    const struct {
        const char *text;
        const char *reasonPart;
    } cases[] = {
        {"", "no ROM size"},
        {"   ", "no ROM size"},
        {"0", "is 0 bytes"},
        {"0 Mbit", "is 0 bytes"},
        {"1023", "less than 1 KiB"},
        {"33 MiB", "more than 32 MiB"},
        {"0x2000001", "more than 32 MiB"},
        {"257 Mbit", "more than 32 MiB"},
        {"99999999999999999999999", "more than 32 MiB"},
        {"0xFFFFFFFFFFFFFFFFFF", "more than 32 MiB"},
        {"16 Mb", "ambiguous unit \"Mb\""},
        {"4 MB", "ambiguous unit \"MB\""},
        {"4096KB", "ambiguous unit \"KB\""},
        {"5M", "ambiguous unit \"M\""},
        {"16 furlongs", "unknown or ambiguous unit"},
        {"0x100 KiB", "takes no unit"},
        {"1.5 MiB", "is not a ROM size"},
        {"-1", "is not a ROM size"},
        {"+1024", "is not a ROM size"},
        {"0x", "is not a ROM size"},
        {"Mbit", "is not a ROM size"},
        {"16 Mbit 2", "is not a ROM size"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A marker value, which must still be there after the refusal.
        uint32_t bytes = 1234;
        QString reason;
        EXPECT_FALSE(parse_rom_size(QLatin1String(c.text), &bytes, &reason));
        EXPECT_EQ(bytes, 1234u);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
    }
}

// Save sizes share the ROM spellings but run from 1 KiB to 2 MiB: 2049 K is 1 KiB too many and 512
// bytes is too few.
TEST(SaveSize, PanelNamesBytesAndLimits)
{
    for (const OptionItem &item : sav_sizes) {
        SCOPED_TRACE(item.name);
        uint32_t bytes = 0;
        ASSERT_TRUE(parse_save_size(QLatin1String(item.name), &bytes, nullptr));
        EXPECT_EQ(bytes, uint32_t(item.value));
    }
    const struct {
        const char *text;
        bool ok;
        uint32_t bytes;
        // Used for refused rows only; accepted rows check the byte count instead.
        const char *reasonPart;
    } cases[] = {
        {"32768", true, 0x8000, ""},
        {"0x8000", true, 0x8000, ""},
        {"2 MiB", true, 0x200000, ""},
        {"1 KiB", true, 1024, ""},
        {"2049 K", false, 0, "more than 2 MiB, the largest save size"},
        {"512", false, 0, "less than 1 KiB, the smallest save size"},
        {"32 KB", false, 0, "ambiguous unit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t bytes = 0;
        QString reason;
        EXPECT_EQ(parse_save_size(QLatin1String(c.text), &bytes, &reason), c.ok);
        if (c.ok)
            EXPECT_EQ(bytes, c.bytes);
        else
            EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
    }
}

// Mapper 0 serves sizes up to and including 0x400000 bytes; a single byte more, 0x400001, already
// needs mapper 1.
TEST(RomSize, MapperFollowsTheSize)
{
    const struct {
        uint32_t bytes;
        int mapper;
    } cases[] = {
        {0x20000, 0}, {0x300000, 0}, {0x400000, 0}, {0x400001, 1}, {0x500000, 1}, {0x800000, 1}, {0x2000000, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapper_for_rom_size(c.bytes), c.mapper) << std::hex << c.bytes;
}
