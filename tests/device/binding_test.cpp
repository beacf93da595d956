// The device link reaches only the reader that the search found, whatever
// happens to the volume list afterwards; labels are never stale.

#include "sim_fixture.h"

#include "device/reader_binding.h"

#include <functional>

namespace {

// What happens to the volume list between the search and the commands.
enum class Change {
    None,
    RemoveReader,         // the reader is unplugged; another reader takes its place in the list
    InsertBefore,         // a fixed backup disk holding a marker appears in front of everything
    MoveReader,           // the reader is mounted again at another root
    RemountInPlace,       // the reader is mounted again at the same root
    MarkerGone,           // the reader's files vanish (unplugged, mount left behind)
};

// One row of the table. With `reaches` true each command must return its full count and move the
// found reader's counters; with false it must return 0 and leave those counters still.
struct StabilityCase {
    const char *name;
    Change change;
    bool reaches;   // commands still reach the reader that was found
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const StabilityCase &c, std::ostream *out)
{
    *out << c.name;
}

// One command of either channel: its result, and whether success means
// bytes written (else bytes read).
struct Command {
    const char *name;
    // Holds a reference to the link it was built from, so it may run only while that link is
    // alive.
    std::function<uint32_t()> send;
    uint32_t expected;
};

// Folds the different return types into one number, so that 0 means failure for every entry:
// `initialise` turns its bool into 512 or 0, `checksum` its optional into 2 or 0. The written
// counts are whole 512-byte blocks: two register values make 1024, and 256 bytes of flash data
// still make 512.
std::vector<Command> commands(ReaderLink &link, BootLink &boot)
{
    // Static because the lambdas run after this function has returned. They use these arrays
    // without capturing them, and plain locals would be gone by then.
    static int32_t addresses[2] = {0xA130F1, 0xA130F3};
    static int32_t values[2] = {1, 2};
    // Shared by the entries: the reads fill it and the flash write sends its first 256 bytes.
    static uint8_t buffer[4096];
    return {
        {"initialise", [&link] { return link.initialise() ? 512u : 0u; }, 512},
        {"write", [&link] { return static_cast<uint32_t>(link.write(addresses, values, 2)); }, 1024},
        {"read", [&link] { return static_cast<uint32_t>(link.read(0, buffer, 4096)); }, 4096},
        {"read short", [&link] { return static_cast<uint32_t>(link.read(0x10, buffer, 16)); }, 16},
        {"set flag", [&boot] { return boot.setFlag(0); }, 512},
        {"update init", [&boot] { return boot.updateInit(); }, 512},
        {"erase", [&boot] { return boot.erase(0x08004000); }, 512},
        {"flash write", [&boot] { return boot.write(0x08004000, buffer, 256); }, 512},
        {"checksum", [&boot] { return boot.checksum(0x08000000).has_value() ? 2u : 0u; }, 2},
        {"restart", [&boot] { return boot.restart(); }, 512},
    };
}

class VolumeListChanges : public SimulatedDrives, public ::testing::WithParamInterface<StabilityCase> {};

// Binds both channels to the first reader, changes the volume list, then sends every command
// without a new search. The return value alone is not enough, so the reader's own counters show
// whether a command got through.
TEST_P(VolumeListChanges, CommandsReachTheFoundReaderOrNothing)
{
    const StabilityCase &c = GetParam();
    // A plain volume in front keeps the found reader off place 0, and its root is checked at the
    // end for a stray command file.
    sim::PlainVolume stick;
    stick.label = "STICK";
    const std::string stickRoot = platform->add_volume(stick);
    // In the boot loader, where a reader takes erase and flash writes.
    sim::ReaderOptions options;
    options.startInBootloader = true;
    auto found = add_reader("plain:1M", options);
    // `add_reader` hands back the simulated reader, not its root, so the root is taken from the
    // end of the list. This must happen before the second reader is added.
    const std::string foundRoot = platform->volumes().back();
    // Has the same options as the first, so it is an equally good target for a link that searches
    // again by itself.
    auto other = add_reader("plain:1M", options);

    ASSERT_TRUE(link->find());
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(link->root(), foundRoot);
    ASSERT_EQ(boot->root(), foundRoot);

    // Stays empty unless the case inserts the backup disk; the last check is skipped then.
    std::string backupRoot;
    switch (c.change) {
    case Change::None: break;
    case Change::RemoveReader: ASSERT_TRUE(platform->remove_volume(foundRoot)); break;
    case Change::InsertBefore: {
        sim::PlainVolume backup;
        backup.label = "BACKUP";
        backup.removable = false;
        backup.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW305");
        backupRoot = platform->add_volume(backup);
        // Moving the disk to place 0 pushes the found reader from place 1 to 2. A link that
        // remembered the place instead of the volume would now address the stick.
        ASSERT_TRUE(platform->move_volume(backupRoot, 0));
        break;
    }
    case Change::MoveReader: ASSERT_TRUE(platform->hide_volume(foundRoot, 0, true)); break;
    // The root is the same as before, yet the case expects no command to get through: a matching
    // root alone does not make it the volume that was found.
    case Change::RemountInPlace: ASSERT_TRUE(platform->hide_volume(foundRoot, 0, false)); break;
    case Change::MarkerGone: found->set_unplugged(true); break;
    }

    for (const Command &command : commands(*link, *boot)) {
        // The counters add up over the whole loop, so they are read again before each command and
        // only the difference counts.
        const uint64_t batches = found->counters().batches;
        const uint64_t reads = found->counters().markerReads + found->counters().dataReads;
        const uint32_t result = command.send();
        // Catches a command that reports 0 although it did reach the reader, as well as one that
        // reports success without touching it.
        const bool touched = found->counters().batches != batches
                             || found->counters().markerReads + found->counters().dataReads != reads;
        if (c.reaches) {
            EXPECT_EQ(result, command.expected) << command.name;
            EXPECT_TRUE(touched) << command.name;
        } else {
            EXPECT_EQ(result, 0u) << command.name;
            EXPECT_FALSE(touched) << command.name;
        }
    }

    EXPECT_EQ(other->counters().batches, 0u) << "the second reader got commands";
    EXPECT_EQ(other->counters().dataReads, 0u);
    std::vector<uint8_t> content;
    // `plain_file` is expected to fail here: a CMD.CMD on the stick would mean a command was
    // written to an ordinary drive.
    EXPECT_FALSE(platform->plain_file(stickRoot, "CMD.CMD", content));
    if (!backupRoot.empty()) {
        EXPECT_FALSE(platform->plain_file(backupRoot, "CMD.CMD", content));
    }
}

// Only the untouched list and the disk inserted in front keep the link usable. Removal, moving,
// remounting and a lost marker all need a new search. The names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Binding, VolumeListChanges,
    ::testing::Values(StabilityCase{"Unchanged", Change::None, true},
                      StabilityCase{"ReaderRemoved", Change::RemoveReader, false},
                      StabilityCase{"VolumeInsertedBefore", Change::InsertBefore, true},
                      StabilityCase{"ReaderMoved", Change::MoveReader, false},
                      StabilityCase{"ReaderRemountedInPlace", Change::RemountInPlace, false},
                      StabilityCase{"MarkerGone", Change::MarkerGone, false}),
    [](const ::testing::TestParamInfo<StabilityCase> &info) { return std::string(info.param.name); });

