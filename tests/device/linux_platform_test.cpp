/*
 * Tests the Linux platform layer on real files. A fixture makes three temporary directories and
 * lists two of them in MDREADER_VOLUMES; the tests fill them with generated bytes and compare what
 * the platform and the reader and boot links give back. That variable is shared by the whole
 * process, so it is saved before a change and put back afterwards, also by the one test that looks
 * at the machine's real mounts. The tables near the end check label decoding and USB path lookup
 * on plain strings, with no device needed.
 */
#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/linux_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Repeatable pseudo-random bytes from a xorshift generator: equal seeds give equal bytes, so a
// test can rebuild or compare contents. The + 1 gives seed 0 a nonzero state; from zero the shifts
// would yield only zeros.
std::vector<uint8_t> pattern(size_t size, unsigned seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

// Truncates and rewrites an existing file rather than replacing it, so its inode stays the same
// and a descriptor already open on it sees the new bytes.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Temporary volumes listed in MDREADER_VOLUMES for the test's lifetime.
class LinuxVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/mdreader-volumes-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so templ must be a writable array and is
        // copied to top only afterwards.
        ASSERT_NE(mkdtemp(templ), nullptr);
        top = templ;
        for (const char *name : {"STICK", "READER", "OTHER"}) {
            const std::string dir = top + "/" + name;
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            dirs.push_back(dir);
        }
        const char *old = std::getenv("MDREADER_VOLUMES");
        // Set-but-empty and unset are different states, so this flag is kept apart from the value.
        // The value itself is copied because setenv may invalidate the pointer from getenv.
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        // The doubled colon puts an empty entry between the two directories, which volumes() must
        // drop. OTHER stays unlisted as the counterexample.
        setenv("MDREADER_VOLUMES", (dirs[0] + "::" + dirs[1]).c_str(), 1);
        set_platform(nullptr);
        link = std::make_unique<ReaderLink>(current_platform());
        boot = std::make_unique<BootLink>(current_platform());
    }
    void TearDown() override
    {
        if (hadOld)
            setenv("MDREADER_VOLUMES", oldValue.c_str(), 1);
        else
            unsetenv("MDREADER_VOLUMES");
        const std::string command = "rm -rf '" + top + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Whether the temporary directory's filesystem takes O_DIRECT.
    bool direct_io_supported(const std::string &path)
    {
        // Opening with O_DIRECT fails on a filesystem that does not support it, so a trial open
        // answers the question without reading anything.
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }

    std::string top;
    std::vector<std::string> dirs;
    bool hadOld = false;
    std::string oldValue;
    std::unique_ptr<ReaderLink> link;
    std::unique_ptr<BootLink> boot;
};

TEST_F(LinuxVolumes, ListedDirectoriesAreRemovableVolumesNamedAfterThemselves)
{
    LinuxPlatform platform;
    EXPECT_EQ(platform.volumes(), std::vector<std::string>({dirs[0], dirs[1]}));
    EXPECT_TRUE(platform.is_removable(dirs[1]));
    EXPECT_FALSE(platform.is_removable(dirs[2]));
    std::string label;
    // The trailing slash must not turn the last path component into an empty label.
    ASSERT_TRUE(platform.volume_label(dirs[1] + "/", label));
    EXPECT_EQ(label, "READER");

    // A variable that is set but empty means no volumes at all.
    setenv("MDREADER_VOLUMES", "", 1);
    EXPECT_TRUE(platform.volumes().empty());
}

struct RangeCase {
    int64_t offset;
    uint32_t length;
};

class UncachedReads : public LinuxVolumes, public ::testing::WithParamInterface<bool> {};

