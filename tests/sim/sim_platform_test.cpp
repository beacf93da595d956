/*
 * Checks the layer that presents simulated readers and plain volumes as mounted drives, along with
 * the parser for fault texts. Tests add volumes to a SimPlatform, keep the root string each one
 * gets, and pass that root, or a path below it, to later calls; ReaderLink and BootLink are run on
 * top where the real lookup path matters. Volumes can be hidden, moved, removed or remounted
 * between calls, so a root is good only until the next such change. Tests that replace the
 * process-wide platform put it back before they end.
 */
#include "sim/sim_platform.h"

#include "device/boot_link.h"
#include "device/reader_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {

struct FaultCase {
    const char *text;
    bool ok;
};

// Empty on purpose: it only hands the FaultCase parameter to the test body.
class FaultTexts : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTexts, ParseAsTheCommandLineWritesThem)
{
    sim::Faults faults;
    std::string error;
    EXPECT_EQ(sim::parse_fault(GetParam().text, faults, &error), GetParam().ok);
    // The message is tied to the result: filled in on failure and left empty on success.
    EXPECT_EQ(error.empty(), GetParam().ok);
}

// Bank numbers run from 0 to 24. drop-cmd counts from 1 and so rejects 0, while the unplug and
// read-only limits accept it. The rest covers a value given to a fault that takes none, a missing
// value, trailing letters, a minus sign even before 0, and a number too large to hold.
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
    // Each call changes only its own field, so several faults build up in one Faults. The error
    // pointer may be null when the caller wants no message.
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
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/mdreader-real-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Makes the empty directory the one real volume, so the test does not depend on what is
    // plugged into the machine. It must be set before the first install.
    setenv("MDREADER_VOLUMES", dir, 1);

    std::string error;
    // A refused cartridge text gives a null reader and a message. The count of two volumes further
    // down confirms that this attempt added nothing.
    EXPECT_EQ(sim::install_simulated_reader("plain:5M", &error), nullptr);
    EXPECT_FALSE(error.empty());

    sim::ReaderOptions options;
    options.firmwareVersion = 306;
    auto reader = sim::install_simulated_reader("ssf2:5M", options, &error);
    ASSERT_NE(reader, nullptr) << error;
    {
        // The scope ends the link before the uninstall below takes away the platform it was made
        // on.
        ReaderLink link(current_platform());
        ASSERT_TRUE(link.find());
        // After the one real volume.
        EXPECT_EQ(current_platform().volumes().size(), 2u);
        EXPECT_EQ(link.root(), current_platform().volumes()[1]);
        EXPECT_EQ(link.label(), sim::kReaderLabel);
        EXPECT_EQ(link.firmwareTag(), "GEN_PCB02_FW306");
        // Without this the read below would return 0xFF in place of the ROM.
        ASSERT_TRUE(link.initialise());
        std::vector<uint8_t> head(8192);
        ASSERT_EQ(link.read(0, head.data(), 8192), 8192);
        EXPECT_EQ(std::memcmp(head.data(), reader->cartridge().rom().data(), 8192), 0);
    }

    sim::uninstall_simulated_reader();
    // The real directory is still listed at this point, so this also shows that an ordinary volume
    // is not taken for a reader.
    EXPECT_FALSE(ReaderLink(current_platform()).find());
    unsetenv("MDREADER_VOLUMES");
    // rmdir removes only an empty directory, and nothing was written to this one.
    rmdir(dir);
}

TEST(SimPlatformBase, DelegatesWhatIsNotSimulated)
{
    sim::SimPlatform inner;
    const std::string innerRoot = inner.add_volume(sim::PlainVolume());
    // outer answers for its own volumes and passes calls about other roots to inner, whose volumes
    // come first in its list.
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
    // Both the write and the read go through outer, though the file lives on a volume that belongs
    // to inner.
    ASSERT_EQ(outer.write_durable(innerRoot + "/NOTE.TXT", "x", 1), 1u);
    EXPECT_EQ(outer.read_uncached(innerRoot + "/NOTE.TXT", &byte, 1, 0), 1u);
    EXPECT_EQ(byte, 'x');
    // The platform reports failure as zero bytes, where Reader itself returns -1.
    EXPECT_EQ(outer.read_uncached("sim:/volume0/V-DRIVER.DMP", &byte, 1, 0), 0u);
    EXPECT_EQ(outer.write_durable("sim:/volume0/CMD.CMD", &byte, 1), 0u);
}

} // namespace

