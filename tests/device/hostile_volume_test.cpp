// Volumes that look like the reader but are not to be trusted: the reader's
// files as symlinks, FIFOs, devices or second names of other files. The
// device link refuses them, never waits on them and never writes through
// them.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/linux_platform.h"
#include "device/platform.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string marker_bytes()
{
    std::string marker(0x8400, '\0');
    std::memcpy(&marker[0x8000], "GEN_PCB02_FW305", 15);
    return marker;
}

class HostileVolume : public ::testing::Test {
public:
    void SetUp() override
    {
        char templ[] = "/tmp/mdreader-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        top = templ;
        volume = top + "/STICK";
        outside = top + "/outside";
        ASSERT_EQ(mkdir(volume.c_str(), 0755), 0);
        write_file(outside, "precious");
        setenv("MDREADER_VOLUMES", volume.c_str(), 1);
        set_platform(nullptr);
        link = std::make_unique<ReaderLink>(current_platform());
        boot = std::make_unique<BootLink>(current_platform());
    }
    void TearDown() override
    {
        unsetenv("MDREADER_VOLUMES");
        const std::string command = "rm -rf '" + top + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string file(const char *name) const { return volume + "/" + name; }

    std::string top;
    std::string volume;
    std::string outside;
    std::unique_ptr<ReaderLink> link;
    std::unique_ptr<BootLink> boot;
};

enum class Expect { NotFound, InitRefused, ReadRefused };

struct VolumeCase {
    const char *name;
    std::function<void(HostileVolume &)> lay;
    Expect expect;
};

// Every row lays a volume out; the reader is then searched, initialised and
// read as the Info report does. The file outside the volume never changes.
const VolumeCase kVolumeCases[] = {
    {"marker is a FIFO",
     [](HostileVolume &t) { ASSERT_EQ(mkfifo(t.file("V-DRIVER.DMP").c_str(), 0644), 0); }, Expect::NotFound},
    {"marker is a symlink to a marker elsewhere",
     [](HostileVolume &t) {
         write_file(t.top + "/marker", marker_bytes());
         ASSERT_EQ(symlink((t.top + "/marker").c_str(), t.file("V-DRIVER.DMP").c_str()), 0);
     },
     Expect::NotFound},
    {"marker is a character device",
     [](HostileVolume &t) { ASSERT_EQ(symlink("/dev/zero", t.file("V-DRIVER.DMP").c_str()), 0); },
     Expect::NotFound},
    {"command file is a symlink to a file outside",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(symlink(t.outside.c_str(), t.file("CMD.CMD").c_str()), 0);
     },
     Expect::InitRefused},
    {"command file is a dangling symlink",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(symlink((t.top + "/created").c_str(), t.file("CMD.CMD").c_str()), 0);
     },
     Expect::InitRefused},
    {"command file is a second name of a file outside",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(link(t.outside.c_str(), t.file("CMD.CMD").c_str()), 0);
     },
     Expect::InitRefused},
    {"command file is a FIFO",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(mkfifo(t.file("CMD.CMD").c_str(), 0644), 0);
     },
     Expect::InitRefused},
    {"command file is a folder",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(mkdir(t.file("CMD.CMD").c_str(), 0755), 0);
     },
     Expect::InitRefused},
    {"data file is /dev/zero",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(symlink("/dev/zero", t.file("DUMP.ROM").c_str()), 0);
     },
     Expect::ReadRefused},
    {"data file is a FIFO",
     [](HostileVolume &t) {
         write_file(t.file("V-DRIVER.DMP"), marker_bytes());
         ASSERT_EQ(mkfifo(t.file("DUMP.ROM").c_str(), 0644), 0);
     },
     Expect::ReadRefused},
};

class HostileVolumes : public HostileVolume, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(HostileVolumes, RefusedWithoutHarm)
{
    const VolumeCase &c = GetParam();
    c.lay(*this);
    if (HasFatalFailure())
        return;
    struct stat before;
    const bool commandFileThere = lstat(file("CMD.CMD").c_str(), &before) == 0;

    const bool found = link->find();
    EXPECT_EQ(found, c.expect != Expect::NotFound);
    if (found) {
        const bool init = link->initialise();
        EXPECT_EQ(!init, c.expect == Expect::InitRefused);
        if (init) {
            std::vector<uint8_t> data(8192);
            EXPECT_EQ(link->read(0, data.data(), 8192), 0);
            uint8_t one = 0;
            EXPECT_EQ(link->read(0, &one, 1), 0);
        }
    }
    EXPECT_EQ(read_file(outside), "precious");
    EXPECT_FALSE(std::ifstream(top + "/created").good());
    struct stat after;
    if (commandFileThere) {
        ASSERT_EQ(lstat(file("CMD.CMD").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostileVolumes, ::testing::ValuesIn(kVolumeCases),
                         [](const ::testing::TestParamInfo<VolumeCase> &info) { return case_name(info.param.name); });

// The reader's own files, regular and with one name, work as before; the
// command file is created when it is missing.
TEST_F(HostileVolume, RegularFilesStillWork)
{
    write_file(file("V-DRIVER.DMP"), marker_bytes());
    write_file(file("DUMP.ROM"), std::string(8192, 'R'));
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    EXPECT_EQ(read_file(file("CMD.CMD")).size(), 512u);
    std::vector<uint8_t> data(8192);
    EXPECT_EQ(link->read(0, data.data(), 8192), 8192);
    EXPECT_EQ(data[8191], 'R');
}

// Under MDREADER_VOLUMES a volume is its folder: after a restart the reader
// is looked for again in that folder alone, never in another folder of the
// same name (or on the same disk).
TEST_F(HostileVolume, RefindKeepsToTheNamedFolder)
{
    const std::string other = top + "/elsewhere/STICK";
    ASSERT_EQ(mkdir((top + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    write_file(file("V-DRIVER.DMP"), marker_bytes());
    write_file(other + "/V-DRIVER.DMP", marker_bytes());
    setenv("MDREADER_VOLUMES", (volume + ":" + other).c_str(), 1);
    ASSERT_TRUE(boot->find());
    ASSERT_EQ(boot->binding().root(), volume);

    // The reader's folder goes away: the other folder of the same name is
    // not the reader come back.
    const std::string gone = top + "/gone";
    ASSERT_EQ(rename(volume.c_str(), gone.c_str()), 0);
    EXPECT_FALSE(boot->findAgain());
    EXPECT_EQ(boot->binding().root(), volume);
    // Back in its folder, it is.
    ASSERT_EQ(rename(gone.c_str(), volume.c_str()), 0);
    EXPECT_TRUE(boot->findAgain());
    EXPECT_EQ(boot->binding().root(), volume);
}

} // namespace
