#include "sim/cart_bus.h"

#include <gtest/gtest.h>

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

} // namespace