TEST_P(UncachedReads, AnyOffsetAndLength)
{
    const bool direct = GetParam();
    const std::string path = dirs[0] + "/DATA.BIN";
    // The size is 75 blocks of 4096 bytes plus 123, so the file ends inside a block and reads at
    // its end come up short.
    const std::vector<uint8_t> file = pattern(300 * 1024 + 123, 5);
    write_file(path, file);
    if (direct && !direct_io_supported(path))
        GTEST_SKIP() << "the temporary directory's filesystem refuses O_DIRECT";
    LinuxPlatform platform(direct);

    // The ranges cover aligned and unaligned starts, block crossings and the end of the file.
    // {4095, 2} takes one byte from each of two 4096-byte blocks, {300 * 1024, 4096} gets only the
    // last 123 bytes, and {300 * 1024 - 4096, 8192} gets 4096 + 123 = 4219.
    const RangeCase cases[] = {
        {0, 1}, {0, 4096}, {0, 65536}, {1, 1}, {0x200, 1024}, {0x101, 15}, {4095, 2},
        {4097, 5000}, {12345, 1 << 17}, {0, 300 * 1024 + 123}, {100, 2 << 20},
        {300 * 1024, 4096}, {300 * 1024 + 122, 1}, {4096, 3 * 4096 + 100}, {8192, 4096 + 1},
        {300 * 1024 - 4096, 8192}};
    // Each range read by a file opened for it and by one file kept open.
    const std::unique_ptr<UncachedFile> held = platform.open_uncached(path);
    ASSERT_NE(held, nullptr);
    for (const RangeCase &c : cases) {
        // An unaligned destination as well as an aligned one.
        std::vector<uint8_t> storage(c.length + 4096 + 64, 0xCD);
        // The low bit of way picks the unaligned destination, and ways 2 and 3 use the held file:
        // 0 is aligned and freshly opened, 3 is shifted and held.
        for (int way = 0; way < 4; ++way) {
            const size_t shift = way % 2 ? 3 : 0;
            const bool kept = way >= 2;
            // Rounds up to a 4096-byte boundary, then shifts by 0 or 3. That uses at most 4095 + 3
            // bytes before the data, so the 4096 + 64 spare bytes in storage still leave room for
            // the guard byte behind it.
            uint8_t *dest = reinterpret_cast<uint8_t *>(
                (reinterpret_cast<uintptr_t>(storage.data()) + 4095) / 4096 * 4096) + shift;
            // Refilled for each way, since ways 0 and 2 share a destination and a read that wrote
            // nothing would otherwise pass on the earlier bytes.
            std::fill(storage.begin(), storage.end(), 0xCD);
            // Unsigned subtraction, so each offset in the table must stay within the file; a
            // larger one would wrap to a huge number.
            const uint64_t available = file.size() - static_cast<uint64_t>(c.offset);
            const uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(available, c.length));
            const uint32_t got = kept ? held->read(dest, c.length, c.offset)
                                      : platform.read_uncached(path, dest, c.length, c.offset);
            ASSERT_EQ(got, expected) << "offset " << c.offset << " length " << c.length << " way " << way;
            ASSERT_EQ(std::memcmp(dest, file.data() + c.offset, expected), 0)
                << "offset " << c.offset << " length " << c.length << " way " << way;
            ASSERT_EQ(dest[c.length], 0xCD) << "written past the buffer";
        }
    }
    // The counters show which path was taken. In direct mode no buffered read is allowed, even for
    // the unaligned ranges and the partial last block.
    if (direct) {
        EXPECT_GT(platform.direct_reads(), 0u);
        EXPECT_EQ(platform.buffered_reads(), 0u);
    } else {
        EXPECT_EQ(platform.direct_reads(), 0u);
        EXPECT_GT(platform.buffered_reads(), 0u);
    }
    uint8_t byte;
    // Reading at the end of the file, at a negative offset or from a missing file gives 0 bytes.
    EXPECT_EQ(platform.read_uncached(path, &byte, 1, static_cast<int64_t>(file.size())), 0u);
    EXPECT_EQ(platform.read_uncached(path, &byte, 1, -1), 0u);
    EXPECT_EQ(platform.read_uncached(dirs[0] + "/MISSING", &byte, 1, 0), 0u);
    EXPECT_EQ(held->read(&byte, 1, static_cast<int64_t>(file.size())), 0u);
    EXPECT_EQ(held->read(&byte, 1, -1), 0u);
    EXPECT_EQ(platform.open_uncached(dirs[0] + "/MISSING"), nullptr);
}

