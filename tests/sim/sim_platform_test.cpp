#include "sim/sim_platform.h"

#include "device/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

struct FaultCase {
    const char *text;
    bool ok;
};

class FaultTexts : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTexts, ParseAsTheCommandLineWritesThem)
{
    sim::Faults faults;
    std::string error;
    EXPECT_EQ(sim::parse_fault(GetParam().text, faults, &error), GetParam().ok);
    EXPECT_EQ(error.empty(), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Sim, FaultTexts,
                         ::testing::Values(FaultCase{"unplugged", true}, FaultCase{"unplug-after-reads=3", true},
                                           FaultCase{"cmd-readonly", true}, FaultCase{"cmd-readonly-after=0", true},
                                           FaultCase{"dump-fail-from=0x100000", true}, FaultCase{"bad-bank=24", true},
                                           FaultCase{"bad-bank=25", false}, FaultCase{"bad-bank=-1", false},
                                           FaultCase{"unplugged=1", false}, FaultCase{"dump-fail-from=", false},
                                           FaultCase{"dump-fail-from=12zz", false}, FaultCase{"melt", false},
                                           FaultCase{"unplug-after-access=0", true}, FaultCase{"drop-cmd=1", true},
                                           FaultCase{"drop-cmd=0", false}, FaultCase{"replug=3", true},
                                           FaultCase{"replug", false}, FaultCase{"unplug-after-reads=-0", false},
                                           FaultCase{"unplug-after-reads=99999999999999999999", false}));

TEST(FaultTexts, SetTheirFields)
{
    sim::Faults faults;
    ASSERT_TRUE(sim::parse_fault("dump-fail-from=0x100000", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("bad-bank=7", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("unplug-after-reads=12", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("cmd-readonly-after=4", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("unplug-after-access=9", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("drop-cmd=2", faults, nullptr));
    ASSERT_TRUE(sim::parse_fault("replug=5", faults, nullptr));
    EXPECT_EQ(faults.dataFailFrom, 0x100000);
    EXPECT_EQ(faults.failingBank, 7);
    EXPECT_EQ(faults.unplugAfterDataReads, 12);
    EXPECT_EQ(faults.commandReadOnlyAfter, 4);
    EXPECT_EQ(faults.unplugAfterAccesses, 9);
    EXPECT_EQ(faults.dropCommand, 2);
    EXPECT_EQ(faults.replugAfterRestart, 5);
    EXPECT_FALSE(faults.unplugged);
}

TEST(InstallSimulatedReader, AddsTheReaderAfterTheRealVolumes)
{
    char dir[] = "/tmp/mdreader-real-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("MDREADER_VOLUMES", dir, 1);

    std::string error;
    EXPECT_EQ(sim::install_simulated_reader("plain:5M", &error), nullptr);
    EXPECT_FALSE(error.empty());

    sim::ReaderOptions options;
    options.firmwareVersion = 306;
    auto reader = sim::install_simulated_reader("ssf2:5M", options, &error);
    ASSERT_NE(reader, nullptr) << error;
    ASSERT_TRUE(find_device("c:"));
    EXPECT_EQ(device_state.driveLetter, 'E');
    EXPECT_STREQ(device_state.volumeLabel, sim::kReaderLabel);
    char tag[20];
    copy_firmware_tag(tag);
    EXPECT_STREQ(tag, "GEN_PCB02_FW306");
    ASSERT_EQ(init_device(), 512);
    std::vector<uint8_t> head(8192);
    ASSERT_EQ(dev_read(0, head.data(), 8192), 8192);
    EXPECT_EQ(std::memcmp(head.data(), reader->cartridge().rom().data(), 8192), 0);

    sim::uninstall_simulated_reader();
    EXPECT_FALSE(find_device("c:"));
    unsetenv("MDREADER_VOLUMES");
    rmdir(dir);
}

TEST(SimPlatformBase, DelegatesWhatIsNotSimulated)
{
    sim::SimPlatform inner;
    const std::string innerRoot = inner.add_volume(sim::PlainVolume());
    sim::SimPlatform outer(&inner);
    auto reader = std::make_shared<sim::Reader>();
    const std::string root = outer.add_reader(reader, "R", false);
    const std::vector<std::string> volumes = outer.volumes();
    EXPECT_EQ(volumes, std::vector<std::string>({innerRoot, root}));
    EXPECT_TRUE(outer.is_removable(innerRoot));
    EXPECT_FALSE(outer.is_removable(root));
    std::string label;
    ASSERT_TRUE(outer.volume_label(root, label));
    EXPECT_EQ(label, "R");
    uint8_t byte;
    ASSERT_EQ(outer.write_durable(innerRoot + "/NOTE.TXT", "x", 1), 1u);
    EXPECT_EQ(outer.read_uncached(innerRoot + "/NOTE.TXT", &byte, 1, 0), 1u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(outer.read_uncached("sim:/volume0/V-DRIVER.DMP", &byte, 1, 0), 0u);
    EXPECT_EQ(outer.write_durable("sim:/volume0/CMD.CMD", &byte, 1), 0u);
}

} // namespace
