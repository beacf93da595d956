// Volumes whose filesystem stops answering, through mdreader-sim mounts whose
// program is stopped with SIGSTOP: each call on such a volume gives up after
// the answer limit, and a search skips it and goes on to the next volume.
// The cases run under a ctest time limit, so a call left unbounded fails the
// run instead of hanging it.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/linux_platform.h"
#include "support/sim_mount.h"
#include "support/stopped_process.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Short enough to keep the cases quick, long enough for a volume that does
// answer on a loaded machine.
constexpr milliseconds kShortLimit{1000};
// Ample for a call a volume owes to come back once its program runs again.
constexpr milliseconds kPatientLimit{20000};

LinuxPlatform &linux_volumes_platform()
{
    return static_cast<LinuxPlatform &>(linux_platform());
}

// This process and its children: the volumes' helpers.
std::vector<std::string> own_processes()
{
    std::vector<std::string> found{"self"};
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t end = line.rfind(')');
        long parent = 0;
        if (end != std::string::npos && std::sscanf(line.c_str() + end + 1, " %*c %ld", &parent) == 1
            && parent == getpid())
            found.push_back(entry->d_name);
    }
    closedir(proc);
    return found;
}

// Whether a descriptor of this process or of a helper of it is open on
// `dir` or anything in it.
bool holds_file_under(const std::string &dir)
{
    bool holds = false;
    for (const std::string &process : own_processes()) {
        const std::string fdDir = "/proc/" + process + "/fd";
        DIR *fds = opendir(fdDir.c_str());
        if (!fds)
            continue;
        while (dirent *entry = readdir(fds)) {
            char target[4096];
            const std::string link = fdDir + "/" + entry->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            const std::string path = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
            if (path == dir || path.rfind(dir + "/", 0) == 0)
                holds = true;
        }
        closedir(fds);
    }
    return holds;
}

class StalledVolume : public SimMountTest {
protected:
    void TearDown() override
    {
        for (pid_t pid : {child, stalledChild}) {
            if (pid > 0)
                kill(pid, SIGCONT);
        }
        settle();
        linux_volumes_platform().set_answer_limit(milliseconds(5000));
        SimMountTest::TearDown();
        std::swap(dir, stalledDir);
        std::swap(child, stalledChild);
        unmount();
    }

    // Two simulated readers, listed in this order: `stalledDir` first, with
    // `firstOptions` too, then `dir`. Check IsSkipped() and
    // HasFatalFailure() after the call.
    void mount_two(const std::vector<std::string> &firstOptions = {})
    {
        std::vector<std::string> first{"--cart", "plain:1M"};
        first.insert(first.end(), firstOptions.begin(), firstOptions.end());
        mount(first);
        if (IsSkipped() || HasFatalFailure())
            return;
        std::swap(dir, stalledDir);
        std::swap(child, stalledChild);
        mount({"--cart", "plain:1M"});
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("MDREADER_VOLUMES", (stalledDir + ":" + dir).c_str(), 1);
    }

    // Stops a simulator's program: its filesystem answers nothing until
    // SIGCONT. Returns once the process is stopped.
    void stop(pid_t pid)
    {
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        for (int i = 0; i < 1000 && process_state(pid) != 'T'; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        ASSERT_EQ(process_state(pid), 'T');
    }

    // A platform of the case's own, settled like the installed one.
    LinuxPlatform &fresh_platform()
    {
        own.push_back(std::make_unique<LinuxPlatform>());
        return *own.back();
    }

    // Lets the simulators, running again, answer what they were asked while
    // stopped: every call given up comes back, its helper ends and so closes
    // what the late answer opened, and the programs see those closings
    // before they are ended, so they end with nothing open.
    void settle()
    {
        // The cases' operations have ended: the reader found is let go of.
        link->release();
        std::vector<LinuxPlatform *> platforms{&linux_volumes_platform()};
        for (const auto &platform : own)
            platforms.push_back(platform.get());
        for (LinuxPlatform *platform : platforms) {
            for (int i = 0; i < 2000 && platform->owed_calls() != 0; ++i)
                std::this_thread::sleep_for(milliseconds(10));
            EXPECT_EQ(platform->owed_calls(), 0u) << "a helper given up on never ended";
        }
        for (const std::string &mount : {dir, stalledDir}) {
            if (mount.empty())
                continue;
            EXPECT_FALSE(holds_file_under(mount)) << "a late answer left a file of " << mount << " open";
            // A name it does not have is always asked of the program (nothing
            // is cached for it), after the closings, and answered after them.
            struct stat st;
            EXPECT_NE(stat((mount + "/NO-SUCH-FILE").c_str(), &st), 0);
        }
    }

    std::vector<std::unique_ptr<LinuxPlatform>> own;
    std::string stalledDir;
    pid_t stalledChild = 0;
};

// The only volume stops answering: the search ends without a reader instead
// of waiting for ever, and once it answers again it is found again.
TEST_F(StalledVolume, SearchGivesUpTheOnlyVolume)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    linux_volumes_platform().set_answer_limit(kShortLimit);
    stop(child);
    if (HasFatalFailure())
        return;
    link = std::make_unique<ReaderLink>(current_platform());
    boot = std::make_unique<BootLink>(current_platform());
    EXPECT_FALSE(link->find());
    // A new search waits for the call still owed, and gives up again
    // without starting a second helper behind it.
    EXPECT_FALSE(boot->find());
    EXPECT_EQ(linux_volumes_platform().owed_calls(), 1u);

    ASSERT_EQ(kill(child, SIGCONT), 0);
    linux_volumes_platform().set_answer_limit(kPatientLimit);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), dir);
}

