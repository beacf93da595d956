// The reader watch: each reader plugged in or removed is noticed, in the
// simulated volumes and through a real mount that comes and goes on Linux;
// nothing is said of what was there at the start. The reader an operation
// holds is never touched, and no volume is looked at while an operation
// searches; what changed there is told afterwards. The watch's timed waits
// go through its sleeper, so nothing here sleeps.

#include "workers/reader_watch.h"

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/linux_volumes.h"
#include "device/platform.h"
#include "device/reader_session.h"
#include "device/readers_in_use.h"
#include "sim/sim_platform.h"
#include "support/forwarding_platform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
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

std::string connected(const std::string &label, const std::string &root, const std::string &tag, bool alone)
{
    return "connected " + label + " " + root + " " + tag + (alone ? " alone" : " beside");
}

std::string removed(const std::string &label, const std::string &root, bool alone)
{
    return "removed " + label + " " + root + (alone ? " alone" : " beside");
}

using Events = std::vector<std::string>;

// What the watch said, in order, as connected() and removed() write it.
class Heard
{
public:
    explicit Heard(ReaderWatch &watch)
    {
        QObject::connect(
            &watch, &ReaderWatch::connected, &watch,
            [this](const QString &label, const QString &root, const QString &tag, bool alone) {
                add(connected(label.toStdString(), root.toStdString(), tag.toStdString(), alone));
            },
            Qt::DirectConnection);
        QObject::connect(
            &watch, &ReaderWatch::removed, &watch,
            [this](const QString &label, const QString &root, bool alone) {
                add(removed(label.toStdString(), root.toStdString(), alone));
            },
            Qt::DirectConnection);
    }

    // Waits, at most 20 s, until `count` things were said; what was said.
    Events wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        said.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
        return events;
    }

    Events now()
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
    Events events;
};

// Whether `condition` holds within 20 s.
bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The watch's sleeper in a test: it notes the time asked for and runs
// `onSleep` on the watch's thread with the waits so far, and never sleeps.
// The wait numbered by stopAt() waits instead until release(), so that a
// test can look at what happened so far while the watch stands still.
class TestTime
{
public:
    std::function<void(const std::vector<int> &waits)> onSleep;

    ReaderWatch::Sleeper sleeper()
    {
        return [this](int ms) {
            std::vector<int> so;
            {
                std::lock_guard<std::mutex> lock(mutex);
                waits.push_back(ms);
                so = waits;
            }
            if (onSleep)
                onSleep(so);
            std::unique_lock<std::mutex> lock(mutex);
            if (so.size() != stopAtWait)
                return;
            stopped = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        };
    }

    // The `count`th wait (from 1) lasts until release().
    void stopAt(size_t count)
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopAtWait = count;
    }
    // Waits, at most 20 s, for the watch to stand at that wait.
    bool standing()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return stopped; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::vector<int> asked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waits;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> waits;
    size_t stopAtWait = 0;
    bool stopped = false;
    bool released = false;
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

// The simulated volumes without a watch of their own: the watch looks again
// from time to time.
class WithoutWatch : public ForwardingPlatform
{
public:
    using ForwardingPlatform::ForwardingPlatform;
    std::unique_ptr<VolumeWatch> watch_volumes() override { return nullptr; }
};

class SimulatedWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        set_platform(&platform);
        watch.set_sleeper(time.sleeper());
    }
    void TearDown() override
    {
        time.release();
        watch.stop();
        watch.wait();
        set_platform(nullptr);
    }

    // Starts the watch and waits for its first look.
    bool started()
    {
        watch.start();
        return eventually([this] { return watch.isWatching(); });
    }

    sim::SimPlatform platform;
    std::shared_ptr<ReadersInUse> readers = std::make_shared<ReadersInUse>();
    TestTime time;
    ReaderWatch watch{readers};
    Heard heard{watch};
};

