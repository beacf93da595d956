// The Windows platform and the device link on drives that scripts/test-windows
// sets up under Wine: a fixed drive, an ordinary removable drive and a
// simulated reader (mdreader-sim's mount shown as a removable drive), named
// by MDREADER_TEST_FIXED_DRIVE, MDREADER_TEST_STICK_DRIVE and
// MDREADER_TEST_READER_DRIVE ("C:", "D:", "E:").

#include "device/platform.h"
#include "device/protocol.h"
#include "device/reader_link.h"
#include "device/reader_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The root of the drive a variable names: "E:" becomes "E:\", since "E:" alone means the current
// folder on that drive. An unset or empty variable gives an empty string, which SetUp() turns into
// a failure.
std::string drive(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value ? std::string(value) + "\\" : std::string();
}

// Reads by the ordinary file stream, as a reference independent of the platform's own calls.
// Binary mode keeps line ends untranslated; a file that cannot be opened reads as empty.
std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WindowsDrives : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so the tests can use the three
    // roots unchecked.
    void SetUp() override
    {
        fixed = drive("MDREADER_TEST_FIXED_DRIVE");
        stick = drive("MDREADER_TEST_STICK_DRIVE");
        reader = drive("MDREADER_TEST_READER_DRIVE");
        ASSERT_FALSE(fixed.empty() || stick.empty() || reader.empty())
            << "run by scripts/test-windows, which names the drives";
    }
    Platform &platform = system_platform();
    std::string fixed, stick, reader;
};

// The name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. The row holds the variable's name, not its value, so the environment is read when
// the test runs.
struct DriveCase {
    const char *name;
    const char *variable;
    bool removable;
    bool holdsReader;
};

class DriveKinds : public WindowsDrives, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(DriveKinds, RemovableAndReaderAsTheDriveIs)
{
    const DriveCase &c = GetParam();
    const std::string root = drive(c.variable);
    const std::vector<std::string> volumes = platform.volumes();
    // Compared as text, so volumes() has to spell a root as drive() does, with the backslash at
    // its end.
    EXPECT_NE(std::find(volumes.begin(), volumes.end(), root), volumes.end()) << root;
    EXPECT_EQ(platform.is_removable(root), c.removable) << root;
    // The stick is removable too; the marker file is what sets the reader apart from it.
    EXPECT_EQ(platform.is_regular_file(root + protocol::kMarkerFile), c.holdsReader) << root;
    // Asked twice with nothing changed in between: an identity that differed from call to call
    // could not tell a swapped volume from the same one.
    MountIdentity first, again;
    EXPECT_TRUE(platform.mount_identity(root, first));
    EXPECT_TRUE(platform.mount_identity(root, again));
    EXPECT_EQ(first, again);
}

INSTANTIATE_TEST_SUITE_P(Table, DriveKinds,
                         ::testing::Values(DriveCase{"Fixed", "MDREADER_TEST_FIXED_DRIVE", false, false},
                                           DriveCase{"Stick", "MDREADER_TEST_STICK_DRIVE", true, false},
                                           DriveCase{"Reader", "MDREADER_TEST_READER_DRIVE", true, true}),
                         [](const ::testing::TestParamInfo<DriveCase> &info) { return info.param.name; });

TEST_F(WindowsDrives, TheSearchPassesTheOtherDrivesAndFindsTheReader)
{
    ReaderLink link(platform);
    ASSERT_TRUE(link.find());
    EXPECT_EQ(link.root(), reader);
    EXPECT_EQ(link.label(), "MD READER");
    // rfind() from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the tag open.
    EXPECT_EQ(link.firmwareTag().rfind("GEN_PCB02_FW", 0), 0u) << link.firmwareTag();
    EXPECT_EQ(link.binding().volume().uuid.size(), 9u) << link.binding().volume().uuid;
}

// The folder is checked against its own root and then against the stick's, with the same mount
// identity both times, so the refusal can come only from the root.
TEST_F(WindowsDrives, TheBoundFolderIsStillAtItsRoot)
{
    MountIdentity mount;
    ASSERT_TRUE(platform.mount_identity(reader, mount));
    const std::shared_ptr<OpenFolder> folder = platform.open_folder(reader);
    ASSERT_TRUE(folder);
    EXPECT_GE(folder->fd, 0);
    EXPECT_TRUE(platform.folder_still_at(*folder, reader, mount));
    EXPECT_FALSE(platform.folder_still_at(*folder, stick, mount));
}

// The offset is signed and 64 bits wide, as read_uncached() takes it.
struct ReadCase {
    const char *name;
    int64_t offset;
    uint32_t length;
};

class UncachedReads : public WindowsDrives, public ::testing::WithParamInterface<ReadCase> {};