// A volume that does not answer, listed before the reader: the search skips
// it, finds the reader behind it, and commands reach that reader.
TEST_F(StalledVolume, ReaderBehindItIsFound)
{
    mount_two();
    if (IsSkipped() || HasFatalFailure())
        return;
    linux_volumes_platform().set_answer_limit(kShortLimit);
    stop(stalledChild);
    if (HasFatalFailure())
        return;
    link = std::make_unique<ReaderLink>(current_platform());
    boot = std::make_unique<BootLink>(current_platform());
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), dir);

    // For the rest of the search every call on it fails at once.
    Platform &platform = current_platform();
    const std::string marker = stalledDir + "/V-DRIVER.DMP";
    MountIdentity mount;
    VolumeIdentity volume;
    uint8_t buffer[512] = {};
    EXPECT_FALSE(platform.mount_identity(stalledDir, mount));
    EXPECT_FALSE(platform.volume_identity(stalledDir + "/", volume));
    EXPECT_FALSE(platform.is_removable(stalledDir));
    EXPECT_FALSE(platform.is_regular_file(marker));
    EXPECT_EQ(platform.read_uncached(marker, buffer, sizeof buffer, 0), 0u);
    bool inProcess = true;
    int error = 0;
    EXPECT_EQ(platform.open_lock_handle(stalledDir, inProcess, error), -1);
    EXPECT_FALSE(inProcess);
    // The stuck volume holds one helper, however often it was asked.
    EXPECT_EQ(linux_volumes_platform().owed_calls(), 1u);

    EXPECT_TRUE(link->initialise());

    // Answering again, it is the first reader once more.
    ASSERT_EQ(kill(stalledChild, SIGCONT), 0);
    linux_volumes_platform().set_answer_limit(kPatientLimit);
    ASSERT_TRUE(link->find());
    EXPECT_EQ(link->root(), stalledDir);
}

// The first volume's program stops while it serves the search's read of the
// marker, the request already taken from the kernel: that read is given up
// after the limit, and the reader behind it is found, within the limit.
TEST_F(StalledVolume, ReaderBehindAVolumeStoppedInItsMarkerReadIsFound)
{
    mount_two({"--read-delay-us", "3000000"});
    if (IsSkipped() || HasFatalFailure())
        return;
    linux_volumes_platform().set_answer_limit(kShortLimit);
    link = std::make_unique<ReaderLink>(current_platform());
    boot = std::make_unique<BootLink>(current_platform());
    std::unique_ptr<StoppedProcess> stopped;
    std::thread stopper([this, &stopped] {
        if (wait_until_serving_a_read(stalledChild, std::chrono::seconds(20)))
            stopped = std::make_unique<StoppedProcess>(stalledChild);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool found = link->find();
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    ASSERT_TRUE(stopped && stopped->stopped()) << "the first volume's program was never seen serving a read";
    EXPECT_TRUE(found);
    EXPECT_EQ(link->root(), dir);
    // One limit for the read given up, and little for the working reader.
    EXPECT_LT(took, kShortLimit + milliseconds(1500));
    EXPECT_TRUE(link->initialise());
}

// Each call that has to ask the stopped filesystem gives up on its own, on a
// platform that has not given the volume up before.
TEST_F(StalledVolume, EachCallGivesUp)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    stop(child);
    if (HasFatalFailure())
        return;
    const std::string marker = dir + "/V-DRIVER.DMP";
    const std::string command = dir + "/CMD.CMD";
    const struct {
        const char *name;
        std::function<bool(LinuxPlatform &)> succeeds;
    } cases[] = {
        {"is_regular_file", [&](LinuxPlatform &p) { return p.is_regular_file(marker); }},
        {"read_uncached",
         [&](LinuxPlatform &p) {
             uint8_t buffer[512];
             return p.read_uncached(marker, buffer, sizeof buffer, 0) != 0;
         }},
        {"write_durable",
         [&](LinuxPlatform &p) {
             const uint8_t block[512] = {};
             return p.write_durable(command, block, sizeof block) != 0;
         }},
        {"open_lock_handle",
         [&](LinuxPlatform &p) {
             bool inProcess = false;
             int error = 0;
             const int fd = p.open_lock_handle(dir, inProcess, error);
             if (fd >= 0)
                 close(fd);
             return fd >= 0;
         }},
    };
    for (const auto &c : cases) {
        LinuxPlatform &platform = fresh_platform();
        platform.set_answer_limit(kShortLimit);
        EXPECT_FALSE(c.succeeds(platform)) << c.name;
        EXPECT_EQ(platform.owed_calls(), 1u) << c.name;
    }
}

// The reader's program stops in the middle of an operation, with DUMP.ROM
// already open: the next read and the next command each end within the
// answer limit with nothing delivered, instead of holding the operation.
TEST_F(StalledVolume, ReadsAndCommandsOfAReaderStoppedMidOperationEnd)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    linux_volumes_platform().set_answer_limit(kShortLimit);
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    std::vector<uint8_t> data(0x10000);
    {
        const ReaderLink::DataFileHold hold(*link);
        ASSERT_EQ(link->read(0, data.data(), 0x10000), 0x10000);
        stop(child);
        if (HasFatalFailure())
            return;
        // Bounded by the ctest time limit of these cases: a read or a
        // command left unbounded fails the run instead of holding it.
        EXPECT_EQ(link->read(0x10000, data.data(), 0x10000), 0);
        const int32_t address = 0xA130F1;
        const int32_t value = 1;
        EXPECT_EQ(link->write(&address, &value, 1), 0);
    }
    ASSERT_EQ(kill(child, SIGCONT), 0);
}

} // namespace
