// What a database entry is, by its name, and which reads a header size and
// the entries of its serial call for.

#include "cart/rom_digest.h"
#include "cart/rom_size_choice.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

TEST(EntryOrigin, NameFlagsTellCartridgesFromTheRest)
{
    const struct {
        const char *name;
        EntryOrigin origin;
    } cases[] = {
        {"Sonic The Hedgehog (USA, Europe)", EntryOrigin::Retail},
        {"Shining Force (USA) (Rev A)", EntryOrigin::Retail},
        {"Squirrel King (China) (Unl)", EntryOrigin::Unlicensed},
        {"Lion King 3 (Taiwan) (En) (Pirate)", EntryOrigin::Pirate},
        {"Pier Solar and the Great Architects (World) (Aftermarket) (Unl)", EntryOrigin::Homebrew},
        {"Sonic 3 (USA) (Beta 7)", EntryOrigin::Prerelease},
        {"Comix Zone (USA) (Proto)", EntryOrigin::Prerelease},
        {"Sega Sports 1 (Europe) (Demo 2)", EntryOrigin::Prerelease},
        {"Gunstar Heroes (Japan) (Sample)", EntryOrigin::Prerelease},
        {"Ecco the Dolphin (USA) (Virtual Console)", EntryOrigin::Digital},
        {"Alisia Dragoon (USA) (Mega Drive Mini, Genesis Mini)", EntryOrigin::Digital},
        {"Columns (World) (Sega Channel)", EntryOrigin::Digital},
        {"Contra - Hard Corps (USA) (Contra Anniversary Collection)", EntryOrigin::Digital},
        // A collection's word inside a title is no flag.
        {"Sega Sports Collection (Europe)", EntryOrigin::Retail},
    };
    for (const auto &c : cases)
        EXPECT_EQ(int(entry_origin(QString::fromLatin1(c.name))), int(c.origin)) << c.name;
}

NoIntroEntry entry(const char *name, uint32_t size)
{
    NoIntroEntry e;
    e.name = QString::fromLatin1(name);
    e.size = size;
    return e;
}

TEST(RomSizePlan, ReadsTheLargestCartridgeSizeAndLooksPastUnknownHeaders)
{
    const struct {
        const char *name;
        uint32_t header;
        QVector<NoIntroEntry> entries;
        uint32_t saveStart;
        uint32_t readSize;
        QVector<uint32_t> cuts;
        bool probe;
    } cases[] = {
        {"larger retail entry", 0x180000, {entry("A (USA)", 0x200000)}, 0, 0x200000, {0x180000, 0x200000}, false},
        {"smaller entries keep the header's read", 0x400000, {entry("B (USA)", 0x100000)}, 0, 0x400000,
         {0x100000, 0x400000}, false},
        {"betas count only alone", 0x100000, {entry("C (USA) (Beta)", 0x200000)}, 0, 0x200000,
         {0x100000, 0x200000}, false},
        {"a beta beside a cartridge does not", 0x100000,
         {entry("C (USA)", 0x100000), entry("C (USA) (Beta)", 0x200000)}, 0, 0x100000, {0x100000}, false},
        {"sizes past 32 MiB are no read", 0x100000, {entry("D (USA)", 0x4000000)}, 0, 0x100000 + kBeyondHeaderProbe,
         {0x100000}, true},
        {"unknown: a look past the header", 0x100000, {}, 0, 0x100000 + kBeyondHeaderProbe, {0x100000}, true},
        {"unknown with save RAM right after", 0x200000, {}, 0x200001, 0x200000, {0x200000}, false},
        {"unknown with save RAM well after", 0x100000, {}, 0x200001, 0x100000 + kBeyondHeaderProbe, {0x100000}, true},
        {"unknown at the end of the linear space", 0x400000, {}, 0, 0x400000, {0x400000}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RomSizePlan plan = plan_rom_size(c.header, c.entries, c.saveStart);
        EXPECT_EQ(plan.readSize, c.readSize);
        EXPECT_EQ(plan.cuts, c.cuts);
        EXPECT_EQ(plan.probe, c.probe);
        EXPECT_EQ(plan.headerSize, c.header);
    }
}

// The running CRC-32 gives every checkpoint's prefix, however the pieces fall.
TEST(RomDigest, CheckpointsGiveTheCrcOfEachPrefix)
{
    std::vector<uint8_t> image(100000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + (i >> 9));
    const QVector<uint32_t> lengths{1, 4096, 65536, 99999};
    for (const int piece : {1000, 4096, 33333, 100000}) {
        SCOPED_TRACE(piece);
        RomDigest digest;
        digest.setCheckpoints(lengths);
        for (int offset = 0; offset < int(image.size()); offset += piece)
            digest.add(offset, image.data() + offset, std::min<int>(piece, int(image.size()) - offset));
        const RomDigests digests = digest.finish(image.data(), int64_t(image.size()));
        ASSERT_EQ(digests.prefixCrcs.size(), lengths.size());
        for (int i = 0; i < lengths.size(); ++i) {
            EXPECT_EQ(digests.prefixCrcs[i].first, lengths[i]);
            EXPECT_EQ(digests.prefixCrcs[i].second, uint32_t(crc32(0, image.data(), lengths[i])));
        }
        EXPECT_EQ(digests.crc32, uint32_t(crc32(0, image.data(), uInt(image.size()))));
    }
}

} // namespace

namespace {

// Bytes that never repeat a 64 KiB block: a counter mixed with its block.
std::vector<uint8_t> data_bytes(uint32_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 2654435761u + seed * 40503u) >> 13);
    return bytes;
}

TEST(DataEnd, EndsWhereOnlyEmptyBusOrRepeatsFollow)
{
    constexpr uint32_t K = 1024;
    const std::vector<uint8_t> rom = data_bytes(512 * K, 1);
    const auto followed = [&rom](const std::vector<uint8_t> &tail) {
        std::vector<uint8_t> image = rom;
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    std::vector<uint8_t> repeatedElsewhere(rom.begin() + 128 * K, rom.begin() + 192 * K);
    const std::vector<uint8_t> foreign = data_bytes(256 * K, 2);
    std::vector<uint8_t> emptyThenForeign = data_bytes(512 * K, 2);
    std::fill(emptyThenForeign.begin(), emptyThenForeign.begin() + 256 * K, 0xFF);
    const struct {
        const char *name;
        std::vector<uint8_t> image;
        uint32_t end;
    } cases[] = {
        {"data to the end", rom, 512 * K},
        {"an empty bus of 0xFF", followed(std::vector<uint8_t>(1536 * K, 0xFF)), 512 * K},
        {"an empty bus of 0x00", followed(std::vector<uint8_t>(512 * K, 0x00)), 512 * K},
        {"a mirror of the whole", followed(rom), 512 * K},
        {"one block repeated from the middle", followed(repeatedElsewhere), 512 * K},
        {"new data after the ROM", followed(foreign), 768 * K},
        {"new data after an empty stretch", followed(emptyThenForeign), 1024 * K},
        {"shorter than a block", std::vector<uint8_t>(rom.begin(), rom.begin() + 1000), 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(data_end(c.image.data(), uint32_t(c.image.size())), c.end);
    }
}

} // namespace
