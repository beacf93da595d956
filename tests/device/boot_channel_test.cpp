/*
 * Checks the boot channel from the search for a reader down to the bytes of each command block.
 * Most tests add simulated volumes, let `find` bind the link, send a command and then decode what
 * the reader received with `last_batch`. Commands need that successful search first, while
 * `readFile` takes a path and works without one. Sending calls return the bytes written to the
 * reader, in blocks of 512, and 0 when nothing went out. Fault and unplug settings on the
 * simulated reader cover the failing paths.
 */
#include "sim_fixture.h"

#include "device/reader_flash.h"

namespace {

using protocol::BootCode;

// The command log keeps the raw byte, and a scoped enum does not convert to it by itself.
uint8_t code_of(BootCode code)
{
    return static_cast<uint8_t>(code);
}

class BootChannel : public SimulatedDrives {};

// Reader is a full simulated reader, Stick has no marker file, and FixedWithMarker has one but is
// not removable, so the search must pass over it.
enum class Drive { Reader, Stick, FixedWithMarker };

struct BootScanCase {
    const char *name;
    std::vector<Drive> drives;
    int reader; // the volume found (its place in the list), -1 for none
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BootScanCase &c, std::ostream *out)
{
    *out << c.name;
}

class BootScan : public BootChannel, public ::testing::WithParamInterface<BootScanCase> {};

// Adds the row's drives in order, so a drive's place in the row is also its place in the volume
// list.
TEST_P(BootScan, FindsTheFirstReaderInVolumeOrder)
{
    for (Drive drive : GetParam().drives) {
        if (drive == Drive::Reader) {
            add_reader();
            continue;
        }
        sim::PlainVolume volume;
        if (drive == Drive::FixedWithMarker) {
            volume.removable = false;
            // FW300 differs from the FW305 expected of a reader, so the tag check also fails if
            // this disk is picked.
            volume.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW300");
        }
        platform->add_volume(volume);
    }
    const int reader = GetParam().reader;
    EXPECT_EQ(boot->find(), reader >= 0);
    // The sign is tested before indexing, because -1 turned into `size_t` would be far past the
    // end of the list.
    EXPECT_EQ(boot->root(), reader >= 0 ? platform->volumes()[size_t(reader)] : std::string());
    EXPECT_EQ(boot->tag(), reader >= 0 ? "GEN_PCB02_FW305" : "");
}

// In TwoReadersFirstWins both readers carry the same tag, so only the root tells which one was
// taken.
INSTANTIATE_TEST_SUITE_P(
    Boot, BootScan,
    ::testing::Values(BootScanCase{"OneReader", {Drive::Reader}, 0},
                      BootScanCase{"FixedDriveSkipped", {Drive::FixedWithMarker, Drive::Reader}, 1},
                      BootScanCase{"StickSkipped", {Drive::Stick, Drive::Stick, Drive::Reader}, 2},
                      BootScanCase{"TwoReadersFirstWins", {Drive::Reader, Drive::Reader}, 0},
                      BootScanCase{"NoneFound", {Drive::Stick, Drive::FixedWithMarker, Drive::Stick}, -1},
                      BootScanCase{"NoDrives", {}, -1}),
    [](const ::testing::TestParamInfo<BootScanCase> &info) { return std::string(info.param.name); });

// The tag outlives a failed search, so a tag that is filled in does not show that a reader is
// bound.
TEST_F(BootChannel, FailedSearchKeepsTheEarlierTag)
{
    add_reader();
    ASSERT_TRUE(boot->find());
    platform->add_volume(sim::PlainVolume());
    // The reader was added first, so the front of the list is the reader; what remains is a volume
    // without a marker.
    ASSERT_TRUE(platform->remove_volume(platform->volumes().front()));
    EXPECT_FALSE(boot->find());
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW305");
}

// The marker holds 20 characters. The tag stops after 16, which keeps the five X and drops the
// four Y.
TEST_F(BootChannel, SixteenByteTagReadsAsSixteenCharacters)
{
    sim::PlainVolume volume;
    volume.files["V-DRIVER.DMP"] = marker_file("BOOT_GEN301XXXXXYYYY");
    platform->add_volume(volume);
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "BOOT_GEN301XXXXX");
}

TEST_F(BootChannel, SetFlagBlock)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(boot->setFlag(1), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_TRUE(protocol::well_formed(sent.data()));
    const protocol::Command command = protocol::decode(sent.data());
    EXPECT_TRUE(command.is(BootCode::SetFlag));
    // The flag in the address's second byte, nothing else in it.
    EXPECT_EQ(command.address, 0x100u);
    // Flag 1 in the second byte gives 1 << 8 = 0x100, and `boot_flag_of` must turn that back into
    // 1.
    EXPECT_EQ(protocol::boot_flag_of(command), 1);
    EXPECT_TRUE(reader->boot_flag());
    EXPECT_EQ(reader->counters().blocksRejected, 0u);
}

