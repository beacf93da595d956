// What a database entry is, by its name, and which reads a header size and
// the entries of its serial call for.

#include "cart/rom_digest.h"
#include "cart/rom_size_choice.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

TEST(EntryOrigin, NameFlagsTellCartridgesFromTheRest)
{
    // The flag counts only inside parentheses, which is why "Sega Sports Collection (Europe)"
    // stays retail while "(Contra Anniversary Collection)" is digital. A flag may carry a number,
    // as in "(Beta 7)", or sit in a comma-separated list, as in "(Mega Drive Mini, Genesis Mini)".
    // Where two flags meet, the order of the checks matters: "(Aftermarket) (Unl)" must come out
    // as homebrew, not unlicensed.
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
    // Only the name and the size are set, so the plans expected below have to follow from these
    // two, the header and the save RAM's start.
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
        // First address of the save RAM. 0 sets no limit on the read in these cases; 0x200001
        // leaves no room to look past a 0x200000 header but enough past a 0x100000 one.
        uint32_t saveStart;
        uint32_t readSize;
        // Ascending and compared in order. The header's size is among them even when an entry is
        // larger, but the end of a probing read is not: it is only where the look stops, not a
        // length the ROM may have.
        QVector<uint32_t> cuts;
        // Set when no entry gives a usable size and there is room after the header's. An entry of
        // 0x4000000 bytes is dropped, so its case must come out exactly like one with no entries.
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
    // The product alone repeats every 256 bytes; the shifted term changes the pattern every 512,
    // so a piece hashed at the wrong place would show.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + (i >> 9));
    // Ascending, because the results are matched to them by index below.
    const QVector<uint32_t> lengths{1, 4096, 65536, 99999};
    // The pieces put the checkpoints in different places: 65536 ends the sixteenth piece of 4096
    // but falls inside one of 1000 or 33333, and a single piece of 100000 has to be split at all
    // four. With 33333 the third piece ends at 99999, so a last piece of one byte follows that
    // checkpoint.
    for (const int piece : {1000, 4096, 33333, 100000}) {
        SCOPED_TRACE(piece);
        RomDigest digest;
        digest.setCheckpoints(lengths);
        for (int offset = 0; offset < int(image.size()); offset += piece)
            digest.add(offset, image.data() + offset, std::min<int>(piece, int(image.size()) - offset));
        const RomDigests digests = digest.finish(image.data(), int64_t(image.size()));
        // Stops the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(digests.prefixCrcs.size(), lengths.size());
        for (int i = 0; i < lengths.size(); ++i) {
            EXPECT_EQ(digests.prefixCrcs[i].first, lengths[i]);
            // zlib computes each prefix in one call from the start value 0, a reference that does
            // not depend on how the pieces fell.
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
    // The byte is bits 13 to 20 of a product that wraps at 32 bits. Moving i on by 64 KiB adds an
    // odd multiple of 2^16, which changes bits 16 to 20, so within 2 MiB no block equals another.
    // The next seed adds 40503, which moves each byte by 4 or 5; block steps move it by multiples
    // of 8, so blocks of seeds 1 and 2 differ too.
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
    // The third 64 KiB block of the ROM. Placed after the end it continues nothing, so it must be
    // recognised by comparing it with blocks other than the first.
    std::vector<uint8_t> repeatedElsewhere(rom.begin() + 128 * K, rom.begin() + 192 * K);
    const std::vector<uint8_t> foreign = data_bytes(256 * K, 2);
    // Half empty, half new: the image is 512 + 256 + 256 KiB. The empty stretch has data after it,
    // so it belongs to the ROM and the end is 1024 KiB, not 512.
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

namespace {

// A header that cannot be trusted for its size: the read covers the bus,
// the cuts are the database's lengths within it.
TEST(RomSizePlan, AHeaderNotTrustedReadsTheBus)
{
    constexpr uint32_t K = 1024, M = 1024 * 1024;
    // A plan keeps the lengths that fit its read and adds the header's size if it fits and is not
    // listed. A 9 MiB header therefore keeps 5 MiB, gains 9 MiB and loses 15 MiB.
    const QVector<uint32_t> listed{64 * K, 128 * K, M, 4 * M, 5 * M, 15 * M};
    const struct {
        const char *name;
        uint32_t header;
        uint32_t largestListed;
        // 0x200001 ends the read at 0x200000, the even address below it. That end is not listed,
        // so it does not become a cut.
        uint32_t saveStart;
        uint32_t readSize;
        QVector<uint32_t> cuts;
    } cases[] = {
        {"a small header: the linear space", 128 * K, 0, 0, 4 * M, {64 * K, 128 * K, M, 4 * M}},
        {"no size at all", 0, 0, 0, 4 * M, {64 * K, 128 * K, M, 4 * M}},
        {"save RAM always on the bus stops the read", 0, 0, 0x200001, 2 * M, {64 * K, 128 * K, M}},
        {"a header's own size inside the linear space", 1536 * K, 0, 0, 4 * M, {64 * K, 128 * K, M, 1536 * K, 4 * M}},
        {"the whole linear space: as far as the serial's largest", 4 * M, 15 * M, 0, 15 * M,
         {64 * K, 128 * K, M, 4 * M, 5 * M, 15 * M}},
        {"a mapper's size: the header's", 9 * M, 15 * M, 0, 9 * M, {64 * K, 128 * K, M, 4 * M, 5 * M, 9 * M}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RomSizePlan plan = plan_rom_size_by_bus(c.header, listed, c.largestListed, c.saveStart);
        EXPECT_TRUE(plan.fromBus);
        EXPECT_FALSE(plan.probe);
        EXPECT_EQ(plan.headerSize, c.header);
        EXPECT_EQ(plan.readSize, c.readSize);
        EXPECT_EQ(plan.cuts, c.cuts);
    }
    // A header of no usable size with entries of its serial reads their largest.
    const RomSizePlan serial = plan_rom_size(0, {entry("E (USA)", 2 * M), entry("E (USA) (Rev 1)", M)}, 0);
    EXPECT_TRUE(serial.fromBus);
    EXPECT_EQ(serial.readSize, 2 * M);
    // Sorted although the larger entry comes first, and without a cut for the header's 0.
    EXPECT_EQ(serial.cuts, (QVector<uint32_t>{M, 2 * M}));
}

// The 16-bit sum the header keeps at 0x18E, made right over `length`.
void put_checksum(std::vector<uint8_t> &image, uint32_t length)
{
    uint16_t sum = 0;
    // Big-endian words from 0x200 on, past the header, so storing the sum does not change it. An
    // odd last byte is left out. `image` must hold at least `length` bytes.
    for (uint32_t i = 0x200; i + 1 < length; i += 2)
        sum = uint16_t(sum + ((image[i] << 8) | image[i + 1]));
    // High byte first: a total of 0x12345 wraps to 0x2345 and is stored as 0x23, 0x45.
    image[0x18E] = uint8_t(sum >> 8);
    image[0x18F] = uint8_t(sum);
}

// Where a dump sized by the bus ends when the database knows no cut: the
// header checksum's length among those the bus allows, else the header's
// size where it holds the data, else the smallest ROM size that does.
TEST(RomCut, ADumpToldByTheBusEndsWhereTheDataDoes)
{
    constexpr uint32_t K = 1024, M = 1024 * 1024;
    QTemporaryDir empty;
    const NoIntroDatabase nothing(empty.path());
    // `data` bytes, then the empty bus (0xFF) up to 4 MiB.
    const auto image_of = [](uint32_t data, uint32_t checksumOver) {
        std::vector<uint8_t> image(4 * M, 0xFF);
        const std::vector<uint8_t> bytes = data_bytes(data, 3);
        std::copy(bytes.begin(), bytes.end(), image.begin());
        // Has to follow the copy, which would overwrite the stored sum. The sum may also reach
        // into the padding: over 1 MiB with 832 KiB of data it includes 192 KiB of 0xFF.
        if (checksumOver)
            put_checksum(image, checksumOver);
        else
            image[0x18E] = image[0x18F] = 0x5A;
        return image;
    };
    const struct {
        const char *name;
        uint32_t data;
        uint32_t header;
        uint32_t checksumOver; // 0: right over no length
        // Without a checksum 768 KiB of data is cut at 1 MiB, the next ROM size; with one that is
        // right over 768 KiB, the cut is the data's own end.
        uint32_t cut;
    } cases[] = {
        {"the checksum over the data", 768 * K, 128 * K, 768 * K, 768 * K},
        {"the checksum over the ROM size that holds it", 832 * K, 128 * K, M, M},
        {"the checksum over the header's size", 768 * K, 832 * K, 832 * K, 832 * K},
        {"no checksum: the header holds the data", 768 * K, 896 * K, 0, 896 * K},
        {"no checksum, a header too small", 768 * K, 128 * K, 0, M},
        {"no checksum, no header size", 768 * K, 0, 0, M},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = image_of(c.data, c.checksumOver);
        // No listed lengths, so the cut rests on the header and the bytes alone. These headers all
        // plan a 4 MiB read, the length of the image; decide_rom_cut gets only a pointer, so the
        // buffer must cover the plan's read.
        const RomSizePlan plan = plan_rom_size_by_bus(c.header, {}, 0, 0);
        const RomCut cut = decide_rom_cut(plan, {}, nothing, image.data());
        EXPECT_EQ(cut.size, c.cut);
        EXPECT_TRUE(cut.warning);
        // Guards the first() calls below, which need a line to be there.
        ASSERT_EQ(cut.lines.size(), 1);
        EXPECT_TRUE(cut.lines.first().contains(c.checksumOver ? QStringLiteral("the header checksum is right over")
                                                              : QStringLiteral("reads as an empty bus or a mirror")))
            << cut.lines.first().toStdString();
    }
}

} // namespace