// Every offset and length, aligned or not, reads the file's own bytes: the
// platform widens the read to whole sectors and gives back what was asked.
TEST_P(UncachedReads, GiveTheFileBytesAtAnyOffset)
{
    const ReadCase &c = GetParam();
    const std::string path = reader + protocol::kMarkerFile;
    const std::string whole = file_bytes(path);
    // The rows below count on this size: it is 66 sectors of 512 bytes, and 0x8000 + 1024 ends
    // exactly on it.
    ASSERT_EQ(whole.size(), 33792u);
    // substr() cuts the length to what is left: 100 bytes at 33782 become the last 10. An offset
    // at or past the end expects nothing, and the test keeps substr() from throwing on one beyond
    // it.
    const std::string want = c.offset < int64_t(whole.size()) ? whole.substr(size_t(c.offset), c.length) : "";
    // The 16 extra bytes and the fill show a write past the request, such as a widened read put
    // straight into the caller's buffer.
    std::vector<char> buffer(c.length + 16, '\x5A');
    const uint32_t got = platform.read_uncached(path, buffer.data(), c.length, c.offset);
    EXPECT_EQ(got, want.size());
    EXPECT_EQ(std::string(buffer.data(), got), want);
    // Nothing past the bytes delivered is touched.
    for (size_t i = got; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '\x5A') << "at " << i;
}

// In sectors of 512 bytes, OddStart ends on a boundary (1 + 511 = 512), AcrossASector needs two
// sectors for its two bytes, and Unaligned, bytes 1000 to 3999, needs those from 512 to 4095.
INSTANTIATE_TEST_SUITE_P(Table, UncachedReads,
                         ::testing::Values(ReadCase{"AlignedSector", 0, 512}, ReadCase{"OddStart", 1, 511},
                                           ReadCase{"AcrossASector", 511, 2}, ReadCase{"Unaligned", 1000, 3000},
                                           ReadCase{"TheIdentityBlock", 0x8000, 1024},
                                           ReadCase{"PastTheEnd", 33782, 100}, ReadCase{"AtTheEnd", 33792, 10}),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// Each call has one thing wrong with it, and the answer is a count of 0 bytes, the same as for a
// read at the file's end.
TEST_F(WindowsDrives, ReadsOutsideTheBoundsDeliverNothing)
{
    const std::string path = reader + protocol::kMarkerFile;
    char buffer[16];
    EXPECT_EQ(platform.read_uncached(path, buffer, 0, 0), 0u);
    EXPECT_EQ(platform.read_uncached(path, buffer, sizeof buffer, -1), 0u);
    EXPECT_EQ(platform.read_uncached(path, nullptr, sizeof buffer, 0), 0u);
    // The offset alone is in range, but offset plus 16 would overflow a signed 64-bit integer.
    EXPECT_EQ(platform.read_uncached(path, buffer, sizeof buffer, INT64_MAX - 4), 0u);
    EXPECT_EQ(platform.read_uncached(reader + "NO-SUCH.FILE", buffer, sizeof buffer, 0), 0u);
    // The root is a folder, which has no bytes to read.
    EXPECT_EQ(platform.read_uncached(reader, buffer, sizeof buffer, 0), 0u);
}

// The order matters: the short text goes over the 1500 bytes, so any of the old content left
// behind would show after its 5 bytes. Neither length is a multiple of 512, so a file padded to
// whole sectors would fail as well.
TEST_F(WindowsDrives, ADurableWriteReplacesTheWholeFile)
{
    const std::string path = stick + "durable.bin";
    const std::string longer(1500, 'L');
    ASSERT_EQ(platform.write_durable(path, longer.data(), uint32_t(longer.size())), longer.size());
    EXPECT_EQ(file_bytes(path), longer);
    const std::string shorter = "short";
    ASSERT_EQ(platform.write_durable(path, shorter.data(), uint32_t(shorter.size())), shorter.size());
    EXPECT_EQ(file_bytes(path), shorter);
    EXPECT_TRUE(platform.is_regular_file(path));
    // A folder is never emptied.
    EXPECT_EQ(platform.write_durable(stick, shorter.data(), uint32_t(shorter.size())), 0u);
}

// A lock lasts as long as its object, so the inner block sets when the first one ends.
TEST_F(WindowsDrives, OneOperationHoldsTheReader)
{
    {
        const ReaderLock first(reader);
        ASSERT_TRUE(first.held()) << first.failure();
        const ReaderLock second(reader);
        EXPECT_FALSE(second.held());
        // Tells a reader in use from a lock that failed for another reason.
        EXPECT_TRUE(second.isBusy());
        // Another drive is another reader.
        const ReaderLock other(stick);
        EXPECT_TRUE(other.held()) << other.failure();
    }
    // The first lock went with the block above, so the same root can be taken again; the refused
    // second one left nothing behind that blocks it.
    const ReaderLock after(reader);
    EXPECT_TRUE(after.held()) << after.failure();
}

} // namespace
