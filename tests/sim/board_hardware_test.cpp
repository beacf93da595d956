// The boards with logic of their own, driven through the bus the way a 68000
// program (or a mapper script) drives them.

#include "sim/boards.h"
#include "sim/cart_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A master for the I2C line of one wiring: which bits of a 16-bit write at
// `writeAt` carry SDA and SCL, which bit of the byte at `readAt` answers, and
// bits that must stay set in every write (a chip switched in).
struct Wiring {
    const char *board;
    uint32_t writeAt;
    int sdaBit;
    int sclBit;
    uint32_t readAt;
    int readBit;
    uint16_t always;
};

class I2cMaster {
public:
    I2cMaster(sim::CartBus &bus, const Wiring &wiring) : m_bus(bus), m_wiring(wiring) {}

    void start()
    {
        lines(true, true);
        lines(false, true);
        lines(false, false);
    }
    void stop()
    {
        lines(false, false);
        lines(false, true);
        lines(true, true);
    }
    // After a write the chip stores its page and answers no control byte
    // until done: asked until it does. The attempts it took.
    int wait(uint8_t control)
    {
        for (int attempt = 1; attempt <= 10; ++attempt) {
            start();
            const bool ready = send(control);
            stop();
            if (ready)
                return attempt;
        }
        return -1;
    }
    // Sends a byte; true when the chip acknowledged it.
    bool send(uint8_t byte)
    {
        for (int i = 7; i >= 0; --i) {
            lines((byte >> i) & 1, false);
            lines((byte >> i) & 1, true);
            lines((byte >> i) & 1, false);
        }
        lines(true, false);
        lines(true, true);
        const bool ack = !sda();
        lines(true, false);
        return ack;
    }
    uint8_t receive(bool ack)
    {
        uint8_t byte = 0;
        for (int i = 0; i < 8; ++i) {
            lines(true, true);
            byte = uint8_t(byte << 1 | (sda() ? 1 : 0));
            lines(true, false);
        }
        lines(!ack, false);
        lines(!ack, true);
        lines(!ack, false);
        lines(true, false);
        return byte;
    }

private:
    // SDA first, then the clock: the master never moves both at once.
    void lines(bool sdaHigh, bool sclHigh)
    {
        const uint16_t value = uint16_t(m_wiring.always | (sdaHigh ? 1u << m_wiring.sdaBit : 0u)
                                        | (sclHigh ? 1u << m_wiring.sclBit : 0u));
        m_bus.write16(m_wiring.writeAt, value);
    }
    bool sda() const { return (m_bus.read(m_wiring.readAt) >> m_wiring.readBit) & 1; }

    sim::CartBus &m_bus;
    const Wiring &m_wiring;
};

const Wiring kSega{"eeprom-sega", 0x200000, 0, 1, 0x200001, 0, 0};
const Wiring kEa{"eeprom-ea", 0x200000, 7, 6, 0x200001, 7, 0};
const Wiring kAcclaim16{"eeprom-acclaim-16m", 0x200000, 0, 1, 0x200001, 1, 0};
const Wiring kCodemasters{"eeprom-codemasters", 0x340000, 8, 9, 0x380001, 7, 0};

// Sets the address of the next read or write: the control byte (and the
// word address bytes) of the chip's addressing mode.
bool address(I2cMaster &master, uint32_t bytes, uint32_t at, bool read)
{
    master.start();
    if (bytes == 128 && read)
        return master.send(uint8_t(at << 1 | 1));
    if (bytes == 128)
        return master.send(uint8_t(at << 1));
    if (bytes <= 2048) {
        if (!master.send(uint8_t(0xA0 | ((at >> 8) & 7) << 1)) || !master.send(uint8_t(at)))
            return false;
    } else if (!master.send(0xA0) || !master.send(uint8_t(at >> 8)) || !master.send(uint8_t(at))) {
        return false;
    }
    if (!read)
        return true;
    master.start();
    return master.send(bytes <= 2048 ? uint8_t(0xA1 | ((at >> 8) & 7) << 1) : 0xA1);
}

