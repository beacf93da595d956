#include "sim_fixture.h"

#include "device/reader_flash.h"

namespace {

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class BootChannel : public SimulatedDrives {
protected:
    void SetUp() override
    {
        SimulatedDrives::SetUp();
        std::memset(boot_device_tag, 0, sizeof boot_device_tag);
        boot_drive_letter = 0;
    }
};

enum class Drive { Reader, Stick, FixedWithMarker };

struct BootScanCase {
    const char *name;
    std::vector<Drive> drives;
    bool found;
    char letter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BootScanCase &c, std::ostream *out)
{
    *out << c.name;
}

class BootScan : public BootChannel, public ::testing::WithParamInterface<BootScanCase> {};

TEST_P(BootScan, ScansDToZ)
{
    for (Drive drive : GetParam().drives) {
        if (drive == Drive::Reader) {
            add_reader();
            continue;
        }
        sim::PlainVolume volume;
        if (drive == Drive::FixedWithMarker) {
            volume.removable = false;
            volume.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW300");
        }
        platform->add_volume(volume);
    }
    EXPECT_EQ(boot_find_device(), GetParam().found);
    EXPECT_EQ(boot_drive_letter, GetParam().letter);
    if (GetParam().found)
        EXPECT_STREQ(boot_device_tag, "GEN_PCB02_FW305");
    else
        EXPECT_STREQ(boot_device_tag, "");
}

INSTANTIATE_TEST_SUITE_P(
    Boot, BootScan,
    ::testing::Values(BootScanCase{"OneReader", {Drive::Reader}, true, 'D'},
                      BootScanCase{"FixedDriveSkipped", {Drive::FixedWithMarker, Drive::Reader}, true, 'E'},
                      BootScanCase{"StickSkipped", {Drive::Stick, Drive::Stick, Drive::Reader}, true, 'F'},
                      BootScanCase{"TwoReadersFirstWins", {Drive::Reader, Drive::Reader}, true, 'D'},
                      BootScanCase{"NoneFoundKeepsLastLetter", {Drive::Stick, Drive::FixedWithMarker, Drive::Stick},
                                   false, 'F'},
                      BootScanCase{"NoDrives", {}, false, 0}),
    [](const ::testing::TestParamInfo<BootScanCase> &info) { return std::string(info.param.name); });

TEST_F(BootChannel, FailedSearchKeepsTheEarlierTag)
{
    add_reader();
    ASSERT_TRUE(boot_find_device());
    platform = std::make_unique<sim::SimPlatform>();
    set_platform(platform.get());
    platform->add_volume(sim::PlainVolume());
    EXPECT_FALSE(boot_find_device());
    EXPECT_STREQ(boot_device_tag, "GEN_PCB02_FW305");
}

TEST_F(BootChannel, SixteenByteTagReadsAsSixteenCharacters)
{
    sim::PlainVolume volume;
    volume.files["V-DRIVER.DMP"] = marker_file("BOOT_GEN301XXXXXYYYY");
    platform->add_volume(volume);
    ASSERT_TRUE(boot_find_device());
    EXPECT_STREQ(boot_device_tag, "BOOT_GEN301XXXXX");
}

TEST_F(BootChannel, SetFlagBlock)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot_find_device());
    ASSERT_EQ(boot_set_flag(1), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_EQ(sent[0], 0x5A);
    EXPECT_EQ(sent[1], 0xF0);
    EXPECT_EQ(sent[2], 0x07);
    EXPECT_EQ(sent[3], 0);
    EXPECT_EQ(sent[4], 1);
    EXPECT_EQ(sent[5], 0);
    EXPECT_EQ(sent[6], 0);
    EXPECT_EQ(command_block_crc(sent.data(), 512), sent[510] << 8 | sent[511]);
    EXPECT_TRUE(reader->boot_flag());
    EXPECT_EQ(reader->counters().blocksRejected, 0u);
}

struct SimpleCommand {
    const char *name;
    uint32_t (*send)();
    uint8_t code;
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
    ASSERT_TRUE(boot_find_device());
    ASSERT_EQ(GetParam().send(), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_EQ(sent[1] | sent[2] << 8, 0xF0 | GetParam().code << 8);
    for (int i = 3; i < 510; ++i)
        ASSERT_EQ(sent[i], 0) << "byte " << i;
    ASSERT_EQ(reader->command_log().size(), 1u);
    EXPECT_EQ(reader->command_log()[0].code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Boot, SimpleCommands,
    ::testing::Values(SimpleCommand{"Restart", [] { return boot_restart(); }, 0xFF},
                      SimpleCommand{"UpdateInit", [] { return boot_update_init(); }, 0x0A},
                      SimpleCommand{"FlagZero", [] { return boot_set_flag(0); }, 0x07},
                      SimpleCommand{"EraseAtZero", [] { return boot_erase(0); }, 0xE0}),
    [](const ::testing::TestParamInfo<SimpleCommand> &info) { return std::string(info.param.name); });

TEST_F(BootChannel, EraseCarriesTheBankAddress)
{
    // Only the boot loader erases.
    sim::ReaderOptions options;
    options.startInBootloader = true;
    auto reader = add_reader("plain:1M", options);
    ASSERT_TRUE(boot_find_device());
    ASSERT_EQ(boot_erase(0x0800A000), 512u);
    const std::vector<uint8_t> sent = reader->last_batch();
    EXPECT_EQ(sent[2], 0xE0);
    EXPECT_EQ(le32(sent.data() + 3), 0x0800A000u);
    EXPECT_EQ(reader->flash(0x0800A000, 1024), std::vector<uint8_t>(1024, 0xFF));
}

TEST_F(BootChannel, WriteOfOneBankIsFourBlocksInOneWrite)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot_find_device());
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    platform->set_access_log(true);
    ASSERT_EQ(boot_write(0x08004000, data.data(), 1024), 2048u);

