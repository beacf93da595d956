/*
 * Checks how find_device walks the drive letters of a simulated platform and what it leaves in
 * device_state. The tests put volumes on the fixture's platform in order, the first becoming D:,
 * run the search and then compare the letter, root, label and identity block left behind. The
 * table covers the choice between drives; the tests after it cover the end of the alphabet, the
 * copied identity block, short markers and unplugging.
 */
#include "sim_fixture.h"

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
    // Doubles as the gtest case name, so it may hold only letters, digits and underscores and has
    // to be unique in the table.
    const char *name;
    // The position decides the letter: entry 0 becomes D:, entry 1 becomes E:, and so on.
    std::vector<Drive> drives;
    const char *start;
    bool found;
    char letter;          // driveLetter afterwards (the last letter looked at on failure)
    const char *label;    // volumeLabel afterwards
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScanCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScanRules : public SimulatedDrives, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanRules, FindsTheFirstReaderInLetterOrder)
{
    const ScanCase &c = GetParam();
    std::vector<std::string> roots;
    for (Drive drive : c.drives) {
        sim::PlainVolume volume;
        switch (drive) {
        case Drive::Reader:
            add_reader();
            // add_reader has already put its volume on the platform, so the root is taken from the
            // end of the list, and continue skips the add_volume below, which would add a second,
            // plain drive.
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
    EXPECT_EQ(find_device(c.start), c.found);
    EXPECT_EQ(device_state.driveLetter, c.letter);
    EXPECT_STREQ(device_state.volumeLabel, c.label);
    if (c.found) {
        // roots counts from D:, so 'E' reads entry 1. This needs a found reader: with no volumes
        // the letter is 'C', and 'C' - 'D' would become a huge index.
        EXPECT_EQ(device_state.driveRoot, roots[static_cast<size_t>(c.letter - 'D')]);
    }
}

// In StartPastTheReader the reader is on D: but the search starts at E:, so it meets only the
// stick and ends with 'E' and "STICK". In StickIsPassedOverAndKeepsItsLabel the stick's label is
// stored first, and the reader's unreadable label does not replace it. NothingRemovable expects an
// empty label because that of a fixed drive is not stored.
INSTANTIATE_TEST_SUITE_P(
    Discovery, ScanRules,
    ::testing::Values(
        ScanCase{"OneReader", {Drive::Reader}, "c:", true, 'D', "MD READER"},
        ScanCase{"UppercaseStartBeginsAtA", {Drive::Reader}, "C:", true, 'D', "MD READER"},
        ScanCase{"NullStart", {Drive::Reader}, nullptr, true, 'D', "MD READER"},
        ScanCase{"StartPastTheReader", {Drive::Reader, Drive::Stick}, "e:", false, 'E', "STICK"},
        ScanCase{"StartOnTheSecondReader", {Drive::FixedWithMarker, Drive::Reader}, "e:", true, 'E', "MD READER"},
        ScanCase{"StickIsPassedOverAndKeepsItsLabel", {Drive::Stick, Drive::ReaderNoLabel}, "c:", true, 'E', "STICK"},
        ScanCase{"FixedDriveWithMarkerIsSkipped", {Drive::FixedWithMarker, Drive::Reader}, "c:", true, 'E', "MD READER"},
        ScanCase{"MarkerBefore0x8000IsNoReader", {Drive::ShortMarker, Drive::Reader}, "c:", true, 'E', "MD READER"},
        ScanCase{"TwoReadersLowerLetterWins", {Drive::Reader, Drive::Reader}, "c:", true, 'D', "MD READER"},
        ScanCase{"NothingRemovable", {Drive::FixedWithMarker, Drive::FixedWithMarker}, "c:", false, 'E', ""},
        ScanCase{"NoVolumes", {}, "c:", false, 'C', ""}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST_F(SimulatedDrives, OnlyTwentyThreeVolumesHaveLetters)
{
    // D: to Z: are 23 letters, so these volumes use up every one.
    for (int i = 0; i < 23; ++i)
        platform->add_volume(sim::PlainVolume());
    add_reader();   // the 24th volume: no letter after Z:
    EXPECT_FALSE(find_device("c:"));
    EXPECT_EQ(device_state.driveLetter, 'Z');
}

TEST_F(SimulatedDrives, FoundReaderLeavesIdentityBlockAndTag)
{
    sim::PlainVolume volume;
    volume.label = "A LABEL LONGER THAN EIGHTEEN";
    std::vector<uint8_t> marker = marker_file("ABCDEFGHIJKLMNOPQRSTUV");
    // Offset 1023 is the last byte of the 1024-byte block, so the comparisons below fail if a copy
    // stops early.
    marker[0x8000 + 1023] = 0x77;
    volume.files["V-DRIVER.DMP"] = marker;
    platform->add_volume(volume);

    ASSERT_TRUE(find_device("c:"));
    EXPECT_EQ(std::memcmp(device_state.channelBuffer, marker.data() + 0x8000, 1024), 0);
    // The binding keeps the same block as the reader's identity.
    EXPECT_EQ(device_binding.identity_block(),
              std::vector<uint8_t>(marker.begin() + 0x8000, marker.begin() + 0x8000 + 1024));

    char tag[20];
    // With this filler the terminator has to come from copy_firmware_tag, not from memory that
    // happened to be zero.
    std::memset(tag, 0x55, sizeof tag);
    copy_firmware_tag(tag);
    EXPECT_STREQ(tag, "ABCDEFGHIJKLMNOP");   // 16 characters, then the zero bytes

    char label[20];
    copy_volume_label(label);
    EXPECT_STREQ(label, "A LABEL LONGER THA");
    copy_volume_label(nullptr);
    copy_firmware_tag(nullptr);
}

TEST_F(SimulatedDrives, ShortIdentityBlockMatchesAndReadsAsZerosPastItsEnd)
{
    // After this fill, the zero expected at index 5 shows that the search overwrote the part of
    // the buffer that the five-byte block does not reach.
    std::memset(device_state.channelBuffer, 0xEE, sizeof device_state.channelBuffer);
    sim::PlainVolume volume;
    volume.files["V-DRIVER.DMP"] = marker_file("GEN_P", 0x8000 + 5);
    platform->add_volume(volume);

    ASSERT_TRUE(find_device("c:"));
    char tag[20];
    copy_firmware_tag(tag);
    EXPECT_STREQ(tag, "GEN_P");
    EXPECT_EQ(device_state.channelBuffer[5], 0);
}

TEST_F(SimulatedDrives, SimulatedReaderReportsItsFirmwareTag)
{
    sim::ReaderOptions options;
    options.firmwareVersion = 306;
    add_reader("plain:512K", options);
    ASSERT_TRUE(find_device("c:"));
    char tag[20];
    copy_firmware_tag(tag);
    EXPECT_STREQ(tag, "GEN_PCB02_FW306");

    options.startInBootloader = true;
    // Replacing the platform drops the first reader, which the search would otherwise meet first.
    // The fixture owns the object and set_platform gets a bare pointer, so the new one has to be
    // registered before the next search.
    platform = std::make_unique<sim::SimPlatform>();
    set_platform(platform.get());
    add_reader("plain:512K", options);
    ASSERT_TRUE(find_device("c:"));
    copy_firmware_tag(tag);
    EXPECT_STREQ(tag, "BOOT_GEN301");
}

TEST_F(SimulatedDrives, UnpluggedReaderIsNotFound)
{
    auto reader = add_reader();
    reader->set_unplugged(true);
    EXPECT_FALSE(find_device("c:"));
    reader->set_unplugged(false);
    EXPECT_TRUE(find_device("c:"));
}

} // namespace