TEST(I2cEeprom, EveryWiringReadsAndWritesItsChip)
{
    const struct {
        const Wiring &wiring;
        const char *chip;
        uint32_t bytes;
        uint32_t page;
    } cases[] = {
        {kSega, "", 128, 4},
        {kEa, "", 128, 4},
        {kAcclaim16, "", 256, 4},
        {kSega, "24C02", 256, 8},
        {kEa, "24C16", 2048, 16},
        {kEa, "24C65", 8192, 64},
        {kCodemasters, "24C08", 1024, 16},
        {kCodemasters, "24C65", 8192, 64},
    };
    for (const auto &c : cases) {
        const std::string board = std::string(c.wiring.board) + (*c.chip ? std::string(":") + c.chip : "");
        SCOPED_TRACE(board);
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
        std::string error;
        ASSERT_TRUE(sim::apply_board(board, cart, &error)) << error;
        ASSERT_EQ(cart.save().size(), c.bytes);
        for (uint32_t i = 0; i < c.bytes; ++i)
            cart.save()[i] = uint8_t(i * 13 + (i >> 8));
        const std::vector<uint8_t> before = cart.save();
        sim::CartBus bus(cart);
        I2cMaster master(bus, c.wiring);

        // A sequential read from the middle runs on across the whole chip and wraps.
        const uint32_t from = c.bytes / 2 + 3;
        ASSERT_TRUE(address(master, c.bytes, from, true));
        for (uint32_t i = 0; i < c.bytes; ++i) {
            const uint32_t at = (from + i) % c.bytes;
            ASSERT_EQ(master.receive(i + 1 < c.bytes), before[at]) << "at " << at;
        }
        master.stop();

        // A write past the page's end wraps within the page.
        const uint32_t pageStart = c.page * 2;
        ASSERT_TRUE(address(master, c.bytes, pageStart + c.page - 1, false));
        ASSERT_TRUE(master.send(0x5A));
        ASSERT_TRUE(master.send(0xA5));
        master.stop();
        EXPECT_EQ(master.wait(c.bytes == 128 ? 0 : 0xA0), 3); // two refused while it stores the page
        EXPECT_EQ(bus.cartridge().save()[pageStart + c.page - 1], 0x5A);
        EXPECT_EQ(bus.cartridge().save()[pageStart], 0xA5);
        EXPECT_EQ(bus.cartridge().save()[pageStart + c.page], before[pageStart + c.page]);

        // A random read of one byte gives it back.
        ASSERT_TRUE(address(master, c.bytes, pageStart, true));
        EXPECT_EQ(master.receive(false), 0xA5);
        master.stop();
    }
}

TEST(I2cEeprom, ChipsAnswerOnlyTheirOwnAddressAndOnlyOnTheirWiring)
{
    sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
    ASSERT_TRUE(sim::apply_board("eeprom-codemasters:24C65", cart, nullptr));
    sim::CartBus bus(cart);
    I2cMaster master(bus, kCodemasters);
    master.start();
    EXPECT_FALSE(master.send(0xA2)); // chip address 001
    master.start();
    EXPECT_FALSE(master.send(0x50)); // not an EEPROM's control code
    master.stop();
    // Driven on another board's lines, the chip hears nothing.
    I2cMaster wrong(bus, kSega);
    wrong.start();
    EXPECT_FALSE(wrong.send(0xA0));

    // The Sega board's save is no save RAM on the bus.
    sim::Cartridge sega = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
    ASSERT_TRUE(sim::apply_board("eeprom-sega", sega, nullptr));
    sim::CartBus segaBus(sega);
    EXPECT_EQ(segaBus.read(0x200003), 0xFF);

    std::string error;
    sim::Cartridge other = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
    EXPECT_FALSE(sim::apply_board("eeprom-ea:24C99", other, &error));
    EXPECT_NE(error.find("24C99"), std::string::npos);
}