struct SimpleCommand {
    const char *name;
    // A plain function pointer, filled from lambdas without captures. The link is passed in at the
    // call, since the table is built before any fixture exists.
    uint32_t (*send)(BootLink &boot);
    BootCode code;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SimpleCommand &c, std::ostream *out)
{
    *out << c.name;
}

class SimpleCommands : public BootChannel, public ::testing::WithParamInterface<SimpleCommand> {};

TEST_P(SimpleCommands, BuildOneBlockWithClassAndCode)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(GetParam().send(*boot), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_TRUE(protocol::decode(sent.data()).is(GetParam().code));
    // The loop leaves out bytes 0 to 2 and the last two. Everything between must be zero, which
    // holds only because the rows pass 0 as flag or address: `setFlag(1)` would put a 1 in the
    // address.
    for (int i = 3; i < 510; ++i)
        ASSERT_EQ(sent[i], 0) << "byte " << i;
    ASSERT_EQ(reader->command_log().size(), 1u);
    EXPECT_EQ(reader->command_log()[0].code, code_of(GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Boot, SimpleCommands,
    ::testing::Values(SimpleCommand{"Restart", [](BootLink &boot) { return boot.restart(); }, BootCode::Restart},
                      SimpleCommand{"UpdateInit", [](BootLink &boot) { return boot.updateInit(); },
                                    BootCode::UpdateInit},
                      SimpleCommand{"FlagZero", [](BootLink &boot) { return boot.setFlag(0); }, BootCode::SetFlag},
                      SimpleCommand{"EraseAtZero", [](BootLink &boot) { return boot.erase(0); }, BootCode::Erase}),
    [](const ::testing::TestParamInfo<SimpleCommand> &info) { return std::string(info.param.name); });

TEST_F(BootChannel, EraseCarriesTheBankAddress)
{
    // Only the boot loader erases.
    sim::ReaderOptions options;
    options.startInBootloader = true;
    auto reader = add_reader("plain:1M", options);
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(boot->erase(0x0800A000), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    const protocol::Command command = protocol::decode(sent.data());
    EXPECT_TRUE(command.is(BootCode::Erase));
    EXPECT_EQ(command.address, 0x0800A000u);
    // The simulated flash is read back, so this shows that the command was carried out and not
    // just sent.
    EXPECT_EQ(reader->flash(0x0800A000, 1024), std::vector<uint8_t>(1024, 0xFF));
}

TEST_F(BootChannel, WriteOfOneBankIsFourBlocksInOneWrite)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    // Switched on after the search, so that the accesses made by `find` are not counted with the
    // write.
    platform->set_access_log(true);
    // The result counts command blocks, not payload: 1024 bytes of data go out as 4 blocks of 512,
    // which is 2048.
    ASSERT_EQ(boot->write(0x08004000, data.data(), 1024), 2048u);

    const auto accesses = platform->accesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].kind, sim::PlatformAccess::Write);
    EXPECT_EQ(accesses[0].length, 2048u);

    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 2048u);
    for (int i = 0; i < 4; ++i) {
        const uint8_t *block = sent.data() + 512 * i;
        EXPECT_TRUE(protocol::well_formed(block));
        const protocol::Command command = protocol::decode(block);
        EXPECT_TRUE(command.is(BootCode::Write));
        // The address moves on by the payload of a block, not by its size: 0x08004000, 0x08004100,
        // 0x08004200, 0x08004300.
        EXPECT_EQ(command.address, 0x08004000u + 0x100u * i);
        EXPECT_EQ(command.count, 256);
        // One check for two values: the OR is zero only if both are.
        EXPECT_EQ(command.value | block[11], 0);
        EXPECT_EQ(std::memcmp(block + protocol::kWriteDataOffset, data.data() + 256 * i, 256), 0);
        // The space between the payload and the last two bytes must be zero, not left over from
        // other data.
        for (size_t j = protocol::kWriteDataOffset + 256; j < 510; ++j)
            ASSERT_EQ(block[j], 0);
    }
}

// 300 bytes split into 256 and 44. The short chunk still takes a whole block, so 1024 bytes are
// sent, and its address is 0x08004400 + 0x100.
TEST_F(BootChannel, WriteCutsTheLastChunkShort)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    const std::vector<uint8_t> data(300, 0x42);
    ASSERT_EQ(boot->write(0x08004400, data.data(), 300), 1024u);
    const std::vector<uint8_t> sent = reader->last_batch();
    EXPECT_EQ(protocol::decode(sent.data()).count, 256);
    const protocol::Command last = protocol::decode(sent.data() + 512);
    EXPECT_EQ(last.address, 0x08004500u);
    EXPECT_EQ(last.count, 44);
    EXPECT_EQ(sent[512 + protocol::kWriteDataOffset + 43], 0x42);
    // Offset 43 holds the last of the 44 bytes, so offset 44 is the first that must be padding.
    EXPECT_EQ(sent[512 + protocol::kWriteDataOffset + 44], 0);
    // With no data there is no block to send, and the result is the same 0 as for a failure.
    EXPECT_EQ(boot->write(0x08004400, data.data(), 0), 0u);
}

