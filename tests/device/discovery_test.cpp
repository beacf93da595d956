#include "sim_fixture.h"

#include <algorithm>

namespace {

// What stands on the drives D:, E:, ... in a scan case.
enum class Drive {
    Reader,           // a simulated reader, label "MD READER"
    ReaderNoLabel,    // removable, valid marker, label cannot be read
    Stick,            // removable, no marker, label "STICK"
    FixedWithMarker,  // not removable, holds a valid marker
    ShortMarker,      // removable, marker ends before 0x8000
};

struct ScanCase {
    const char *name;
    std::vector<Drive> drives;
    int reader;           // the volume found (its place in the list), -1 for none
    const char *label;    // the label the link gives afterwards
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScanCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScanRules : public SimulatedDrives, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanRules, FindsTheFirstReaderInVolumeOrder)
{
    const ScanCase &c = GetParam();
    std::vector<std::string> roots;
    for (Drive drive : c.drives) {
        sim::PlainVolume volume;
        switch (drive) {
        case Drive::Reader:
            add_reader();
            roots.push_back(platform->volumes().back());
            continue;
        case Drive::ReaderNoLabel:
            volume.labelReadable = false;
            volume.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW305");
            break;
        case Drive::Stick:
            volume.label = "STICK";
            break;
        case Drive::FixedWithMarker:
            volume.removable = false;
            volume.label = "FIXED";
            volume.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW999");
            break;
        case Drive::ShortMarker:
            volume.label = "SHORT";
            volume.files["V-DRIVER.DMP"] = marker_file("", 0x7FF0);
            break;
        }
        roots.push_back(platform->add_volume(volume));
    }
    EXPECT_EQ(link->find(), c.reader >= 0);
    EXPECT_EQ(link->label(), c.label);
    EXPECT_EQ(link->root(), c.reader >= 0 ? roots[static_cast<size_t>(c.reader)] : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, ScanRules,
    ::testing::Values(
        ScanCase{"OneReader", {Drive::Reader}, 0, "MD READER"},
        // The stick's label is not the reader's: a reader whose label cannot
        // be read has none.
        ScanCase{"StickIsPassedOverAndItsLabelIsNotTheReaders", {Drive::Stick, Drive::ReaderNoLabel}, 1, ""},
        ScanCase{"FixedDriveWithMarkerIsSkipped", {Drive::FixedWithMarker, Drive::Reader}, 1, "MD READER"},
        ScanCase{"MarkerBefore0x8000IsNoReader", {Drive::ShortMarker, Drive::Reader}, 1, "MD READER"},
        ScanCase{"TwoReadersTheFirstListedWins", {Drive::Reader, Drive::Reader}, 0, "MD READER"},
        ScanCase{"StickOnlyIsNoReader", {Drive::Stick}, -1, ""},
        ScanCase{"NothingRemovable", {Drive::FixedWithMarker, Drive::FixedWithMarker}, -1, ""},
        ScanCase{"NoVolumes", {}, -1, ""}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST_F(SimulatedDrives, FindsTheReaderAsTheFortiethOfFortyVolumes)
{
    for (int i = 0; i < 39; ++i) {
        sim::PlainVolume volume;
        volume.label = "STICK " + std::to_string(i);
        platform->add_volume(volume);
    }
    add_reader();
    ASSERT_EQ(platform->volumes().size(), 40u);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), platform->volumes().back());
    EXPECT_EQ(link->label(), "MD READER");
}

TEST_F(SimulatedDrives, FoundReaderLeavesIdentityBlockAndTag)
{
    sim::PlainVolume volume;
    volume.label = "A LABEL LONGER THAN EIGHTEEN";
    std::vector<uint8_t> marker = marker_file("ABCDEFGHIJKLMNOPQRSTUV");
    marker[0x8000 + 1023] = 0x77;
    volume.files["V-DRIVER.DMP"] = marker;
    platform->add_volume(volume);

    ASSERT_TRUE(link->find());
    // The binding keeps the whole block as the reader's identity.
    EXPECT_EQ(link->binding().identity_block(),
              std::vector<uint8_t>(marker.begin() + 0x8000, marker.begin() + 0x8000 + 1024));
    EXPECT_EQ(link->firmwareTag(), "ABCDEFGHIJKLMNOP"); // 16 characters
    EXPECT_EQ(link->label(), "A LABEL LONGER THA");   // 18
}

TEST_F(SimulatedDrives, ShortIdentityBlockMatchesAndReadsAsZerosPastItsEnd)
{
    // A search that found a full block first: what it read must not show
    // through the short one.
    std::vector<uint8_t> full = marker_file("ABCDEFGHIJKLMNOP");
    std::fill(full.begin() + 0x8000 + 16, full.end(), 0xEE);
    sim::PlainVolume first;
    first.files["V-DRIVER.DMP"] = full;
    platform->add_volume(first);
    ASSERT_TRUE(link->find());

    platform = std::make_unique<sim::SimPlatform>();
    set_platform(platform.get());
    link = std::make_unique<ReaderLink>(current_platform());
    sim::PlainVolume volume;
    volume.files["V-DRIVER.DMP"] = marker_file("GEN_P", 0x8000 + 5);
    platform->add_volume(volume);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->firmwareTag(), "GEN_P");
    const std::vector<uint8_t> &block = link->binding().identity_block();
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(std::count(block.begin() + 5, block.end(), 0), 1024 - 5);
}

TEST_F(SimulatedDrives, SimulatedReaderReportsItsFirmwareTag)
{
    sim::ReaderOptions options;
    options.firmwareVersion = 306;
    add_reader("plain:512K", options);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->firmwareTag(), "GEN_PCB02_FW306");

    options.startInBootloader = true;
    platform = std::make_unique<sim::SimPlatform>();
    set_platform(platform.get());
    link = std::make_unique<ReaderLink>(current_platform());
    add_reader("plain:512K", options);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->firmwareTag(), "BOOT_GEN301");
}

TEST_F(SimulatedDrives, UnpluggedReaderIsNotFound)
{
    auto reader = add_reader();
    reader->set_unplugged(true);
    EXPECT_FALSE(link->find());
    reader->set_unplugged(false);
    EXPECT_TRUE(link->find());
}

} // namespace