// Acclaim's 32 Mbit boards, as Genesis Plus GX has them (eeprom_i2c.c,
// mapper_acclaim_32M_write16): a word write anywhere in 0x200000-0x2FFFFF
// with D0 = 0 puts the chip's data line over the ROM there (D0 of the odd
// bytes, 0 on the even ones), D0 = 1 the ROM back; the ROM after power-on.
TEST(I2cEeprom, AcclaimWordWriteSwitchesTheChipOnD0)
{
    const struct {
        const char *name;
        uint32_t address;
        uint16_t value;
        bool chip;
    } cases[] = {
        {"D0 = 0 at 0x200000", 0x200000, 0x0000, true},
        {"D0 = 0 at the window's last word, every other bit set", 0x2FFFFE, 0xFFFE, true},
        {"D0 = 0 written to an odd address", 0x240001, 0x0100, true},
        {"D0 = 1", 0x200000, 0x0001, false},
        {"D0 = 1 with D8 clear, the lines once taken for SCL and SDA", 0x200000, 0x00FF, false},
        {"D0 = 0 above the window", 0x300000, 0x0000, false},
        {"D0 = 0 below the window", 0x1FFFFE, 0x0000, false},
    };
    constexpr uint32_t kWindow = 0x200000;
    constexpr uint32_t kLength = 0x100;
    std::vector<uint8_t> chipShows(kLength);
    for (uint32_t i = 0; i < kLength; ++i)
        chipShows[i] = i & 1 ? 1 : 0; // the released data line on the odd bytes
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 4u << 20);
        ASSERT_TRUE(sim::apply_board("eeprom-acclaim-32m:24C65", cart, nullptr));
        const std::vector<uint8_t> rom(cart.rom().begin() + kWindow, cart.rom().begin() + kWindow + kLength);
        ASSERT_NE(rom, chipShows);
        sim::CartBus bus(cart);
        std::vector<uint8_t> shown(kLength);
        bus.read_range(kWindow, shown.data(), kLength);
        EXPECT_EQ(shown, rom) << "after power-on";

        bus.write16(c.address, c.value);
        bus.read_range(kWindow, shown.data(), kLength);
        EXPECT_EQ(shown, c.chip ? chipShows : rom);
        EXPECT_EQ(bus.read(0x2FFFFF), c.chip ? 1 : cart.rom()[0x2FFFFF]);
        EXPECT_EQ(bus.read(0x300001), cart.rom()[0x300001]);
        bus.power_on();
        bus.read_range(kWindow, shown.data(), kLength);
        EXPECT_EQ(shown, rom) << "after power-on again";
    }
}

// Genesis Plus GX clocks the Acclaim 32M chip's lines only with byte writes
// (mapper_acclaim_32M_write8: SDA from an odd address, SCL from an even one);
// a word write asserts both strobes and is the switch alone. A write of a
// page driven through word writes, on either wiring once taken for the
// board, leaves the chip's bytes as they were.
TEST(I2cEeprom, AcclaimWordWritesNeverClockTheChip)
{
    const Wiring asWords[] = {
        {"eeprom-acclaim-32m", 0x200000, 0, 8, 0x200001, 0, 0},
        {"eeprom-acclaim-32m", 0x200000, 0, 1, 0x200001, 0, 0},
    };
    for (const Wiring &wiring : asWords) {
        SCOPED_TRACE(wiring.sclBit);
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 4u << 20);
        ASSERT_TRUE(sim::apply_board("eeprom-acclaim-32m:24C02", cart, nullptr));
        for (size_t i = 0; i < cart.save().size(); ++i)
            cart.save()[i] = uint8_t(i * 7 + 3);
        const std::vector<uint8_t> before = cart.save();
        sim::CartBus bus(cart);
        I2cMaster master(bus, wiring);
        address(master, 256, 0x10, false);
        for (uint8_t byte : {0x00, 0xFF, 0x5A, 0xA5})
            master.send(byte);
        master.stop();
        EXPECT_EQ(bus.cartridge().save(), before);
        // Switched over the ROM, the data line reads released: no chip drives it.
        bus.write16(0x200000, 0x0000);
        EXPECT_EQ(bus.read(0x200001), 1);
    }
}

// Sonic & Knuckles as MAME has its board (src/devices/bus/megadrive/cart/
// sk.cpp): the top cartridge gets the address unchanged, A21 included; a
// flip-flop clocked by /TIME latches D0 of any write to 0xA130xx; while set,
// the 256 KiB patch ROM repeats over 0x300000-0x3FFFFF.
std::vector<uint8_t> top_rom(size_t bytes)
{
    std::vector<uint8_t> rom(bytes);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 5 + 1 + (i >> 16) * 3);
    return rom;
}