TEST_F(SimulatedWatch, PluggedInAndRemoved)
{
    // A stick without the marker is no reader.
    platform.add_volume(sim::PlainVolume{});
    const std::string first = platform.add_reader(reader(305));
    ASSERT_TRUE(started());
    // The reader there at the start is no news; its going is.
    ASSERT_TRUE(platform.remove_volume(first));
    EXPECT_EQ(heard.wait_for(1), Events({removed("MD READER", first, true)}));
    const std::string second = platform.add_reader(reader(307), "OTHER READER");
    const Events both{removed("MD READER", first, true), connected("OTHER READER", second, "GEN_PCB02_FW307", true)};
    EXPECT_EQ(heard.wait_for(2), both);
    // Another stick changes the list, not the readers: the reader is looked
    // at again and nothing is said.
    const uint64_t looks = platform.calls_on(second);
    const std::string stick = platform.add_volume(sim::PlainVolume{});
    ASSERT_TRUE(eventually([&] { return platform.calls_on(stick) > 0 && platform.calls_on(second) > looks; }));
    watch.stop();
    watch.wait();
    EXPECT_EQ(heard.now(), both);
}

// Two readers plugged in one after the other, then pulled out one after the
// other: beside another, a reader is named by its root as well.
TEST_F(SimulatedWatch, EachOfTwoReadersIsTold)
{
    ASSERT_TRUE(started());
    const std::string first = platform.add_reader(reader(305));
    EXPECT_EQ(heard.wait_for(1), Events({connected("MD READER", first, "GEN_PCB02_FW305", true)}));
    const std::string second = platform.add_reader(reader(307));
    EXPECT_EQ(heard.wait_for(2).back(), connected("MD READER", second, "GEN_PCB02_FW307", false));
    // One removed while the other stays.
    ASSERT_TRUE(platform.remove_volume(first));
    EXPECT_EQ(heard.wait_for(3).back(), removed("MD READER", first, false));
    ASSERT_TRUE(platform.remove_volume(second));
    EXPECT_EQ(heard.wait_for(4).back(), removed("MD READER", second, true));
    EXPECT_EQ(heard.now().size(), 4u);
}

// The label comes from the reader: it is told as it may be shown, its
// controls and the bytes that are no UTF-8 written out.
TEST_F(SimulatedWatch, HostileLabelIsToldWrittenOut)
{
    ASSERT_TRUE(started());
    const std::string root = platform.add_reader(reader(307), "MD\x1B]0;x\x07\xFF\xE2\x80\xAE");
    EXPECT_EQ(heard.wait_for(1),
              Events({connected("MD\\x1B]0;x\\x07\\xFF\\u202E", root, "GEN_PCB02_FW307", true)}));
}

// While an operation holds a reader, another one plugged in is told, and the
// held one is not touched at all: neither looked at nor read, nor its going
// told until the operation lets go of it.
TEST_F(SimulatedWatch, HeldReaderIsLeftAloneWhileOthersAreTold)
{
    const std::string held = platform.add_reader(reader(305));
    ASSERT_TRUE(started());
    // As an operation takes its reader.
    auto session = std::make_unique<ReaderSession>(readers.get());
    auto link = std::make_unique<ReaderLink>(platform);
    ASSERT_EQ(link->open(session.get()), ReaderLink::Opened::Found);
    ASSERT_EQ(link->root(), held);
    const uint64_t callsWhenHeld = platform.calls_on(held);

    const std::string second = platform.add_reader(reader(307));
    EXPECT_EQ(heard.wait_for(1), Events({connected("MD READER", second, "GEN_PCB02_FW307", false)}));
    // Pulled out while held: the next look, which tells of a third reader,
    // says nothing of it.
    ASSERT_TRUE(platform.remove_volume(held));
    const std::string third = platform.add_reader(reader(307), "THIRD");
    EXPECT_EQ(heard.wait_for(2).back(), connected("THIRD", third, "GEN_PCB02_FW307", false));
    EXPECT_EQ(platform.calls_on(held), callsWhenHeld);

    link.reset();
    session.reset();
    EXPECT_EQ(heard.wait_for(3).back(), removed("MD READER", held, false));
    EXPECT_EQ(platform.calls_on(held), callsWhenHeld);
}

// A reader held when the watch starts is no news once let go of, as any
// reader there at the start.
TEST_F(SimulatedWatch, ReaderHeldAtTheStartIsNoNews)
{
    const std::string held = platform.add_reader(reader(305));
    ReaderBinding binding;
    ASSERT_TRUE(binding.bind(platform, held));
    const uint64_t callsOfTheBind = platform.calls_on(held);
    const uint64_t use = readers->use(binding);
    ASSERT_TRUE(started());
    EXPECT_EQ(platform.calls_on(held), callsOfTheBind);
    readers->release(use);
    const std::string second = platform.add_reader(reader(307));
    // Looked at once let go of, then the next change.
    EXPECT_EQ(heard.wait_for(1), Events({connected("MD READER", second, "GEN_PCB02_FW307", false)}));
    EXPECT_GT(platform.calls_on(held), callsOfTheBind);
}