TEST_F(BootChannel, ChecksumOfTheBootLoaderBanks)
{
    add_reader();
    ASSERT_TRUE(boot->find());
    uint8_t bank[reader_flash::kBankSize];
    for (int i = 0; i < reader_flash::kBootBanks; ++i) {
        reader_flash::bootloader_bank(i, bank);
        // Compares the reader's answer with a checksum worked out here from the same bank.
        // `checksum` returns an optional, and an empty one never equals a number, so a missing
        // answer fails too.
        EXPECT_EQ(boot->checksum(reader_flash::kFlashBase + i * reader_flash::kBankSize), reader_flash::bank_checksum(bank, sizeof bank));
    }
}

TEST_F(BootChannel, ChecksumWithoutMarkerFileHasNoAnswerAndSendsNothing)
{
    sim::PlainVolume volume;
    const std::string root = platform->add_volume(volume);
    ASSERT_FALSE(boot->find());
    // An empty optional keeps "no answer" apart from every possible checksum, 0 included.
    EXPECT_EQ(boot->checksum(0x08004000), std::nullopt);
    std::vector<uint8_t> content;
    EXPECT_FALSE(platform->plain_file(root, "CMD.CMD", content)) << "no command file beside no marker";
}

// The marker still holds the answer to the last query that went out; one
// that could not be sent, or whose answer cannot be read, has none.
TEST_F(BootChannel, ChecksumOfAQueryThatDidNotGoOutHasNoAnswer)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    // Leaves a valid answer in the marker. The later queries use the same address, so a stale
    // answer would look correct and only `nullopt` shows that it was not reused.
    ASSERT_TRUE(boot->checksum(reader_flash::kFlashBase).has_value());
    sim::Faults faults;
    faults.commandReadOnly = true;
    reader->set_faults(faults);
    EXPECT_EQ(boot->checksum(reader_flash::kFlashBase), std::nullopt);
    // Clears the read-only fault first, so that the next query can go out and only its answer is
    // lost.
    faults = sim::Faults();
    faults.unplugAfterAccesses = 1; // the query is written, the answer is never read
    reader->set_faults(faults);
    EXPECT_EQ(boot->checksum(reader_flash::kFlashBase), std::nullopt);
    // The first and third queries arrived; the second was stopped by the read-only command file.
    EXPECT_EQ(reader->command_log().size(), 2u);
}

TEST_F(BootChannel, CommandsGoToTheReaderFoundEvenAfterOtherDrivesAppear)
{
    platform->add_volume(sim::PlainVolume());
    auto reader = add_reader();
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->root(), platform->volumes()[1]);
    ASSERT_EQ(boot->restart(), 512u);
    EXPECT_EQ(reader->counters().restarts, 1u);
    // Added after the search, so it is a working reader that the link was never bound to when the
    // first one is unplugged.
    auto other = add_reader();
    reader->set_unplugged(true);
    EXPECT_EQ(boot->restart(), 0u);
    EXPECT_EQ(boot->updateInit(), 0u);
    EXPECT_EQ(other->counters().batches, 0u);
}

TEST_F(BootChannel, ShortReadsTransferTwoSectorsAndDeliverOnlyRealBytes)
{
    sim::PlainVolume volume;
    std::vector<uint8_t> file(1500);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i);
    volume.files["F.BIN"] = file;
    const std::string root = platform->add_volume(volume);
    const std::string path = root + "/F.BIN";
    platform->set_access_log(true);

    uint8_t out[600] = {};
    // The access starts at 1024, before the wanted offset 1030, and asks for 2048 bytes although
    // 16 are wanted. The first 6 bytes read must be skipped, so that `out[0]` is the byte at 1030,
    // which is 1030 mod 256 = 6.
    EXPECT_EQ(boot->readFile(path, out, 16, 1030), 16u);
    EXPECT_EQ(out[0], file[1030]);
    ASSERT_EQ(platform->accesses().size(), 1u);
    EXPECT_EQ(platform->accesses()[0].offset, 1024);
    EXPECT_EQ(platform->accesses()[0].length, 2048u);
    // Past the end of the file only the bytes that exist are delivered.
    EXPECT_EQ(boot->readFile(path, out, 600, 1400), 100u);
    // An offset past the 1500 bytes and a missing file both give 0, so the caller cannot tell them
    // apart by the result.
    EXPECT_EQ(boot->readFile(path, out, 16, 1600), 0u);
    EXPECT_EQ(boot->readFile(root + "/NONE", out, 16, 0), 0u);
}

} // namespace