// The top cartridge's file, named for the case so that cases run in parallel.
std::string top_file(const std::vector<uint8_t> &rom, const std::string &name)
{
    const std::string path = testing::TempDir() + "/lock-on-top-" + name + ".bin";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return std::string();
    const bool whole = std::fwrite(rom.data(), 1, rom.size(), file) == rom.size();
    std::fclose(file);
    return whole ? path : std::string();
}

// S&K's 2 MiB and its 256 KiB lock-on ROM in one image, on the board with
// `top` locked on (none when empty).
sim::CartBus sonic_and_knuckles(const std::string &top)
{
    sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 0x240000);
    EXPECT_TRUE(sim::apply_board(top.empty() ? "lock-on" : "lock-on:" + top, cart, nullptr));
    return sim::CartBus(cart);
}

TEST(LockOn, TopCartridgeAndLockOnRomAppearWhereTheyShould)
{
    const std::vector<uint8_t> topRom = top_rom(1u << 20);
    const std::string top = top_file(topRom, "1M");
    ASSERT_FALSE(top.empty());
    sim::CartBus bus = sonic_and_knuckles(top);
    const std::vector<uint8_t> &image = bus.cartridge().rom();
    std::vector<uint8_t> bytes(0x400000);
    bus.read_range(0, bytes.data(), bytes.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x200000, bytes.begin()));
    EXPECT_TRUE(std::equal(topRom.begin(), topRom.end(), bytes.begin() + 0x200000));
    // The 1 MiB top cartridge decodes no A20: it shows again at 0x300000.
    EXPECT_TRUE(std::equal(topRom.begin(), topRom.end(), bytes.begin() + 0x300000));
    bus.write16(0xA130F1, 1);
    bus.read_range(0, bytes.data(), bytes.size());
    EXPECT_TRUE(std::equal(image.begin() + 0x200000, image.end(), bytes.begin() + 0x300000));
    EXPECT_TRUE(std::equal(topRom.begin(), topRom.end(), bytes.begin() + 0x200000));

    // Alone, S&K shows an empty slot above it, latch set or not.
    sim::CartBus alone = sonic_and_knuckles(std::string());
    EXPECT_EQ(alone.read(0x200100), 0xFF);
    EXPECT_EQ(alone.read(0x300100), 0xFF);
    sim::Cartridge missing = sim::Cartridge::synthetic(sim::CartKind::Plain, 0x240000);
    std::string error;
    EXPECT_FALSE(sim::apply_board("lock-on:" + testing::TempDir() + "/missing.bin", missing, &error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos);
}

// MAME sk.cpp: the 74HC74 is clocked by /TIME (0xA13000-0xA130FF) and
// latches D0, whatever the address within it; no other write reaches it.
TEST(LockOn, LatchTakesD0OfAnyWriteToTheTimeRange)
{
    struct LatchWrite {
        uint32_t address;
        uint16_t value;
        bool patchShown; // after this write and those before it
    };
    const struct {
        const char *name;
        std::vector<LatchWrite> writes;
    } cases[] = {
        {"0xA130F1 bit 0", {{0xA130F1, 1, true}, {0xA130F1, 0, false}}},
        {"the first address of the range", {{0xA13000, 1, true}, {0xA13001, 0, false}}},
        {"an SSF2 page register", {{0xA130FF, 7, true}, {0xA130F3, 2, false}}},
        {"only D0 counts", {{0xA130F1, 0xFFFE, false}, {0xA13040, 0x0001, true}, {0xA130F1, 0x0100, false}}},
        {"outside the range", {{0xA130F1, 1, true}, {0xA12FFF, 0, true}, {0xA13100, 0, true}, {0x200000, 0, true}}},
        {"a write of 0 to 0xA130F1 last", {{0xA130FF, 7, true}, {0xA130F1, 0, false}}},
    };
    const std::vector<uint8_t> topRom = top_rom(1u << 20);
    const std::string top = top_file(topRom, "latch");
    ASSERT_FALSE(top.empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::CartBus bus = sonic_and_knuckles(top);
        const uint8_t patchFirst = bus.cartridge().rom()[0x200000];
        ASSERT_NE(patchFirst, topRom[0]);
        EXPECT_EQ(bus.read(0x300000), topRom[0]) << "the latch powers up clear";
        for (const LatchWrite &w : c.writes) {
            bus.write16(w.address, w.value);
            EXPECT_EQ(bus.read(0x300000), w.patchShown ? patchFirst : topRom[0]) << std::hex << w.address;
        }
        bus.power_on();
        EXPECT_EQ(bus.read(0x300000), topRom[0]);
    }
}