// A failed search must drop the binding of the earlier successful one, on both channels.
TEST_F(SimulatedDrives, FailedSearchLeavesNothingToSendTo)
{
    auto reader = add_reader();
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(boot->find());
    reader->set_unplugged(true);
    EXPECT_FALSE(link->find());
    EXPECT_FALSE(boot->find());
    EXPECT_EQ(link->root(), "");
    EXPECT_FALSE(link->binding().bound());
    EXPECT_FALSE(boot->binding().bound());

    // The reader is back, but only a new search may address it.
    reader->set_unplugged(false);
    // No search has run since the failed one, so both channels must refuse. Nothing was sent
    // earlier in the test either, which is why the batch count can be compared with 0.
    EXPECT_FALSE(link->initialise());
    EXPECT_EQ(boot->restart(), 0u);
    EXPECT_EQ(reader->counters().batches, 0u);
}

TEST_F(SimulatedDrives, NoCommandFileBesideNoMarker)
{
    // A volume that held a marker when it was found and lost it since.
    sim::PlainVolume volume;
    volume.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW305");
    const std::string root = platform->add_volume(volume);
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(boot->find());
    ASSERT_TRUE(platform->remove_volume(root));
    sim::PlainVolume emptied;
    // This volume never had a marker, so a command file on it would have been written on the
    // strength of the earlier search alone.
    const std::string again = platform->add_volume(emptied);
    EXPECT_FALSE(link->initialise());
    EXPECT_EQ(boot->updateInit(), 0u);
    std::vector<uint8_t> content;
    EXPECT_FALSE(platform->plain_file(again, "CMD.CMD", content));
}