    const auto accesses = platform->accesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].kind, sim::PlatformAccess::Write);
    EXPECT_EQ(accesses[0].length, 2048u);

    const std::vector<uint8_t> sent = reader->last_batch();
    ASSERT_EQ(sent.size(), 2048u);
    for (int i = 0; i < 4; ++i) {
        const uint8_t *block = sent.data() + 512 * i;
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[1], 0xF0);
        EXPECT_EQ(block[2], 0xE4);
        EXPECT_EQ(le32(block + 3), 0x08004000u + 0x100u * i);
        EXPECT_EQ(block[7] | block[8] << 8, 256);
        EXPECT_EQ(block[9] | block[10] | block[11], 0);
        EXPECT_EQ(std::memcmp(block + 12, data.data() + 256 * i, 256), 0);
        for (int j = 12 + 256; j < 510; ++j)
            ASSERT_EQ(block[j], 0);
        EXPECT_EQ(command_block_crc(block, 512), block[510] << 8 | block[511]);
    }
}

TEST_F(BootChannel, WriteCutsTheLastChunkShort)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot_find_device());
    const std::vector<uint8_t> data(300, 0x42);
    ASSERT_EQ(boot_write(0x08004400, data.data(), 300), 1024u);
    const std::vector<uint8_t> sent = reader->last_batch();
    EXPECT_EQ(sent[7] | sent[8] << 8, 256);
    EXPECT_EQ(le32(sent.data() + 512 + 3), 0x08004500u);
    EXPECT_EQ(sent[512 + 7] | sent[512 + 8] << 8, 44);
    EXPECT_EQ(sent[512 + 12 + 43], 0x42);
    EXPECT_EQ(sent[512 + 12 + 44], 0);
    EXPECT_EQ(boot_write(0x08004400, data.data(), 0), 0u);
}

TEST_F(BootChannel, ChecksumOfTheBootLoaderBanks)
{
    add_reader();
    ASSERT_TRUE(boot_find_device());
    uint8_t bank[reader_flash::kBankSize];
    for (int i = 0; i < reader_flash::kBootBanks; ++i) {
        reader_flash::bootloader_bank(i, bank);
        EXPECT_EQ(boot_checksum(reader_flash::kFlashBase + i * reader_flash::kBankSize), reader_flash::bank_checksum(bank, sizeof bank));
    }
}

TEST_F(BootChannel, ChecksumWithoutMarkerFileHasNoAnswerAndSendsNothing)
{
    sim::PlainVolume volume;
    const std::string root = platform->add_volume(volume);
    ASSERT_FALSE(boot_find_device());
    boot_drive_letter = 'D';
    EXPECT_EQ(boot_checksum(0x08004000), std::nullopt);
    std::vector<uint8_t> content;
    EXPECT_FALSE(platform->plain_file(root, "CMD.CMD", content)) << "no command file beside no marker";
}

// The marker still holds the answer to the last query that went out; one
// that could not be sent, or whose answer cannot be read, has none.
TEST_F(BootChannel, ChecksumOfAQueryThatDidNotGoOutHasNoAnswer)
{
    auto reader = add_reader();
    ASSERT_TRUE(boot_find_device());
    ASSERT_TRUE(boot_checksum(reader_flash::kFlashBase).has_value());
    sim::Faults faults;
    faults.commandReadOnly = true;
    reader->set_faults(faults);
    EXPECT_EQ(boot_checksum(reader_flash::kFlashBase), std::nullopt);
    faults = sim::Faults();
    faults.unplugAfterAccesses = 1; // the query is written, the answer is never read
    reader->set_faults(faults);
    EXPECT_EQ(boot_checksum(reader_flash::kFlashBase), std::nullopt);
    EXPECT_EQ(reader->command_log().size(), 2u);
}

TEST_F(BootChannel, CommandsGoToTheLetterFoundEvenAfterOtherDrivesAppear)
{
    platform->add_volume(sim::PlainVolume());
    auto reader = add_reader();
    ASSERT_TRUE(boot_find_device());
    EXPECT_EQ(boot_drive_letter, 'E');
    ASSERT_EQ(boot_restart(), 512u);
    EXPECT_EQ(reader->counters().restarts, 1u);
    reader->set_unplugged(true);
    EXPECT_EQ(boot_restart(), 0u);
    boot_drive_letter = 'Q';
    EXPECT_EQ(boot_update_init(), 0u);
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
    EXPECT_EQ(boot_read_file(path.c_str(), out, 16, 1030), 16u);
    EXPECT_EQ(out[0], file[1030]);
    ASSERT_EQ(platform->accesses().size(), 1u);
    EXPECT_EQ(platform->accesses()[0].offset, 1024);
    EXPECT_EQ(platform->accesses()[0].length, 2048u);
    // Past the end of the file only the bytes that exist are delivered.
    EXPECT_EQ(boot_read_file(path.c_str(), out, 600, 1400), 100u);
    EXPECT_EQ(boot_read_file(path.c_str(), out, 16, 1600), 0u);
    EXPECT_EQ(boot_read_file((root + "/NONE").c_str(), out, 16, 0), 0u);
}

} // namespace