// MAME sk.cpp maps the 256 KiB patch ROM at 0x300000 mirrored over
// 0x0C0000: it repeats four times up to 0x3FFFFF.
TEST(LockOn, PatchRomRepeatsOverTheUpperMegabyte)
{
    sim::CartBus bus = sonic_and_knuckles(std::string());
    bus.write16(0xA130F1, 1);
    const std::vector<uint8_t> &image = bus.cartridge().rom();
    std::vector<uint8_t> upper(0x100000);
    bus.read_range(0x300000, upper.data(), upper.size());
    for (uint32_t copy = 0; copy < 4; ++copy) {
        EXPECT_TRUE(std::equal(image.begin() + 0x200000, image.end(), upper.begin() + copy * 0x40000))
            << "copy " << copy;
    }
    // Below 0x300000 the slot on top still answers.
    EXPECT_EQ(bus.read(0x2FFFFF), 0xFF);
}

// MAME sk.cpp: the cartridge on top gets the CPU's address unchanged, A21
// included. A ROM that decodes fewer lines repeats over 0x200000-0x3FFFFF
// (padded up to a power of two, as Genesis Plus GX md_cart_init describes
// cartridge ROMs); a 4 MiB one shows its upper half there.
TEST(LockOn, TopCartridgeSeesTheAddressWithA21)
{
    const struct {
        const char *name;
        size_t bytes;
    } cases[] = {
        {"512K", 512u << 10},
        {"1M", 1u << 20},
        {"2M", 2u << 20},
        {"3M", 3u << 20},
        {"4M", 4u << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> topRom = top_rom(c.bytes);
        const std::string top = top_file(topRom, std::string("a21-") + c.name);
        ASSERT_FALSE(top.empty());
        sim::CartBus bus = sonic_and_knuckles(top);
        size_t decoded = 1;
        while (decoded < c.bytes)
            decoded <<= 1;
        std::vector<uint8_t> shown(0x200000);
        bus.read_range(0x200000, shown.data(), shown.size());
        std::vector<uint8_t> expected(shown.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const size_t at = (0x200000 + i) & (decoded - 1);
            expected[i] = at < topRom.size() ? topRom[at] : 0xFF;
        }
        EXPECT_TRUE(shown == expected);
    }
}

// Realtec's boards as Genesis Plus GX has them (md_cart.c, md_cart_reset and
// mapper_realtec_w): the boot block at ROM 0x7E000 over the whole ROM area
// until D0 of 0x400000 maps the ROM, 512 KiB repeating, with ROM address
// bits 17 and 18 forced where D0/D1 of 0x402000 say, to 0x404000's D0/D1.
// Each case names the reading of MAME and BlastEm (the high byte of a word;
// 0x402000 a count of 128 KiB blocks) or of the simulator before that it
// holds the model against.
struct RealtecWrite {
    uint32_t address;
    uint16_t value;
};

struct RealtecCase {
    const char *name;
    std::vector<RealtecWrite> writes;
    bool mapped;
    uint32_t forced;      // ROM address bits forced
    uint32_t forcedTo;
};

TEST(Realtec, RegistersAsGenesisPlusGxHasThem)
{
    const RealtecCase cases[] = {
        {"power-on", {}, false, 0, 0},
        {"the sequence GPGX, MAME and BlastEm all map the ROM with",
         {{0x402000, 0x0404}, {0x404000, 0x0000}, {0x400000, 0x0001}}, true, 0, 0},
        {"a block count without D0 of 0x400000 (mapped in MAME and BlastEm)",
         {{0x400000, 0x0000}, {0x404000, 0x0000}, {0x402000, 0x0004}}, false, 0, 0},
        {"0x400000's D0 in the high byte only (MAME and BlastEm read it there)",
         {{0x402000, 0x0400}, {0x400000, 0x0100}}, false, 0, 0},
        {"both bits forced, to 1 and 0", {{0x402000, 0x0003}, {0x404000, 0x0001}, {0x400000, 0x0001}}, true,
         0x60000, 0x20000},
        {"bit 18 forced to 1, bit 17 free; high bytes ignored",
         {{0x402000, 0xFF02}, {0x404000, 0xFF03}, {0x400000, 0xFF01}}, true, 0x40000, 0x40000},
        {"registers written at the odd address", {{0x402001, 0x0001}, {0x404001, 0x0001}, {0x400001, 0x0001}},
         true, 0x20000, 0x20000},
        {"registers after the ROM is mapped change nothing",
         {{0x400000, 0x0001}, {0x402000, 0x0003}, {0x404000, 0x0003}, {0x400000, 0x0001}}, true, 0, 0},
        {"a register elsewhere in the range does nothing", {{0x400002, 0x0001}, {0x406000, 0x0001}}, false, 0, 0},
    };
    const uint32_t probes[] = {0x0, 0x100, 0x2100, 0x1FFFF, 0x20010, 0x40010, 0x60010, 0x7FFFF, 0x80010, 0x1A2B3D,
                               0x3FFFFF};
    for (const RealtecCase &c : cases) {
        SCOPED_TRACE(c.name);
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 0x80000);
        ASSERT_TRUE(sim::apply_board("realtec", cart, nullptr));
        sim::CartBus bus(cart);
        for (const RealtecWrite &w : c.writes)
            bus.write16(w.address, w.value);
        for (uint32_t address : probes) {
            const uint32_t at = c.mapped ? ((address & 0x7FFFF & ~c.forced) | c.forcedTo) : 0x7E000 + address % 0x2000;
            EXPECT_EQ(bus.read(address), cart.rom()[at]) << std::hex << address;
        }
        EXPECT_EQ(bus.read(0x400100), 0xFF);
        bus.power_on();
        EXPECT_EQ(bus.read(0x10), cart.rom()[0x7E010]) << "after power-on";
    }
}

