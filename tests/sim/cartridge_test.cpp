/*
 * Checks the ways a cartridge comes to be: from a short text, from a kind, size and seed, and from
 * a ROM file. Two tables of strings run as parameterised tests, one that must build a cartridge
 * and one that must fail with a reason. Generated ROMs are then taken apart by header offset, and
 * one of them, patched and saved under /tmp, feeds the file loader. The last test gives the loader
 * paths that are not plain files or whose size lies at or beyond its limits.
 */
#include "sim/cartridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A new file of `size` bytes (sparse), 0 on success.
int truncate_new(const std::string &path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return -1;
    // Growing the file this way writes no data, so a 32 MiB test file takes next to no disk space.
    // The result is kept so that the descriptor is closed on failure too.
    const int result = ftruncate(fd, size);
    close(fd);
    return result;
}

std::string text_at(const std::vector<uint8_t> &rom, size_t offset, size_t length)
{
    return std::string(reinterpret_cast<const char *>(rom.data() + offset), length);
}

uint32_t be32(const std::vector<uint8_t> &rom, size_t offset)
{
    // The cast matters for the top byte: a uint8_t is promoted to int, and 0x80 or more shifted by
    // 24 would not fit in one. Bytes 00 20 7F FF give 0x207FFF.
    return static_cast<uint32_t>(rom[offset]) << 24 | rom[offset + 1] << 16 | rom[offset + 2] << 8 | rom[offset + 3];
}

struct CartCase {
    const char *text;
    sim::CartKind kind;
    size_t romSize;
    bool mapper;
    // Bytes the cartridge stores, not the bus range they cover: 16 KiB of save RAM on odd
    // addresses spans 32 KiB.
    size_t saveSize;
};

class CartStrings : public ::testing::TestWithParam<CartCase> {};

TEST_P(CartStrings, BuildTheCartridgeTheyName)
{
    const CartCase &c = GetParam();
    sim::Cartridge cart;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse(c.text, cart, &error)) << error;
    EXPECT_EQ(cart.kind(), c.kind);
    EXPECT_EQ(cart.rom().size(), c.romSize);
    EXPECT_EQ(cart.has_mapper(), c.mapper);
    EXPECT_EQ(cart.save().size(), c.saveSize);
    EXPECT_EQ(cart.present(), c.kind != sim::CartKind::None);
}

// Sizes take K or M, the M also in lower case, or a plain byte count, and an optional third field
// gives the seed in decimal or hex.
INSTANTIATE_TEST_SUITE_P(
    Sim, CartStrings,
    ::testing::Values(CartCase{"none", sim::CartKind::None, 0, false, 0},
                      CartCase{"plain:512K", sim::CartKind::Plain, 512 * 1024, false, 0},
                      CartCase{"plain:1M:42", sim::CartKind::Plain, 1 << 20, false, 0},
                      CartCase{"plain:4M", sim::CartKind::Plain, 4 << 20, false, 0},
                      CartCase{"plain:131072", sim::CartKind::Plain, 131072, false, 0},
                      CartCase{"sram:1M", sim::CartKind::Sram, 1 << 20, false, 16 * 1024},
                      CartCase{"sram:4m:0x10", sim::CartKind::Sram, 4 << 20, false, 16 * 1024},
                      CartCase{"ssf2:5M", sim::CartKind::Ssf2, 5 << 20, true, 0},
                      CartCase{"ssf2:32M", sim::CartKind::Ssf2, 32 << 20, true, 0}));

class BadCartStrings : public ::testing::TestWithParam<const char *> {};

TEST_P(BadCartStrings, AreRefusedWithAReason)
{
    sim::Cartridge cart;
    std::string error;
    EXPECT_FALSE(sim::Cartridge::parse(GetParam(), cart, &error));
    EXPECT_FALSE(error.empty());
}

// The sizes just past a limit are 5M for plain, where 4M passes above, and 33M for ssf2, where 32M
// does. The last string asks for about 10^17 bytes, so a size worked out in 32 bits could wrap
// round to something acceptable.
INSTANTIATE_TEST_SUITE_P(Sim, BadCartStrings,
                         ::testing::Values("plain:5M", "plain:0", "plain:", "plain:1X", "sram:1M:seed",
                                           "ssf2:33M", "plain:1001", "/no/such/file.md", "", "plain:99999999999M"));

TEST(SyntheticCartridge, CarriesAValidHeader)
{
    const sim::Cartridge cart = sim::Cartridge::synthetic(sim::CartKind::Sram, 1 << 20, 3);
    const std::vector<uint8_t> &rom = cart.rom();
    EXPECT_EQ(text_at(rom, 0x100, 16), "SEGA MEGA DRIVE ");
    EXPECT_EQ(text_at(rom, 0x110, 16), "(C)SEGA 1994.JAN");
    EXPECT_EQ(text_at(rom, 0x120, 20), "SIM SRAM 1M SEED 3  ");
    EXPECT_EQ(text_at(rom, 0x150, 20), "SIM SRAM 1M SEED 3  ");
    EXPECT_EQ(text_at(rom, 0x180, 3), "GM ");
    EXPECT_EQ(text_at(rom, 0x18B, 3), "-00");
    EXPECT_EQ(rom[0x18E] << 8 | rom[0x18F], sim::header_checksum(rom));
    EXPECT_EQ(be32(rom, 0x1A0), 0u);
    // The header holds the address of the last byte, not the size: 0xFFFFF for 1 MiB.
    EXPECT_EQ(be32(rom, 0x1A4), (1u << 20) - 1);
    EXPECT_EQ(text_at(rom, 0x1B0, 2), "RA");
    EXPECT_EQ(rom[0x1B2], 0xF8);
    EXPECT_EQ(rom[0x1B3], 0x20);
    EXPECT_EQ(be32(rom, 0x1B4), 0x200001u);
    // Also inclusive. Odd addresses from 0x200001 to 0x207FFF make 0x7FFE / 2 + 1 = 16384 bytes,
    // the save size of the sram kind.
    EXPECT_EQ(be32(rom, 0x1B8), 0x207FFFu);

    const sim::Cartridge plain = sim::Cartridge::synthetic(sim::CartKind::Plain, 1 << 20, 3);
    EXPECT_NE(text_at(plain.rom(), 0x1B0, 2), "RA");
    EXPECT_EQ(plain.rom()[0x18E] << 8 | plain.rom()[0x18F], sim::header_checksum(plain.rom()));
}