struct LabelCase {
    const char *name;
    std::vector<std::pair<std::string, bool>> volumes;   // label, holds a marker
    const char *label;
};

void PrintTo(const LabelCase &c, std::ostream *out)
{
    *out << c.name;
}

class Labels : public SimulatedDrives, public ::testing::WithParamInterface<LabelCase> {};

// Uses one link for two searches, with the row's volumes added in order between them.
TEST_P(Labels, AreTheFoundReadersOwn)
{
    // An earlier search leaves a label behind that must not survive.
    sim::PlainVolume old;
    old.label = "OLD";
    old.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW305");
    const std::string oldRoot = platform->add_volume(old);
    ASSERT_TRUE(link->find());
    // Proves that the link really holds the old label; without this the later comparison could
    // pass with nothing to overwrite.
    ASSERT_EQ(link->label(), "OLD");
    ASSERT_TRUE(platform->remove_volume(oldRoot));
    for (const auto &volume : GetParam().volumes) {
        sim::PlainVolume plain;
        plain.label = volume.first;
        if (volume.second)
            plain.files["V-DRIVER.DMP"] = marker_file("GEN_PCB02_FW305");
        platform->add_volume(plain);
    }
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->label(), GetParam().label);
}

// The last row puts a labelled stick without a marker first, so a label taken from the first
// volume looked at, not the one found, would show up as STICK.
INSTANTIATE_TEST_SUITE_P(
    Binding, Labels,
    ::testing::Values(LabelCase{"Labelled", {{"MD READER", true}}, "MD READER"},
                      LabelCase{"Unlabelled", {{"", true}}, ""},
                      LabelCase{"UnlabelledAfterALabelledStick", {{"STICK", false}, {"", true}}, ""}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

struct SameReaderCase {
    const char *name;
    VolumeIdentity bound;
    VolumeIdentity candidate;
    bool same;
};

void PrintTo(const SameReaderCase &c, std::ostream *out)
{
    *out << c.name;
}

// All three arguments are strings, so a swapped pair compiles unnoticed: the order is label, uuid,
// port.
VolumeIdentity identity(const std::string &label, const std::string &uuid, const std::string &usb)
{
    VolumeIdentity id;
    id.label = label;
    id.uuid = uuid;
    id.usbPath = usb;
    return id;
}

class SameReader : public SimulatedDrives, public ::testing::WithParamInterface<SameReaderCase> {};

// The bound identity goes through a simulated volume and `bind`, so the row also tests that the
// binding picks up label, uuid and port from the platform.
TEST_P(SameReader, DecidedByPortThenUuidThenLabel)
{
    const SameReaderCase &c = GetParam();
    sim::PlainVolume volume;
    volume.label = c.bound.label;
    volume.uuid = c.bound.uuid;
    volume.usbPath = c.bound.usbPath;
    const std::string root = platform->add_volume(volume);
    ReaderBinding binding;
    ASSERT_TRUE(binding.bind(*platform, root));
    EXPECT_EQ(binding.same_reader(c.candidate), c.same);
}

// An earlier criterion overrules the later ones. SamePort matches on usb/1-2 although label and
// uuid differ; OtherPortSameLabelAndUuid fails on 1-2 against 1-3 although both others agree. In
// OtherUuidSameLabel, uuid 1 against 2 decides before the equal label A is considered.
INSTANTIATE_TEST_SUITE_P(
    Binding, SameReader,
    ::testing::Values(
        SameReaderCase{"SamePort", identity("A", "1", "usb/1-2"), identity("B", "2", "usb/1-2"), true},
        SameReaderCase{"OtherPortSameLabelAndUuid", identity("A", "1", "usb/1-2"), identity("A", "1", "usb/1-3"),
                       false},
        SameReaderCase{"SameUuidNoPort", identity("A", "1", "p"), identity("B", "1", ""), true},
        SameReaderCase{"OtherUuidSameLabel", identity("A", "1", "p"), identity("A", "2", ""), false},
        SameReaderCase{"SameLabelOnly", identity("A", "", "p"), identity("A", "", ""), true},
        SameReaderCase{"NothingInCommon", identity("", "", "p"), identity("A", "1", ""), false}),
    [](const ::testing::TestParamInfo<SameReaderCase> &info) { return std::string(info.param.name); });

} // namespace