// The ROM as a dump reads it: the common sequence, then 512 KiB repeating.
TEST(Realtec, MappedRomReadsWholeAndRepeats)
{
    sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 0x80000);
    ASSERT_TRUE(sim::apply_board("realtec", cart, nullptr));
    sim::CartBus bus(cart);
    bus.write16(0x402000, 0x0404);
    bus.write16(0x404000, 0x0000);
    bus.write16(0x400000, 0x0001);
    std::vector<uint8_t> bytes(0x400000);
    bus.read_range(0, bytes.data(), bytes.size());
    for (uint32_t copy = 0; copy < 8; ++copy)
        EXPECT_TRUE(std::equal(cart.rom().begin(), cart.rom().end(), bytes.begin() + copy * 0x80000)) << copy;
}

} // namespace

// The cartridge mdreader-sim mount makes of --cart, --board and --save, as a
// test's own process makes it: the board's save memory holding the save's
// bytes first, the rest as the board starts; what does not fit is refused.
// The boards that keep save RAM away from 0x200000, as Genesis Plus GX has
// them (md_cart.c mapper_sf001_w, mapper_sf002_w; sram.c): what the bus shows
// at a few addresses after a few writes. -1: the ROM's own byte there, -2:
// the save's first byte, else that byte.
struct RelocatedCase {
    const char *name;
    const char *board;
    std::vector<RealtecWrite> writes;
    std::vector<std::pair<uint32_t, int>> shown;
};
TEST(RelocatedSave, RegistersAndSaveRamAsGenesisPlusGxHasThem)
{
    const int rom = -1;
    const int save = -2;
    const RelocatedCase cases[] = {
        {"HardBall '95 at power-on, 0xA130F1 clear (MAME's older rom.cpp hid it)", "hardball95", {{0xA130F0, 0}},
         {{0x300001, save}, {0x300000, 0xFF}, {0x2FFFFF, rom}, {0x310001, rom}}},
        {"SF-001 at power-on: the ROM", "sf-001", {}, {{0x3C0001, rom}, {0x000100, rom}}},
        {"SF-001 bit 7: save RAM over 0x3C0000-0x3FFFFF, ROM 0x380000 at 0", "sf-001", {{0x000E00, 0x80}},
         {{0x3C0001, save}, {0x3E0001, save}, {0x3C0000, 0xFF}, {0x000100, 0x380100}}},
        {"SF-001 0xA130F1 does nothing (MAME's save switch)", "sf-001", {{0xA130F0, 1}}, {{0x3C0001, rom}}},
        {"SF-001 bit 6: no cartridge", "sf-001", {{0x000E00, 0x40}}, {{0x000100, 0xFF}, {0x3C0001, 0xFF}}},
        {"SF-001 register elsewhere in the bank", "sf-001", {{0x00FE02, 0x80}}, {{0x3C0001, save}}},
        {"SF-001 locked by bit 5", "sf-001", {{0x000E00, 0xA0}, {0x000E00, 0x00}}, {{0x3C0001, save}}},
        {"SF-001 not the register", "sf-001", {{0x000D00, 0x80}}, {{0x3C0001, rom}}},
        {"SF-001 early: save RAM at 0x400001 whatever the register", "sf-001-early", {{0x000E00, 0x40}},
         {{0x400001, save}, {0x3C0001, 0xFF}}},
        {"SF-002 at power-on", "sf-002", {}, {{0x3C0001, save}, {0x200100, rom}}},
        {"SF-002 bit 7: ROM 0 again at 0x200000", "sf-002", {{0x000000, 0x80}},
         {{0x200100, 0x000100}, {0x3BFFFF, 0x1BFFFF}, {0x3C0001, save}}},
        {"SF-002 0xA130F1 does nothing (MAME's save switch)", "sf-002", {{0xA130F0, 0}}, {{0x3C0001, save}}},
    };
    for (const RelocatedCase &c : cases) {
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 4u << 20, 7);
        ASSERT_TRUE(sim::apply_board(c.board, cart, nullptr)) << c.name;
        cart.save()[0] = 0x5A;
        sim::CartBus bus(cart);
        for (const RealtecWrite &write : c.writes)
            bus.write16(write.address, write.value);
        for (const auto &[address, expected] : c.shown) {
            const int want = expected == rom ? cart.rom()[address]
                : expected == save           ? 0x5A
                : expected > 0xFF            ? cart.rom()[uint32_t(expected)]
                                             : expected;
            EXPECT_EQ(bus.read(address), want) << c.name << " at 0x" << std::hex << address;
        }
    }
}

