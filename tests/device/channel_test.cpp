/*
 * Drives the reader link against a simulated reader and checks both ends: what the link returns,
 * and what the reader or platform recorded. Commands are checked as 512-byte blocks with a CRC at
 * the end, cartridge reads as byte ranges of DUMP.ROM. The fixtures build on each other: Channel
 * finds a reader but leaves initialising to the test, while HeldDataFile swaps in a counting
 * platform, initialises, and then zeroes two of its counters. The later tests use those counts to
 * show when the data file is opened, kept or given up during a hold.
 */
#include "sim_fixture.h"

#include "device/reader_flash.h"
#include "support/case_name.h"

#include <functional>

namespace {

// An independent bit-by-bit CRC-16/XMODEM, to check the table-driven one.
uint16_t reference_crc(const uint8_t *data, size_t length)
{
    // This CRC variant starts at zero, and nothing is inverted at the end.
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // The next byte enters at the top of the register, since the CRC works from the highest
        // bit down.
        crc ^= static_cast<uint16_t>(data[i] << 8);
        // The top bit is tested before the shift drops it; when it was set, the polynomial 0x1021
        // is mixed in.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Needs a full 512-byte block, as it reads up to index 511. The CRC over bytes 0 to 509 must stand
// high byte first: a CRC of 0x31C3 would be 0x31 at 510 and 0xC3 at 511.
void expect_framed(const uint8_t *block)
{
    EXPECT_EQ(block[0], protocol::kLeadByte);
    const uint16_t crc = reference_crc(block, 510);
    EXPECT_EQ(block[510], crc >> 8);
    EXPECT_EQ(block[511], crc & 0xFF);
}

TEST(BlockCrc16, CheckValueOf123456789)
{
    // The block's CRC covers all but the last two bytes, where the CRC goes.
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    // The array is 11 bytes long, so the CRC runs over the nine digits only. 0x31C3 is the
    // published check value for them, which ties the result to the standard and not just to the
    // reference above.
    EXPECT_EQ(protocol::block_crc(text, sizeof text), 0x31C3);
}

// The two lengths differ on purpose: block_crc takes the whole block size and leaves out the last
// two bytes itself, while the reference is given the 510 bytes directly.
TEST(BlockCrc16, MatchesBitwiseCrcOverABlock)
{
    uint8_t block[512];
    // As 37 is odd, every run of 256 indexes goes through all 256 byte values, so the block is
    // neither constant nor a plain count. Index 7 gives 270, stored as 14.
    for (int i = 0; i < 512; ++i)
        block[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(protocol::block_crc(block, 512), reference_crc(block, 510));
}

// Leaves the link bound to a found reader but not initialised, so that a test can watch the
// initialise command itself or make it fail.
class Channel : public SimulatedDrives {
protected:
    void SetUp() override
    {
        SimulatedDrives::SetUp();
        reader = add_reader("plain:1M:7");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // reader being found.
        ASSERT_TRUE(link->find());
    }
    std::shared_ptr<sim::Reader> reader;
};

TEST_F(Channel, InitialiseSendsOneFramedBlock)
{
    ASSERT_TRUE(link->initialise());
    EXPECT_TRUE(link->initialised());
    const std::vector<uint8_t> sent = reader->last_batch();
    // Has to be fatal, because the lines below index into the block up to byte 511.
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_TRUE(protocol::decode(sent.data()).is(protocol::CartridgeCode::Initialise));
    // The initialise command carries no arguments: between its first three bytes and the CRC at
    // 510 everything must be zero.
    for (int i = 3; i < 510; ++i)
        ASSERT_EQ(sent[i], 0) << "byte " << i;
    expect_framed(sent.data());
    EXPECT_TRUE(reader->initialised());
    EXPECT_EQ(reader->counters().blocksRejected, 0u);
}

TEST_F(Channel, BatchOfTenWritesIsOneFileOf5120Bytes)
{
    ASSERT_TRUE(link->initialise());
    int32_t addresses[10];
    int32_t values[10];
    for (int i = 0; i < 10; ++i) {
        // Each block gets its own address and value, so a swapped or repeated block shows up. For
        // i = 3 they are 0xA130F9 and 0x303.
        addresses[i] = 0xA130F3 + 2 * i;
        values[i] = 0x100 * i + i;
    }
    // Without this the initialise block sent above would count too, and the single batch and ten
    // commands expected below would not hold.
    reader->clear_log();
    ASSERT_EQ(link->write(addresses, values, 10), 5120);
    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 5120u);
    EXPECT_EQ(reader->counters().batches, 1u);
    for (int i = 0; i < 10; ++i) {
        const uint8_t *block = sent.data() + 512 * i;
        expect_framed(block);
        const protocol::Command command = protocol::decode(block);
        EXPECT_TRUE(command.is(protocol::CartridgeCode::BusWrite));
        EXPECT_EQ(command.address, static_cast<uint32_t>(addresses[i]));
        EXPECT_EQ(command.count, 1);
        EXPECT_EQ(command.value, values[i]);
        // The value ends at byte 10, so any stray byte from there to the CRC is an error.
        for (int j = 11; j < 510; ++j)
            ASSERT_EQ(block[j], 0) << "block " << i << " byte " << j;
    }
    EXPECT_EQ(reader->command_log().size(), 10u);
}

// A value handed to write() and the two bytes expected for it at offsets 9 and 10 of the block,
// low byte first.
struct ValueCase {
    int32_t value;
    uint8_t low;
    uint8_t high;
};

class ValueBytes : public Channel, public ::testing::WithParamInterface<ValueCase> {};

// 0x12345 is sent as 0x45, 0x23 and loses its leading 1. Negative values are cut the same way: -2
// is 0xFFFFFFFE and gives 0xFE, 0xFF, and -0x10000 gives two zeros.
TEST_P(ValueBytes, OnlyTheLowSixteenBitsAreSent)
{
    ASSERT_TRUE(link->initialise());
    const int32_t address = 0x200001;
    const int32_t value = GetParam().value;
    ASSERT_EQ(link->write(&address, &value, 1), 512);
    const std::vector<uint8_t> sent = reader->last_batch();
    EXPECT_EQ(sent[9], GetParam().low);
    EXPECT_EQ(sent[10], GetParam().high);
    // The upper half of the value would land here if all 32 bits were written.
    EXPECT_EQ(sent[11], 0);
    EXPECT_EQ(sent[12], 0);
}

INSTANTIATE_TEST_SUITE_P(Channel, ValueBytes,
                         ::testing::Values(ValueCase{0x1234, 0x34, 0x12},
                                           ValueCase{0x12345, 0x45, 0x23},
                                           ValueCase{0x7FFFFFFF, 0xFF, 0xFF},
                                           ValueCase{-1, 0xFF, 0xFF},
                                           ValueCase{-2, 0xFE, 0xFF},
                                           ValueCase{-0x10000, 0x00, 0x00},
                                           ValueCase{INT32_MIN, 0x00, 0x00}));

// One read and the length the platform should be asked for. In the table, requests below 1024
// bytes are fetched as 1024, longer ones at their exact length: 15 becomes 1024, 5000 stays 5000.
struct ReadCase {
    const char *name;
    uint32_t address;
    uint32_t length;
    uint32_t fetched;   // bytes asked of DUMP.ROM
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class LinkRead : public Channel, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(LinkRead, DeliversTheCartridgeBytes)
{
    const ReadCase &c = GetParam();
    ASSERT_TRUE(link->initialise());
    // Switched on only after initialising, so the log holds nothing but the accesses of the read
    // under test.
    platform->set_access_log(true);
    // The 16 extra bytes are a guard. A one-byte request fetches 1024 bytes, and the surplus must
    // not spill into the caller's buffer.
    std::vector<uint8_t> dest(c.length + 16, 0xAB);
    ASSERT_EQ(link->read(c.address, dest.data(), c.length), static_cast<int>(c.length));

    const std::vector<uint8_t> rom = reader->cartridge().rom();
    for (uint32_t i = 0; i < c.length; ++i)
        ASSERT_EQ(dest[i], rom[c.address + i]) << "offset " << i;
    for (uint32_t i = c.length; i < dest.size(); ++i)
        ASSERT_EQ(dest[i], 0xAB) << "written past the length at " << i;

    const std::vector<sim::PlatformAccess> accesses = platform->accesses();
    // Exactly one access is allowed: a request is neither split nor preceded by a separate aligned
    // read, even at an odd address.
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].path, std::string(link->root()) + "/DUMP.ROM");
    EXPECT_EQ(accesses[0].offset, c.address);
    EXPECT_EQ(accesses[0].length, c.fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Channel, LinkRead,
    ::testing::Values(ReadCase{"OneByteAt0x200", 0x200, 1, 1024},
                      ReadCase{"HeaderAtOddAddress", 0x101, 15, 1024},
                      ReadCase{"JustBelowOneKiB", 0x3FF, 1023, 1024},
                      ReadCase{"First8KiB", 0, 8192, 8192},
                      ReadCase{"LongMisaligned", 0x1001, 5000, 5000},
                      ReadCase{"LongUpToTheRomEnd", 0x100000 - 65536, 65536, 65536}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// The readable range ends at 0x80000000. From 0x7FFFFFF8 only 8 of 16 bytes are left, and from
// 0x7FFFFC00 only 1024 of 2048, so the count returned can be smaller than the count asked for.
TEST_F(Channel, ReadsNearTheEndOfDumpRomDeliverOnlyWhatIsThere)
{
    ASSERT_TRUE(link->initialise());
    uint8_t dest[16];
    EXPECT_EQ(link->read(0x7FFFFFFF, dest, 1), 1);
    EXPECT_EQ(link->read(0x7FFFFFF8, dest, 16), 8);
    std::vector<uint8_t> big(2048);
    EXPECT_EQ(link->read(0x7FFFFC00, big.data(), 2048), 1024);
    // Addresses from 0x80000000 on cannot be file offsets.
    EXPECT_EQ(link->read(0x80000000u, dest, 1), 0);
    // Start plus length passes 32 bits here and would wrap to 0x3F0, so a wrapped sum must not
    // make the request look valid.
    EXPECT_EQ(link->read(0xFFFFFFF0u, big.data(), 1024), 0);
}

TEST_F(Channel, ReadFailuresYieldZero)
{
    ASSERT_TRUE(link->initialise());
    sim::Faults faults;
    faults.dataFailFrom = 0x10000;
    reader->set_faults(faults);
    std::vector<uint8_t> dest(4096);
    EXPECT_EQ(link->read(0x10000, dest.data(), 4096), 0);
    // Repeats the failure with a short request, which is fetched with a different length than the
    // long one above.
    EXPECT_EQ(link->read(0x10000, dest.data(), 4), 0);
    // A read that runs into the failing range delivers what comes before it.
    EXPECT_EQ(link->read(0x10000 - 100, dest.data(), 4096), 100);

    reader->set_unplugged(true);
    EXPECT_EQ(link->read(0, dest.data(), 4096), 0);
    EXPECT_EQ(link->read(0, dest.data(), 1), 0);
}

TEST_F(Channel, SendFailsWhenCommandFileCannotBeWritten)
{
    sim::Faults faults;
    faults.commandReadOnly = true;
    reader->set_faults(faults);
    EXPECT_FALSE(link->initialise());
    const int32_t address = 0xA130F1;
    const int32_t value = 1;
    EXPECT_EQ(link->write(&address, &value, 1), 0);
    // The return values alone would not show whether a block got through, so the reader's own
    // count is checked as well.
    EXPECT_EQ(reader->counters().batches, 0u);
}

TEST_F(Channel, RefusesPartialBlocksAndEmptyBatches)
{
    // 700 is one full block and 188 bytes over. The whole buffer is refused, not just the
    // remainder, and byte 510 is where the first block's CRC would have gone.
    std::vector<uint8_t> blocks(700, 0);
    EXPECT_EQ(link->send(blocks.data(), 700), 0);
    EXPECT_EQ(link->send(blocks.data(), 0), 0);
    EXPECT_EQ(blocks[510], 0);   // nothing stamped
    ASSERT_TRUE(link->initialise());
    const int32_t address = 0;
    const int32_t value = 0;
    EXPECT_EQ(link->write(&address, &value, 0), 0);
    EXPECT_EQ(link->write(&address, &value, -3), 0);
    EXPECT_EQ(reader->counters().batches, 1u);   // the initialise command only
}

TEST_F(Channel, DurableWriteReplacesTheWholeContent)
{
    sim::PlainVolume volume;
    // The old content is longer than the new, so a write that did not cut the file would leave
    // 4997 old bytes behind the three.
    volume.files["OLD.BIN"] = std::vector<uint8_t>(5000, 1);
    const std::string root = platform->add_volume(volume);
    const std::string path = root + "/OLD.BIN";
    const uint8_t data[3] = {7, 8, 9};
    EXPECT_EQ(platform->write_durable(path, data, 3), 3u);
    std::vector<uint8_t> content;
    ASSERT_TRUE(platform->plain_file(root, "OLD.BIN", content));
    EXPECT_EQ(content, std::vector<uint8_t>({7, 8, 9}));
    // A path on no known volume reports zero bytes written.
    EXPECT_EQ(platform->write_durable("sim:/nowhere/X", data, 3), 0u);
}

// Counts the files opened for a run of reads and the one-off reads.
class CountingPlatform : public sim::SimPlatform {
public:
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override
    {
        ++opens;
        return sim::SimPlatform::open_uncached(path);
    }
    uint32_t read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset) override
    {
        ++oneOffReads;
        return sim::SimPlatform::read_uncached(path, buffer, length, offset);
    }
    bool is_regular_file(const std::string &path) override
    {
        // Counts each is_regular_file call whatever its path, so a test compares it over a short
        // stretch of calls.
        ++markerLookups;
        return sim::SimPlatform::is_regular_file(path);
    }
    int opens = 0;
    int oneOffReads = 0;
    int markerLookups = 0;
};

class HeldDataFile : public SimulatedDrives {
protected:
    void SetUp() override
    {
        // The base sets up a platform and link first; both are then replaced, and the reader is
        // added only afterwards so that it lives on the counting platform.
        SimulatedDrives::SetUp();
        auto counting = std::make_unique<CountingPlatform>();
        // Kept as a plain pointer because ownership moves to the platform member, through which
        // the counters are not reachable. It is valid as long as that platform is.
        counter = counting.get();
        platform = std::move(counting);
        set_platform(platform.get());
        // The link must be rebuilt after set_platform, or it would go on using the platform that
        // was just replaced.
        link = std::make_unique<ReaderLink>(current_platform());
        reader = add_reader("plain:1M:9");
        ASSERT_TRUE(link->find());
        ASSERT_TRUE(link->initialise());
        rom = reader->cartridge().rom();
        // Finding and initialising may open or read files too; the tests count from here.
        // markerLookups is not reset, so tests zero it or compare against an earlier value.
        counter->opens = 0;
        counter->oneOffReads = 0;
    }

    // Reads a mix of long and short requests and checks every byte.
    void read_and_check(int rounds)
    {
        std::vector<uint8_t> dest(65536);
        for (int i = 0; i < rounds; ++i) {
            // Starts three bytes past each 64 KiB step so that reads are misaligned. Keep rounds
            // at 15 or below: a sixteenth read would start at 983043 and run three bytes past the
            // 1 MiB ROM.
            const uint32_t address = static_cast<uint32_t>(i) * 65536 + 3;
            // Even rounds read 100 bytes and odd ones 65536, so short and long requests share the
            // same open file.
            const uint32_t length = i % 2 ? 65536 : 100;
            ASSERT_EQ(link->read(address, dest.data(), length), static_cast<int>(length));
            ASSERT_EQ(std::memcmp(dest.data(), rom.data() + address, length), 0) << "read " << i;
        }
    }

    CountingPlatform *counter = nullptr;
    std::shared_ptr<sim::Reader> reader;
    std::vector<uint8_t> rom;
};

TEST_F(HeldDataFile, OneOpenForAllReadsOfAnOperation)
{
    {
        // The marker is looked up for the opening only: the mount at the
        // root keeps telling that the volume is the same.
        const ReaderLink::DataFileHold hold(*link);
        // Zeroed after the hold is made, yet one lookup is still expected below: the file is
        // opened by the first read, not by the hold itself.
        counter->markerLookups = 0;
        read_and_check(8);
        EXPECT_EQ(counter->opens, 1);
        EXPECT_EQ(counter->markerLookups, 1);
        // Commands between the reads do not look it up either, and still
        // reach the reader.
        const uint64_t batches = reader->counters().batches;
        const int32_t address = 0x7F;
        const int32_t value = 1;
        // Alternates commands and reads, since a command must neither close the held file nor
        // cause a new marker lookup.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(link->write(&address, &value, 1), 512);
            read_and_check(1);
        }
        EXPECT_EQ(reader->counters().batches, batches + 3);
        EXPECT_EQ(counter->markerLookups, 1);
    }
    // Without a hold each command looks for the marker before writing.
    const int32_t address = 0x7F;
    const int32_t value = 1;
    const int lookups = counter->markerLookups;
    ASSERT_EQ(link->write(&address, &value, 1), 512);
    EXPECT_EQ(counter->markerLookups, lookups + 1);
    // Once the hold is gone every read opens the file for itself again.
    const int before = counter->oneOffReads;
    // Three reads, one of them 64 KiB long, add exactly three one-off reads, and opens stays where
    // the hold left it.
    read_and_check(3);
    EXPECT_EQ(counter->opens, 1);
    EXPECT_EQ(counter->oneOffReads, before + 3);

    // A second hold does not inherit the first one's file: its first read opens anew, and the
    // following read shares that.
    const ReaderLink::DataFileHold next(*link);
    read_and_check(2);
    EXPECT_EQ(counter->opens, 2);
}

// A failed read gives up the held file but does not reopen it at once: opens is still 1 after the
// failure and becomes 2 with the next read. The hold thus recovers by itself once the fault is
// gone.
TEST_F(HeldDataFile, AFailedReadOpensTheFileAgain)
{
    const ReaderLink::DataFileHold hold(*link);
    sim::Faults faults;
    faults.dataFailFrom = 0x10000;
    reader->set_faults(faults);
    std::vector<uint8_t> dest(4096);
    ASSERT_EQ(link->read(0, dest.data(), 4096), 4096);
    EXPECT_EQ(link->read(0x10000, dest.data(), 4096), 0);
    EXPECT_EQ(counter->opens, 1);
    reader->set_faults(sim::Faults());
    ASSERT_EQ(link->read(0x10000, dest.data(), 4096), 4096);
    EXPECT_EQ(std::memcmp(dest.data(), rom.data() + 0x10000, 4096), 0);
    EXPECT_EQ(counter->opens, 2);
}

// Whatever takes the reader's volume away mid-operation, the file kept open
// is never read again: not while the volume is gone, nor once a volume (even
// the same reader, mounted anew) stands at its root again.
struct DisruptionCase {
    const char *name;
    // Receives the platform, the root the reader had before the disruption, and the reader.
    std::function<void(sim::SimPlatform &, const std::string &, sim::Reader &)> disrupt;
    // Where the reader's volume is afterwards: 0 gone, 1 at its root, 2 elsewhere.
    int after;
};

const DisruptionCase kDisruptionCases[] = {
    {"unplugged", [](sim::SimPlatform &, const std::string &, sim::Reader &r) { r.set_unplugged(true); }, 1},
    {"removed", [](sim::SimPlatform &p, const std::string &root, sim::Reader &) { p.remove_volume(root); }, 0},
    {"mounted anew", [](sim::SimPlatform &p, const std::string &root, sim::Reader &) {
         // Differs from the "moved" row only in the last argument: with false the reader ends up
         // at its old root, with true at another one.
         p.hide_volume(root, 1, false);
         p.volumes();
     }, 1},
    {"moved", [](sim::SimPlatform &p, const std::string &root, sim::Reader &) {
         p.hide_volume(root, 1, true);
         p.volumes();
     }, 2},
};

class VolumeDisruptions : public HeldDataFile, public ::testing::WithParamInterface<DisruptionCase> {};

TEST_P(VolumeDisruptions, ReadsFailOnceTheVolumeIsNoLongerTheBoundOne)
{
    const DisruptionCase &c = GetParam();
    // Taken before the disruption, since afterwards the reader may have no root or a different
    // one.
    const std::string root = platform->root_of(reader);
    const ReaderLink::DataFileHold hold(*link);
    std::vector<uint8_t> dest(4096);
    // Makes sure a file is really held open before the volume is disturbed; otherwise the reads
    // below would not test a stale one.
    ASSERT_EQ(link->read(0, dest.data(), 4096), 4096);
    c.disrupt(*platform, root, *reader);
    const std::string now = platform->root_of(reader);
    // Checks that the simulation did what the row promises before the link is judged. An unplugged
    // reader still counts as 1, because its volume stays listed at the root.
    ASSERT_EQ(c.after, now.empty() ? 0 : now == root ? 1 : 2) << now;
    // Long, short and at another offset: the refusal must last, and a later read must not quietly
    // bind to the volume that is there now.
    EXPECT_EQ(link->read(0, dest.data(), 4096), 0);
    EXPECT_EQ(link->read(0, dest.data(), 1), 0);
    EXPECT_EQ(link->read(0x1000, dest.data(), 4096), 0);
    // Nor is a command written there.
    const uint64_t batches = reader->counters().batches;
    const int32_t address = 0x7F;
    const int32_t value = 1;
    EXPECT_EQ(link->write(&address, &value, 1), 0);
    EXPECT_EQ(reader->counters().batches, batches);
}

// Test names may hold only letters, digits and underscores, and a row such as "mounted anew" has a
// space, so the names go through case_name.
INSTANTIATE_TEST_SUITE_P(Ways, VolumeDisruptions, ::testing::ValuesIn(kDisruptionCases),
                         [](const ::testing::TestParamInfo<DisruptionCase> &info) { return case_name(info.param.name); });

} // namespace