namespace {

// One way for a volume to go away: how many look-ups it stays hidden for, and whether it returns
// under another root.
struct HideCase {
    const char *name;
    int lookups;
    bool moveRoot;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HideCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const HideCase &c, std::ostream *out)
{
    *out << c.name;
}

class HiddenVolumes : public ::testing::TestWithParam<HideCase> {};

TEST_P(HiddenVolumes, VanishForTheirLookupsAndComeBackMountedAnew)
{
    const HideCase &c = GetParam();
    sim::SimPlatform platform;
    // A second volume that is never hidden, to show that its place in the list and its root are
    // left alone.
    const std::string stick = platform.add_volume(sim::PlainVolume());
    auto reader = std::make_shared<sim::Reader>();
    const std::string root = platform.add_reader(reader);
    MountIdentity before;
    ASSERT_TRUE(platform.mount_identity(root, before));

    ASSERT_TRUE(platform.hide_volume(root, c.lookups, c.moveRoot));
    for (int i = 0; i < c.lookups; ++i) {
        MountIdentity gone;
        EXPECT_FALSE(platform.mount_identity(root, gone));
        EXPECT_FALSE(platform.is_regular_file(root + "/V-DRIVER.DMP"));
        uint8_t byte = 0;
        EXPECT_EQ(platform.read_uncached(root + "/V-DRIVER.DMP", &byte, 1, 0x8000), 0u);
        // Listing the volumes is what uses up a look-up. The three calls above name the hidden
        // root and fail without using any; otherwise the volume would be back before the loop
        // ended.
        EXPECT_EQ(platform.volumes(), std::vector<std::string>{stick}) << "look-up " << i;
    }
    const std::string back = platform.root_of(reader);
    EXPECT_EQ(platform.volumes(), (std::vector<std::string>{stick, back}));
    EXPECT_EQ(back != root, c.moveRoot);
    MountIdentity after;
    ASSERT_TRUE(platform.mount_identity(back, after));
    EXPECT_EQ(after.device, before.device);
    // The same device under a new mount id is how a caller can tell a remount from a drive that
    // never left, even when the root is unchanged. This holds with zero look-ups too.
    EXPECT_NE(after.mountId, before.mountId);
    EXPECT_TRUE(platform.is_regular_file(back + "/V-DRIVER.DMP"));
    if (c.moveRoot) {
        MountIdentity old;
        EXPECT_FALSE(platform.mount_identity(root, old));
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, HiddenVolumes,
                         ::testing::Values(HideCase{"RemountedAtOnce", 0, false}, HideCase{"MovedAtOnce", 0, true},
                                           HideCase{"BackAfterThreeLookups", 3, false},
                                           HideCase{"BackElsewhereAfterTwo", 2, true}),
                         [](const ::testing::TestParamInfo<HideCase> &info) { return std::string(info.param.name); });

TEST(SimVolumes, RemovedAndReorderedBetweenCalls)
{
    sim::SimPlatform platform;
    const std::string a = platform.add_volume(sim::PlainVolume());
    const std::string b = platform.add_volume(sim::PlainVolume());
    const std::string c = platform.add_volume(sim::PlainVolume());
    ASSERT_TRUE(platform.move_volume(c, 0));
    EXPECT_EQ(platform.volumes(), (std::vector<std::string>{c, a, b}));
    // A position past the end is no error; it means last.
    ASSERT_TRUE(platform.move_volume(c, 99));
    EXPECT_EQ(platform.volumes(), (std::vector<std::string>{a, b, c}));
    ASSERT_TRUE(platform.remove_volume(b));
    EXPECT_EQ(platform.volumes(), (std::vector<std::string>{a, c}));
    // A removed root is unknown from then on: removing, moving, writing and reading a file all
    // fail, and the list is not disturbed.
    EXPECT_FALSE(platform.remove_volume(b));
    EXPECT_FALSE(platform.move_volume(b, 0));
    const uint8_t data = 1;
    EXPECT_EQ(platform.write_durable(b + "/CMD.CMD", &data, 1), 0u);
    std::vector<uint8_t> content;
    EXPECT_FALSE(platform.plain_file(b, "CMD.CMD", content));
}

TEST(SimVolumes, ReaderReplugsOnEveryRestartUntilStopped)
{
    sim::SimPlatform platform;
    auto reader = std::make_shared<sim::Reader>();
    const std::string root = platform.add_reader(reader);
    // One look-up away after each restart, then back under a new root.
    ASSERT_TRUE(platform.replug_on_restart(root, 1, true));
    set_platform(&platform);

    BootLink boot(platform);
    std::string now = root;
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_TRUE(boot.find());
        ASSERT_EQ(boot.restart(), 512u);
        // root_of returns an empty string while the reader is away and does not use up the
        // look-up; the listing on the next line does, so the second root_of finds the reader
        // again.
        EXPECT_EQ(platform.root_of(reader), "");
        EXPECT_TRUE(platform.volumes().empty());
        const std::string back = platform.root_of(reader);
        EXPECT_NE(back, now);
        EXPECT_EQ(platform.volumes(), std::vector<std::string>{back});
        // The setting follows the reader to its new root, so the second pass restarts from there.
        // The link has to find it again, because the root it knew is gone.
        now = back;
    }
    // A count of -1 turns the replugging off, so the last restart leaves the root as it was.
    ASSERT_TRUE(platform.replug_on_restart(now, -1, false));
    ASSERT_TRUE(boot.find());
    ASSERT_EQ(boot.restart(), 512u);
    EXPECT_EQ(platform.root_of(reader), now);
    // The platform is a local variable, so the global pointer must let go of it before the test
    // returns.
    set_platform(nullptr);
}

TEST(SimVolumes, IdentityCarriesLabelUuidAndPort)
{
    sim::SimPlatform platform;
    sim::PlainVolume plain;
    plain.label = "MD READER";
    plain.uuid = "1234-ABCD";
    const std::string a = platform.add_volume(plain);
    // A label that cannot be read comes back empty, and the identity call still succeeds.
    plain.labelReadable = false;
    plain.usbPath = "usb1/1-4";
    const std::string b = platform.add_volume(plain);

    VolumeIdentity first;
    VolumeIdentity second;
    ASSERT_TRUE(platform.volume_identity(a, first));
    ASSERT_TRUE(platform.volume_identity(b, second));
    EXPECT_EQ(first.label, "MD READER");
    EXPECT_EQ(first.uuid, "1234-ABCD");
    // No port was given for the first volume, yet it has one, and it differs from that of the
    // second. Both share a UUID, so port and device are what tell them apart.
    EXPECT_FALSE(first.usbPath.empty());
    EXPECT_EQ(second.label, "");
    EXPECT_EQ(second.usbPath, "usb1/1-4");
    EXPECT_NE(first.usbPath, second.usbPath);
    EXPECT_NE(first.mount.device, second.mount.device);
    EXPECT_FALSE(platform.volume_identity("sim:/nowhere", first));
}

// Every call that names a volume, or a file on it, counts for that volume
// alone; the list of volumes names none.
TEST(SimVolumes, CountsEveryCallNamingAVolume)
{
    sim::SimPlatform platform;
    const std::string counted = platform.add_reader(std::make_shared<sim::Reader>());
    const std::string other = platform.add_reader(std::make_shared<sim::Reader>());
    const std::string marker = counted + "/V-DRIVER.DMP";
    uint8_t byte = 0;
    std::string label;
    MountIdentity mount;
    VolumeIdentity volume;
    bool inProcess = false;
    int error = 0;
    // The results are thrown away, since some of these calls may well fail; what matters is that
    // each adds exactly one to the count.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"is_removable", [&] { platform.is_removable(counted); }},
        {"volume_label", [&] { platform.volume_label(counted, label); }},
        {"mount_identity", [&] { platform.mount_identity(counted, mount); }},
        {"volume_identity", [&] { platform.volume_identity(counted, volume); }},
        {"is_regular_file", [&] { platform.is_regular_file(marker); }},
        {"read_uncached", [&] { platform.read_uncached(marker, &byte, 1, 0); }},
        {"write_durable", [&] { platform.write_durable(counted + "/CMD.CMD", &byte, 1); }},
        {"open_folder", [&] { platform.open_folder(counted); }},
        // Through the one look-up of the mount at the root it makes.
        {"folder_still_at", [&] { platform.folder_still_at(OpenFolder(-1, counted), counted, mount); }},
        {"open_lock_handle", [&] { platform.open_lock_handle(counted, inProcess, error); }},
    };
    uint64_t expected = 0;
    for (const auto &call : calls) {
        call.second();
        // The expected total grows by one per call, so a call that counted twice or not at all is
        // named in the failure message.
        EXPECT_EQ(platform.calls_on(counted), ++expected) << call.first;
    }
    platform.volumes();
    EXPECT_EQ(platform.calls_on(counted), expected);
    // Two readers of the same kind, and not one of the calls above leaked into the count of the
    // other.
    EXPECT_EQ(platform.calls_on(other), 0u);
    // A volume taken out still counts what is asked of it.
    ASSERT_TRUE(platform.remove_volume(other));
    EXPECT_FALSE(platform.is_removable(other));
    EXPECT_EQ(platform.calls_on(other), 1u);
}

} // namespace
