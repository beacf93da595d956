// The reader watch: a reader plugged in or removed is noticed, in the
// simulated volumes and through a real mount that comes and goes on Linux;
// nothing is said of what was there at the start, nor while paused.

#include "workers/reader_watch.h"

#include "device/linux_volumes.h"
#include "device/platform.h"
#include "sim/sim_platform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// What the watch said, in order, as "connected LABEL TAG" and "removed".
class Heard
{
public:
    explicit Heard(ReaderWatch &watch)
    {
        QObject::connect(
            &watch, &ReaderWatch::connected, &watch,
            [this](const QString &label, const QString &tag) {
                add("connected " + label.toStdString() + " " + tag.toStdString());
            },
            Qt::DirectConnection);
        QObject::connect(
            &watch, &ReaderWatch::removed, &watch, [this] { add("removed"); }, Qt::DirectConnection);
    }

    // Waits, at most 20 s, until `count` things were said; what was said.
    std::vector<std::string> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        said.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
        return events;
    }

    std::vector<std::string> now()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        said.notify_all();
    }

    std::mutex mutex;
    std::condition_variable said;
    std::vector<std::string> events;
};

std::shared_ptr<sim::Reader> reader(int firmwareVersion)
{
    sim::Cartridge cartridge;
    std::string error;
    EXPECT_TRUE(sim::Cartridge::parse("plain:1M", cartridge, &error)) << error;
    sim::ReaderOptions options;
    options.firmwareVersion = firmwareVersion;
    return std::make_shared<sim::Reader>(cartridge, options);
}

class SimulatedWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_platform(&platform);
        platform.set_access_log(true);
    }
    void TearDown() override { set_platform(nullptr); }

    // Waits, at most 20 s, until the watch has read the marker on `root`:
    // its first look is done.
    bool lookedAt(const std::string &root)
    {
        for (int i = 0; i < 2000; ++i) {
            for (const sim::PlatformAccess &access : platform.accesses()) {
                if (access.path == root + "/V-DRIVER.DMP")
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    sim::SimPlatform platform;
};

TEST_F(SimulatedWatch, PluggedInAndRemoved)
{
    // A stick without the marker is no reader.
    platform.add_volume(sim::PlainVolume{});
    const std::string first = platform.add_reader(reader(305));
    ReaderWatch watch;
    Heard heard(watch);
    watch.start();
    ASSERT_TRUE(lookedAt(first));
    // The reader there at the start is no news; its going is.
    ASSERT_TRUE(platform.remove_volume(first));
    EXPECT_EQ(heard.wait_for(1), std::vector<std::string>({"removed"}));
    const std::string second = platform.add_reader(reader(307), "OTHER READER");
    EXPECT_EQ(heard.wait_for(2), std::vector<std::string>({"removed", "connected OTHER READER GEN_PCB02_FW307"}));
    // Another stick changes the list, not the reader.
    platform.clear_accesses();
    platform.add_volume(sim::PlainVolume{});
    ASSERT_TRUE(lookedAt(second));
    watch.stop();
    watch.wait();
    EXPECT_EQ(heard.now().size(), 2u);
}

// While an operation of the program has the reader, the watch looks at
// nothing; what changed meanwhile is told once the pause ends.
TEST_F(SimulatedWatch, PausedLooksAtNothing)
{
    const std::string first = platform.add_reader(reader(305));
    ReaderWatch watch;
    Heard heard(watch);
    watch.start();
    ASSERT_TRUE(lookedAt(first));
    watch.setPaused(true);
    // A look that had begun before the pause is over within its settle time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform.clear_accesses();
    ASSERT_TRUE(platform.remove_volume(first));
    const std::string second = platform.add_reader(reader(307));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(heard.now().empty());
    EXPECT_TRUE(platform.accesses().empty());
    watch.setPaused(false);
    // Another reader in its place: the same label, on another volume.
    EXPECT_EQ(heard.wait_for(1), std::vector<std::string>({"connected MD READER GEN_PCB02_FW307"}));
    // It only read: nothing was written to the reader.
    for (const sim::PlatformAccess &access : platform.accesses())
        EXPECT_EQ(access.kind, sim::PlatformAccess::Read) << access.path;
}

// On Linux: mdreader-sim mounted on a folder named as the reader's volume,
// then unmounted. The mount table tells the watch.
TEST(LinuxWatch, MountAndUnmountOfTheReadersFolder)
{
#ifndef MDREADER_SIM_EXE
    GTEST_SKIP() << "mdreader-sim was not built (libfuse3 missing)";
#else
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no usable /dev/fuse on this machine, so nothing can be mounted";
    char folder[] = "/tmp/mdwatch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    linux_volumes::name_volumes({folder});
    set_platform(nullptr);
    ReaderWatch watch;
    Heard heard(watch);
    watch.start();

    std::vector<std::string> args = {MDREADER_SIM_EXE, "mount", folder, "--cart", "plain:1M"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, MDREADER_SIM_EXE, nullptr, nullptr, argv.data(), environ), 0);
    const std::string label = std::string(folder).substr(5); // the folder's name
    EXPECT_EQ(heard.wait_for(1), std::vector<std::string>({"connected " + label + " GEN_PCB02_FW305"}));

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(heard.wait_for(2), std::vector<std::string>({"connected " + label + " GEN_PCB02_FW305", "removed"}));
    watch.stop();
    watch.wait();
    EXPECT_EQ(rmdir(folder), 0);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