TEST_P(UncachedReads, SeeTheFileAsItIsNow)
{
    const std::string path = dirs[0] + "/CHANGING.BIN";
    write_file(path, pattern(8192, 1));
    LinuxPlatform platform(GetParam());
    std::vector<uint8_t> out(8192);
    ASSERT_EQ(platform.read_uncached(path, out.data(), 8192, 0), 8192u);
    const std::vector<uint8_t> changed = pattern(8192, 2);
    write_file(path, changed);
    ASSERT_EQ(platform.read_uncached(path, out.data(), 8192, 0), 8192u);
    EXPECT_EQ(out, changed);

    // A file kept open sees each new content too.
    const std::unique_ptr<UncachedFile> held = platform.open_uncached(path);
    ASSERT_NE(held, nullptr);
    // Two rounds are needed: the second changes the file after the held descriptor has already
    // read it, so bytes kept from the first read would show.
    for (unsigned seed : {3u, 4u}) {
        const std::vector<uint8_t> next = pattern(8192, seed);
        write_file(path, next);
        ASSERT_EQ(held->read(out.data(), 8192, 0), 8192u);
        EXPECT_EQ(out, next);
    }
}

INSTANTIATE_TEST_SUITE_P(Linux, UncachedReads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Direct" : "Buffered");
                         });

TEST_F(LinuxVolumes, DurableWriteReplacesTheFileInPlace)
{
    LinuxPlatform platform;
    const std::string path = dirs[1] + "/CMD.CMD";
    write_file(path, pattern(10000, 3));
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // The new content is shorter than the old 10000 bytes, so the comparison below also fails if
    // the old tail is left behind.
    const std::vector<uint8_t> data = pattern(1536, 4);
    ASSERT_EQ(platform.write_durable(path, data.data(), 1536), 1536u);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // An equal inode shows that the existing file was written, not a new one renamed over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(path), data);

    EXPECT_EQ(platform.write_durable(dirs[1] + "/no/such/dir", data.data(), 16), 0u);
}

TEST_F(LinuxVolumes, DeviceLinkOnListedDirectories)
{
    // A reader's files laid out by hand on the second listed volume.
    std::vector<uint8_t> marker(0x8400, 0);
    // The 15 characters of the tag sit at 0x8000 and the zeros after them end it.
    std::memcpy(marker.data() + 0x8000, "GEN_PCB02_FW305", 15);
    write_file(dirs[1] + "/V-DRIVER.DMP", marker);
    const std::vector<uint8_t> rom = pattern(64 * 1024, 9);
    write_file(dirs[1] + "/DUMP.ROM", rom);
    // The first volume has no marker.
    write_file(dirs[0] + "/DUMP.ROM", pattern(1024, 1));

    set_platform(nullptr);
    // The search has to pass over the first volume, although it is listed earlier and also holds a
    // DUMP.ROM.
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), dirs[1]);
    EXPECT_EQ(link->label(), "READER");
    EXPECT_EQ(link->firmwareTag(), "GEN_PCB02_FW305");

    ASSERT_TRUE(link->initialise());
    const std::vector<uint8_t> command = read_file(dirs[1] + "/CMD.CMD");
    ASSERT_EQ(command.size(), 512u);
    EXPECT_TRUE(protocol::well_formed(command.data()));
    EXPECT_TRUE(protocol::decode(command.data()).is(protocol::CartridgeCode::Initialise));

    std::vector<uint8_t> out(8192);
    // An odd offset checks that the link takes unaligned addresses; the one-byte read at 0xFFFF
    // below hits the last byte of the 64 KiB file.
    ASSERT_EQ(link->read(0x101, out.data(), 8192), 8192);
    EXPECT_EQ(std::memcmp(out.data(), rom.data() + 0x101, 8192), 0);
    uint8_t one = 0;
    ASSERT_EQ(link->read(0xFFFF, &one, 1), 1);
    EXPECT_EQ(one, rom[0xFFFF]);

    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->root(), dirs[1]);
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW305");
}

} // namespace

namespace {

TEST(LinuxMounts, CandidatesAreBlockFilesystemsSortedByMountPoint)
{
    const char *old = std::getenv("MDREADER_VOLUMES");
    const std::string saved = old ? old : "";
    unsetenv("MDREADER_VOLUMES");
    LinuxPlatform platform;
    const std::vector<std::string> volumes = platform.volumes();
    // Put back before the assertions, because a failing ASSERT leaves the function at once and
    // would leak the change into later tests.
    if (old)
        setenv("MDREADER_VOLUMES", saved.c_str(), 1);

    EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end()));
    // The list depends on the machine and may be empty, in which case the loop checks nothing.
    for (const std::string &root : volumes) {
        struct stat st;
        ASSERT_EQ(stat(root.c_str(), &st), 0) << root;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << root;
        // Never a pseudo filesystem.
        EXPECT_NE(root, "/proc");
        EXPECT_NE(root, "/sys");
        EXPECT_NE(root, "/dev");
    }
    EXPECT_FALSE(platform.is_removable("/no/such/mount"));
    std::string label;
    EXPECT_FALSE(platform.volume_label("/no/such/mount", label));
}

} // namespace