TEST(SyntheticCartridge, IsDeterministicFromKindSizeAndSeed)
{
    const auto a = sim::Cartridge::synthetic(sim::CartKind::Plain, 512 * 1024, 1);
    EXPECT_EQ(a.rom(), sim::Cartridge::synthetic(sim::CartKind::Plain, 512 * 1024, 1).rom());
    EXPECT_NE(a.rom(), sim::Cartridge::synthetic(sim::CartKind::Plain, 512 * 1024, 2).rom());
    // At 512 KiB a page, 5 MiB gives pages 0 to 9. The loop holds 64 bytes of page 0 against the
    // same place in pages 1 to 9.
    const auto ssf2 = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 5 << 20, 1);
    // Every 512 KiB page differs from the others, so a wrong page shows.
    for (size_t page = 1; page < 10; ++page)
        EXPECT_NE(std::memcmp(ssf2.rom().data() + 0x1000, ssf2.rom().data() + page * 0x80000 + 0x1000, 64), 0);
}

TEST(SyntheticCartridge, SaveBusImageInterleavesTheSaveBytes)
{
    const auto cart = sim::Cartridge::synthetic(sim::CartKind::Sram, 1 << 20, 1);
    const std::vector<uint8_t> image = cart.save_bus_image();
    ASSERT_EQ(image.size(), 2 * cart.save().size());
    // Save byte 3, for example, has to sit at image[7], with 0xFF before it at image[6].
    for (size_t i = 0; i < cart.save().size(); ++i) {
        ASSERT_EQ(image[2 * i], 0xFF);
        ASSERT_EQ(image[2 * i + 1], cart.save()[i]);
    }
}

TEST(RomFile, LargeFilesUseTheMapperAndHeadersDeclareSaveRam)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array.
    char name[] = "/tmp/mdreader-rom-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 5 << 20, 1).rom();
    rom[0x1B0] = 'R';
    rom[0x1B1] = 'A';
    // Two big-endian addresses, 0x200001 and 0x203FFF. Counting the odd ones, that is 0x3FFE / 2 +
    // 1 = 8192 bytes, as checked below.
    const uint8_t range[] = {0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0x3F, 0xFF};
    std::memcpy(rom.data() + 0x1B4, range, sizeof range);
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(rom.data()), static_cast<std::streamsize>(rom.size()));
    }
    sim::Cartridge cart;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse(name, cart, &error)) << error;
    EXPECT_TRUE(cart.has_mapper());
    EXPECT_EQ(cart.rom(), rom);
    EXPECT_EQ(cart.save().size(), 8192u);

    rom.resize(1 << 20);
    // Without the R the header no longer declares save RAM. The same cart object is loaded again,
    // so the mapper and save data from the first file must not linger.
    rom[0x1B0] = ' ';
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(rom.data()), static_cast<std::streamsize>(rom.size()));
    }
    ASSERT_TRUE(sim::Cartridge::load(name, cart, &error)) << error;
    EXPECT_FALSE(cart.has_mapper());
    EXPECT_EQ(cart.kind(), sim::CartKind::Plain);
    EXPECT_TRUE(cart.save().empty());
    std::remove(name);
}

// ROM files from outside: anything but a regular file of 1 byte to 32 MiB is
// refused at once, with the reason, and nothing larger than that is read.
TEST(RomFile, OnlyBoundedRegularFilesAreRead)
{
    char dir[] = "/tmp/mdreader-roms-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo.md";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it plainly would hang here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = std::string(dir) + "/big.md";
    const std::string empty = std::string(dir) + "/empty.md";
    const std::string exact = std::string(dir) + "/exact.md";
    ASSERT_EQ(truncate_new(big, (32 << 20) + 1), 0);
    ASSERT_EQ(truncate_new(empty, 0), 0);
    ASSERT_EQ(truncate_new(exact, 32 << 20), 0);

    struct Case {
        std::string path;
        bool ok;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", false, "not a regular file"},
        {fifo, false, "not a regular file"},
        {dir, false, "not a regular file"},
        {big, false, "larger than"},
        {empty, false, "1 byte to 32 MiB"},
        {std::string(dir) + "/missing.md", false, "No such file"},
        {exact, true, ""},
    };
    for (const Case &c : cases) {
        sim::Cartridge cart;
        std::string error;
        EXPECT_EQ(sim::Cartridge::load(c.path, cart, &error), c.ok) << c.path;
        // Searching for the empty string succeeds at position 0, so this check passes for the row
        // that loads.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
        if (c.ok) {
            EXPECT_EQ(cart.rom().size(), 32u << 20);
        }
    }
    for (const std::string &file : {fifo, big, empty, exact})
        std::remove(file.c_str());
    rmdir(dir);
}

} // namespace