TEST(MountedCartridge, BoardAndSaveAsTheMountPutsThem)
{
    sim::Cartridge cartridge;
    std::string error;
    ASSERT_TRUE(sim::make_cartridge("plain:1M", "eeprom-codemasters:24C16", cartridge, &error)) << error;
    EXPECT_TRUE(cartridge.save_is_serial());
    ASSERT_EQ(cartridge.save().size(), 2048u);
    const std::vector<uint8_t> blank = cartridge.save();
    ASSERT_TRUE(sim::load_save(cartridge, {1, 2, 3}, &error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(cartridge.save().begin(), cartridge.save().begin() + 4),
              std::vector<uint8_t>({1, 2, 3, blank[3]}));

    EXPECT_FALSE(sim::load_save(cartridge, std::vector<uint8_t>(2049, 0), &error));
    EXPECT_EQ(error, "a save of 2049 bytes is more than the cartridge's 2048 bytes of save memory");
    sim::Cartridge plain;
    ASSERT_TRUE(sim::make_cartridge("plain:1M", "", plain, &error)) << error;
    EXPECT_FALSE(sim::load_save(plain, {}, &error));
    EXPECT_EQ(error, "the cartridge has no save memory to hold a save");

    EXPECT_FALSE(sim::make_cartridge("plain:1M", "eeprom-sega:24C99", cartridge, &error));
    EXPECT_EQ(error.rfind("board eeprom-sega: unknown EEPROM '24C99'", 0), 0u) << error;
    EXPECT_FALSE(sim::make_cartridge("plain:9M", "plain", cartridge, &error));
    EXPECT_FALSE(error.empty());
    // A refused board leaves the cartridge as it was.
    EXPECT_TRUE(cartridge.save_is_serial());
}