#include "device/linux_volumes.h"

#include <map>

namespace {

struct UdevCase {
    const char *name;
    std::map<std::string, std::string> properties; // as libudev gives them
    const char *label;
};

// Lets GoogleTest show a failing case by its name instead of dumping the bytes of the struct.
void PrintTo(const UdevCase &c, std::ostream *out)
{
    *out << c.name;
}

class UdevLabels : public ::testing::TestWithParam<UdevCase> {};

TEST_P(UdevLabels, EmptyWhenTheFilesystemHasNone)
{
    EXPECT_EQ(linux_volumes::udev_label(GetParam().properties), GetParam().label);
}

// The encoded property is preferred when both exist. In the last case \x2f becomes a slash and
// \x5c a backslash, while \xzz is not valid hex and stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Linux, UdevLabels,
    ::testing::Values(
        UdevCase{"Unlabelled", {}, ""},
        UdevCase{"Plain", {{"ID_FS_LABEL", "MD_READER"}}, "MD_READER"},
        UdevCase{"EncodedWins", {{"ID_FS_LABEL", "MD_READER"}, {"ID_FS_LABEL_ENC", "MD\\x20READER"}}, "MD READER"},
        UdevCase{"EscapesDecoded", {{"ID_FS_LABEL_ENC", "\\x2fMD\\x5cREADER\\xzz"}}, "/MD\\READER\\xzz"}),
    [](const ::testing::TestParamInfo<UdevCase> &info) { return std::string(info.param.name); });

struct UsbPathCase {
    const char *sysfs;
    const char *device;
};

class UsbPaths : public ::testing::TestWithParam<UsbPathCase> {};

TEST_P(UsbPaths, NameTheDeviceAboveItsInterfaces)
{
    EXPECT_EQ(linux_volumes::usb_device_path(GetParam().sysfs), GetParam().device);
}

// An interface folder such as 1-2:1.0 has a colon, and the device is the folder above it. Behind a
// hub the nearest device counts: 2-1/2-1.4 is kept whole, not cut at 2-1. The SATA path, the
// folder that merely begins with usb and the empty path give an empty result.
INSTANTIATE_TEST_SUITE_P(
    Linux, UsbPaths,
    ::testing::Values(
        UsbPathCase{"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1",
                    "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2"},
        UsbPathCase{"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4:1.0/host7/target7:0:0/7:0:0:0/block/sdc",
                    "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4"},
        UsbPathCase{"/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", ""},
        UsbPathCase{"/sys/devices/platform/usb-gadget/block/x", ""},
        UsbPathCase{"", ""}));

TEST_F(LinuxVolumes, MountIdentityNamesTheFilesystemAndItsMount)
{
    LinuxPlatform platform;
    MountIdentity first;
    MountIdentity again;
    ASSERT_TRUE(platform.mount_identity(dirs[0], first));
    ASSERT_TRUE(platform.mount_identity(dirs[0], again));
    EXPECT_EQ(first, again);
    MountIdentity proc;
    ASSERT_TRUE(platform.mount_identity("/proc", proc));
    EXPECT_NE(first, proc);
    EXPECT_FALSE(platform.mount_identity(dirs[0] + "/no-such-folder", proc));

    VolumeIdentity volume;
    ASSERT_TRUE(platform.volume_identity(dirs[1], volume));
    EXPECT_EQ(volume.label, "READER");
    // Both directories were made under the same temporary folder, so they share one mount, unlike
    // /proc above.
    EXPECT_EQ(volume.mount, first);

    const std::string file = dirs[0] + "/V-DRIVER.DMP";
    write_file(file, pattern(16, 1));
    EXPECT_TRUE(platform.is_regular_file(file));
    // This local name hides the fixture's link member. The symlink points at a regular file and
    // must still be refused, so the check may not follow links.
    const std::string link = dirs[0] + "/LINK.DMP";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(platform.is_regular_file(link));
    EXPECT_FALSE(platform.is_regular_file(dirs[0]));
}

} // namespace
