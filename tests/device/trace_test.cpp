// The device trace: one line per platform call, with what a hardware report
// needs and no cartridge data.

#include "sim_fixture.h"

#include "device/traced_platform.h"

#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DeviceTrace : public SimulatedDrives {
protected:
    void SetUp() override
    {
        SimulatedDrives::SetUp();
        char templ[] = "/tmp/mdreader-trace-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        path = dir + "/trace.log";
    }
    void TearDown() override
    {
        stop_device_trace();
        SimulatedDrives::TearDown();
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    std::vector<std::string> lines() const
    {
        std::ifstream in(path);
        std::vector<std::string> all;
        std::string line;
        while (std::getline(in, line))
            all.push_back(line);
        return all;
    }

    std::string dir;
    std::string path;
};

TEST_F(DeviceTrace, OneLinePerCallWithoutCartridgeData)
{
    auto reader = add_reader("plain:64K:3");
    const std::string root = platform->volumes().back();
    std::string error;
    ASSERT_TRUE(start_device_trace(path, &error)) << error;
    // Links made while the trace runs go through it.
    link = std::make_unique<ReaderLink>(current_platform());
    boot = std::make_unique<BootLink>(current_platform());
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    std::vector<uint8_t> rom(2048);
    ASSERT_EQ(link->read(0x400, rom.data(), 2048), 2048);
    {
        // A file kept open for an operation: its opening, reads and closing.
        const ReaderLink::DataFileHold hold(*link);
        ASSERT_EQ(link->read(0x1000, rom.data(), 2048), 2048);
        ASSERT_EQ(link->read(0x2000, rom.data(), 2048), 2048);
    }
    ASSERT_TRUE(boot->find());
    const std::vector<uint8_t> data(256, 0xA7);
    ASSERT_EQ(boot->write(0x08004000, data.data(), 256), 512u);
    // A file that is not the command file: its bytes stay out of the trace.
    const std::vector<uint8_t> saved(16, 0xC3);
    ASSERT_EQ(current_platform().write_durable(root + "/SAVE.BIN", saved.data(), 16), 0u);
    stop_device_trace();
    ReaderLink untraced(current_platform());
    ASSERT_TRUE(untraced.find());
    ASSERT_TRUE(untraced.initialise()) << "a link works on without the trace";

    const std::vector<std::string> all = lines();
    const std::regex shape(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z [a-z]+ time_us=\d+ .*)");
    for (const std::string &line : all)
        EXPECT_TRUE(std::regex_match(line, shape)) << line;

    auto has = [&](const std::string &text) {
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string &line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(has(" volumes time_us="), 2);
    EXPECT_EQ(has("count=1 root=\"" + root + "\""), 2);
    EXPECT_EQ(has("path=\"" + root + "/V-DRIVER.DMP\" offset=32768 length=1024 result=1024"), 1);
    EXPECT_EQ(has("path=\"" + root + "/DUMP.ROM\" offset=1024 length=2048 result=2048"), 1);
    EXPECT_EQ(has(" open time_us="), 1);
    EXPECT_EQ(has("path=\"" + root + "/DUMP.ROM\" result=1"), 1);
    EXPECT_EQ(has("path=\"" + root + "/DUMP.ROM\" offset=4096 length=2048 held=1 result=2048"), 1);
    EXPECT_EQ(has("path=\"" + root + "/DUMP.ROM\" offset=8192 length=2048 held=1 result=2048"), 1);
    EXPECT_EQ(has(" close time_us="), 1);
    EXPECT_EQ(has("path=\"" + root + "/CMD.CMD\" length=512 lead=0x5A command=0x13,0x01 result=512"), 1);
    EXPECT_EQ(has("path=\"" + root + "/CMD.CMD\" length=512 lead=0x5A command=0xF0,0xE4 result=512"), 1);
    EXPECT_EQ(has("path=\"" + root + "/SAVE.BIN\" length=16 result=0"), 1);
    // Each search opens the reader's folder and checks that it is the
    // volume looked at; every access asks the mount and looks for the
    // marker, except a read of the held file after its first, which asks the
    // mount only.
    EXPECT_EQ(has(" folder time_us="), 2);
    EXPECT_EQ(has(" mount time_us="), has(" regular time_us=") + 1 + has(" folder time_us="));
    // Nothing after the stop, and no data bytes anywhere.
    EXPECT_EQ(has("command="), 2);
    for (const std::string &line : all) {
        EXPECT_EQ(line.find("A7"), std::string::npos) << line;
        EXPECT_EQ(line.find("C3"), std::string::npos) << line;
    }
}

TEST_F(DeviceTrace, AppendsAndRefusesWhatCannotBeOpened)
{
    add_reader();
    std::string error;
    ASSERT_TRUE(start_device_trace(path, &error));
    ASSERT_TRUE(ReaderLink(current_platform()).find());
    const size_t first = lines().size();
    ASSERT_TRUE(start_device_trace(path, &error));
    ASSERT_TRUE(ReaderLink(current_platform()).find());
    EXPECT_EQ(lines().size(), 2 * first) << "a second trace appends";

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &target : {dir + "/missing/trace.log", fifo, dir}) {
        error.clear();
        EXPECT_FALSE(start_device_trace(target, &error)) << target;
        EXPECT_NE(error.find(target), std::string::npos) << error;
    }

    setenv("MDREADER_TRACE", "", 1);
    EXPECT_TRUE(start_device_trace_from_environment(&error));
    setenv("MDREADER_TRACE", (dir + "/missing/x").c_str(), 1);
    EXPECT_FALSE(start_device_trace_from_environment(&error));
    unsetenv("MDREADER_TRACE");
    EXPECT_TRUE(start_device_trace_from_environment(&error));
}

// Another user plants the trace's name as a symlink to a file of ours, or
// leaves a file of their own there: the trace is refused with a line and the
// file it points at is untouched. A trace of our own is for our eyes only.
TEST_F(DeviceTrace, PlantedNamesAreRefused)
{
    const std::string victim = dir + "/victim";
    {
        std::ofstream out(victim);
        out << "keep\n";
    }
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    std::string error;
    EXPECT_FALSE(start_device_trace(path, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");

    if (geteuid() == 0) {
        const std::string theirs = dir + "/theirs.log";
        std::ofstream(theirs).put('x');
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        error.clear();
        EXPECT_FALSE(start_device_trace(theirs, &error));
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    }

    const std::string mine = dir + "/mine.log";
    ASSERT_TRUE(start_device_trace(mine, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
