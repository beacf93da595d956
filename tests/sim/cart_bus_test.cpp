#include "sim/boards.h"
#include "sim/cart_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The bulk read that DUMP.ROM uses gives what the byte-by-byte bus gives, in
// every mapping state, across page, save RAM and window boundaries.
TEST(CartBus, RangeReadsMatchTheBusByteForByte)
{
    struct Case {
        const char *cart;
        std::vector<std::pair<uint32_t, uint16_t>> writes;
    };
    const std::vector<Case> cases = {
        {"none", {}},
        {"plain:512K", {}},
        {"sram:1M", {}},
        {"sram:4M", {}},
        {"sram:4M", {{0xA130F1, 1}}},
        {"ssf2:5M", {{0xA130F3, 9}, {0xA130FF, 40}}},
        {"ssf2:32M", {{0xA130F1, 1}, {0xA130F9, 63}}},
    };
    for (const Case &c : cases) {
        sim::Cartridge cartridge;
        std::string error;
        ASSERT_TRUE(sim::Cartridge::parse(c.cart, cartridge, &error)) << error;
        sim::CartBus bus(cartridge);
        for (const auto &write : c.writes)
            bus.write16(write.first, write.second);
        // From just below the save RAM to just past the 4 MiB window, at an
        // odd start.
        const uint32_t start = 0x1FFFF1;
        const uint32_t length = 0x400000 - start + 0x31;
        std::vector<uint8_t> range(length);
        bus.read_range(start, range.data(), length);
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = bus.read(start + i);
        EXPECT_EQ(range, bytes) << c.cart;
    }
}

// The boards: where the save RAM answers and takes writes, and a ROM that
// repeats past its end.
TEST(CartBoards, LanesMirrorsAndNames)
{
    const struct {
        const char *board;
        uint32_t address;  // of the RAM's first byte
        uint32_t other;    // an address of the other lane, or 0
        uint16_t written;
        uint8_t stored;    // what the RAM's first byte then reads
    } lanes[] = {
        {"sram-odd:8K", 0x200001, 0x200000, 0x12AB, 0xAB},
        {"sram-even:8K", 0x200000, 0x200001, 0x12AB, 0x12},
        {"sram-both:8K", 0x200000, 0, 0x12AB, 0x12},
        {"fram", 0x200001, 0x200000, 0x0077, 0x77},
    };
    for (const auto &c : lanes) {
        SCOPED_TRACE(c.board);
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
        std::string error;
        ASSERT_TRUE(sim::apply_board(c.board, cart, &error)) << error;
        sim::CartBus bus(cart);
        bus.write16(0xA130F0, 1); // save RAM on: it powers up off
        bus.write16(c.address & ~1u, c.written);
        EXPECT_EQ(bus.read(c.address), c.stored);
        if (c.other) {
            EXPECT_EQ(bus.read(c.other), 0xFF);
        }
        const std::vector<uint8_t> image = bus.cartridge().save_bus_image();
        ASSERT_GT(image.size(), size_t(c.address - 0x200000));
        EXPECT_EQ(image[c.address - 0x200000], c.stored);
    }
    // Both bytes of a word on the 16-bit board.
    sim::Cartridge wide = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
    ASSERT_TRUE(sim::apply_board("sram-both:8K", wide, nullptr));
    sim::CartBus both(wide);
    both.write16(0xA130F0, 1);
    both.write16(0x200010, 0xBEEF);
    EXPECT_EQ(both.read(0x200010), 0xBE);
    EXPECT_EQ(both.read(0x200011), 0xEF);

    sim::Cartridge mirrored = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
    ASSERT_TRUE(sim::apply_board("mirror", mirrored, nullptr));
    const sim::CartBus mirror(mirrored);
    std::vector<uint8_t> start(4096);
    std::vector<uint8_t> copy(4096);
    mirror.read_range(0, start.data(), start.size());
    mirror.read_range(1u << 20, copy.data(), copy.size());
    EXPECT_EQ(start, copy);
    const sim::CartBus open(sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20));
    EXPECT_EQ(open.read(1u << 20), 0xFF);

    for (const char *bad : {"sram-odd", "sram-odd:0", "sram-odd:9M", "sram-both:2048K", "flash", "sram-odd:8X"}) {
        sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20);
        std::string error;
        EXPECT_FALSE(sim::apply_board(bad, cart, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// Sonic 3's FRAM as Genesis Plus GX has it (core/cart_hw/md_cart.c,
// md_cart_init: "cartridge ROM mirrored in upper 2MB area at power on"):
// off the bus at power-on, the ROM repeating at 0x200000; bit 0 of a write to
// 0xA130F1 shows it on the odd bytes, clear hides it again, and power-off
// hides it whatever was written.
TEST(CartBoards, SonicThreeFramHiddenAtPowerOn)
{
    sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Plain, 2u << 20);
    ASSERT_TRUE(sim::apply_board("fram", cart, nullptr));
    std::vector<uint8_t> fram(512);
    for (size_t i = 0; i < fram.size(); ++i)
        fram[i] = uint8_t(i * 7 + 3);
    cart.save() = fram;
    sim::CartBus bus(cart);
    const std::vector<uint8_t> &rom = bus.cartridge().rom();

    const auto shows_rom = [&bus, &rom] {
        std::vector<uint8_t> window(1024);
        bus.read_range(0x200000, window.data(), window.size());
        return std::equal(window.begin(), window.end(), rom.begin());
    };
    const auto shows_fram = [&bus, &fram] {
        for (uint32_t i = 0; i < fram.size(); ++i) {
            if (bus.read(0x200001 + 2 * i) != fram[i] || bus.read(0x200000 + 2 * i) != 0xFF)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(shows_rom()) << "at power-on";
    bus.write16(0xA130F0, 1);
    EXPECT_TRUE(shows_fram());
    bus.write16(0xA130F0, 0);
    EXPECT_TRUE(shows_rom()) << "switched off";
    bus.write16(0xA130F0, 1);
    bus.power_on();
    EXPECT_TRUE(shows_rom()) << "after power-off";
    // Hidden, it takes no writes.
    bus.write16(0x200000, 0x0055);
    bus.write16(0xA130F0, 1);
    EXPECT_TRUE(shows_fram());
}

} // namespace