// While an operation searches for its reader no volume is looked at; a
// change meanwhile is told once the search ends.
TEST_F(SimulatedWatch, ChangeDuringASearchIsToldOnceItEnds)
{
    ASSERT_TRUE(started());
    auto session = std::make_unique<ReaderSession>(readers.get());
    auto search = std::make_unique<ReaderSearch>(session.get());
    std::mutex mutex;
    std::condition_variable settled;
    bool noticed = false;
    time.onSleep = [&](const std::vector<int> &) {
        std::lock_guard<std::mutex> lock(mutex);
        noticed = true;
        settled.notify_all();
    };
    const std::string plugged = platform.add_reader(reader(307));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(settled.wait_for(lock, std::chrono::seconds(20), [&] { return noticed; }));
    }
    EXPECT_EQ(platform.calls_on(plugged), 0u);
    search.reset();
    EXPECT_EQ(heard.wait_for(1), Events({connected("MD READER", plugged, "GEN_PCB02_FW307", true)}));
}

// Changes that come while the last one settles are looked at together: the
// second reader comes during the settling of the first, and both are seen
// in one look.
TEST_F(SimulatedWatch, ChangesCloseTogetherAreLookedAtOnce)
{
    ASSERT_TRUE(started());
    std::string second;
    time.onSleep = [&](const std::vector<int> &waits) {
        if (waits.size() == 1)
            second = platform.add_reader(reader(307));
    };
    const std::string first = platform.add_reader(reader(305));
    const Events events = heard.wait_for(2);
    EXPECT_EQ(events, Events({connected("MD READER", first, "GEN_PCB02_FW305", false),
                              connected("MD READER", second, "GEN_PCB02_FW307", false)}));
    EXPECT_EQ(time.asked(), std::vector<int>({300, 300}));
    EXPECT_EQ(platform.calls_on(first), platform.calls_on(second));
}

// Without a watch of the platform's, the volumes are looked at again every
// two seconds of the sleeper's, and the settling time after that: a reader
// plugged in half-way is looked at then and not before.
TEST_F(SimulatedWatch, WithoutAPlatformWatchLooksEveryTwoSeconds)
{
    WithoutWatch polled(platform);
    set_platform(&polled);
    std::string plugged;
    std::vector<uint64_t> callsAtEachWait;
    time.onSleep = [&](const std::vector<int> &waits) {
        callsAtEachWait.push_back(plugged.empty() ? 0 : platform.calls_on(plugged));
        if (waits.size() == 4)
            plugged = platform.add_reader(reader(305));
    };
    // The first wait after the second look.
    time.stopAt(10);
    watch.start();
    ASSERT_TRUE(time.standing());
    EXPECT_EQ(heard.now(), Events({connected("MD READER", plugged, "GEN_PCB02_FW305", true)}));
    EXPECT_EQ(time.asked(), std::vector<int>({250, 250, 250, 250, 250, 250, 250, 250, 300, 250}));
    ASSERT_EQ(callsAtEachWait.size(), 10u);
    EXPECT_EQ(std::vector<uint64_t>(callsAtEachWait.begin(), callsAtEachWait.begin() + 9), std::vector<uint64_t>(9, 0));
    EXPECT_GT(callsAtEachWait.back(), 0u);
    time.release();
    watch.stop();
    watch.wait();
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
    ReaderWatch watch(std::make_shared<ReadersInUse>());
    Heard heard(watch);
    watch.start();
    // Mounted only once the first look is done, or it would be no news.
    ASSERT_TRUE(eventually([&] { return watch.isWatching(); }));

    std::vector<std::string> args = {MDREADER_SIM_EXE, "mount", folder, "--cart", "plain:1M"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, MDREADER_SIM_EXE, nullptr, nullptr, argv.data(), environ), 0);
    const std::string label = std::string(folder).substr(5); // the folder's name
    EXPECT_EQ(heard.wait_for(1), Events({connected(label, folder, "GEN_PCB02_FW305", true)}));

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(heard.wait_for(2),
              Events({connected(label, folder, "GEN_PCB02_FW305", true), removed(label, folder, true)}));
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
