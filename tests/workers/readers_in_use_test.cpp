// Every file the window's operations look for, read or write on a volume is
// reached while their ReadersInUse keeps other looks off that volume: during
// the search for the reader, or while the reader found is in use, also where
// it comes back after a restart. (Asking whether a volume is removable, or
// what it is, touches none of its files.) The same operations without one
// reach files that nothing guards, which shows the check can fail.

#include "device/platform.h"
#include "device/readers_in_use.h"
#include "sim/sim_platform.h"
#include "support/forwarding_platform.h"
#include "workers/dump_job.h"
#include "workers/info_thread.h"
#include "workers/update_thread.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Passes every call on, and notes each call on the files of a simulated
// volume that the ReadersInUse given would let another thread look at
// meanwhile, as the reader watch does: a volume that may be a reader in use
// counts as guarded.
class GuardCheck : public ForwardingPlatform {
public:
    GuardCheck(Platform &inner, ReadersInUse &readers) : ForwardingPlatform(inner), readers(readers) {}

    bool is_regular_file(const std::string &path) override
    {
        check("is_regular_file", path);
        return inner.is_regular_file(path);
    }
    uint32_t read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset) override
    {
        check("read_uncached", path);
        return inner.read_uncached(path, buffer, length, offset);
    }
    uint32_t write_durable(const std::string &path, const void *buffer, uint32_t length) override
    {
        check("write_durable", path);
        return inner.write_durable(path, buffer, length);
    }
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override
    {
        check("open_folder", root);
        return inner.open_folder(root);
    }

    int guarded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return guardedCalls;
    }
    std::vector<std::string> unguarded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return unguardedCalls;
    }

private:
    void check(const char *call, const std::string &rootOrPath)
    {
        if (rootOrPath.compare(0, 5, "sim:/") != 0)
            return;
        const std::string root = rootOrPath.substr(0, rootOrPath.find('/', 5));
        bool guarded = true;
        if (readers.begin_look(root) == ReadersInUse::Look::Begun) {
            VolumeIdentity identity;
            guarded = readers.any_in_use() && inner.volume_identity(root, identity) && readers.may_be_in_use(identity);
            readers.end_look();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (guarded)
            ++guardedCalls;
        else
            unguardedCalls.push_back(std::string(call) + " " + rootOrPath);
    }

    ReadersInUse &readers;
    std::mutex mutex;
    int guardedCalls = 0;
    std::vector<std::string> unguardedCalls;
};

struct OperationCase {
    const char *name;
    // Runs the operation to its end with `readers` (or none) and says
    // whether it succeeded.
    std::function<bool(const std::shared_ptr<ReadersInUse> &readers, sim::SimPlatform &platform,
                       const std::string &root)>
        run;
};

bool run_info(const std::shared_ptr<ReadersInUse> &readers, sim::SimPlatform &, const std::string &)
{
    InfoThread info;
    info.readersInUse = readers;
    info.start();
    return info.wait(60000) && info.report().outcome == InfoReport::Identified;
}

// Identified, read twice and checked in one run.
bool run_dump(const std::shared_ptr<ReadersInUse> &readers, sim::SimPlatform &, const std::string &)
{
    QTemporaryDir folder;
    DumpJob job;
    job.readersInUse = readers;
    job.settings.operation = Operation::RomDump;
    job.settings.readTwice = true;
    job.settings.output = folder.filePath(QStringLiteral("out.md"));
    job.startDump();
    return job.wait(60000) && job.result().ok;
}

// The reader's drive comes back at another root after each restart.
bool run_update(const std::shared_ptr<ReadersInUse> &readers, sim::SimPlatform &platform, const std::string &root)
{
    platform.replug_on_restart(root, 3, true);
    UpdateThread update;
    update.readersInUse = readers;
    update.set_sleeper([](int) {});
    std::optional<Outcome> verdict;
    QObject::connect(&update, &UpdateThread::finished, &update, [&verdict](Outcome outcome) { verdict = outcome; },
                     Qt::DirectConnection);
    update.start();
    return update.wait(60000) && verdict == Outcome::Succeeded;
}

class OperationsTell : public ::testing::TestWithParam<OperationCase> {};

TEST_P(OperationsTell, EveryFileReachedIsGuarded)
{
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "told" : "not told");
        sim::SimPlatform platform;
        // A volume in front of the reader, which every search looks at too.
        platform.add_volume(sim::PlainVolume{});
        sim::Cartridge cartridge;
        std::string error;
        ASSERT_TRUE(sim::Cartridge::parse("plain:1M", cartridge, &error)) << error;
        sim::ReaderOptions options;
        options.firmwareVersion = 305;
        const std::string root = platform.add_reader(std::make_shared<sim::Reader>(cartridge, options));
        auto readers = std::make_shared<ReadersInUse>();
        GuardCheck guard(platform, *readers);
        set_platform(&guard);
        const bool ok = GetParam().run(told ? readers : nullptr, platform, root);
        set_platform(nullptr);
        EXPECT_TRUE(ok);
        if (told) {
            EXPECT_GT(guard.guarded(), 0);
            EXPECT_EQ(guard.unguarded(), std::vector<std::string>());
            // Let go of once the operation has ended.
            EXPECT_FALSE(readers->any_in_use());
            EXPECT_TRUE(readers->wait_for_no_search(0));
        } else {
            EXPECT_FALSE(guard.unguarded().empty());
        }
    }
}

#ifndef MDREADER_VENDOR_FIRMWARE
#define UPDATE_CASE , OperationCase{"Update", run_update}
#else
// The package's check values are the vendor's: the simulated reader cannot
// be updated to it.
#define UPDATE_CASE
#endif

INSTANTIATE_TEST_SUITE_P(Window, OperationsTell,
                         ::testing::Values(OperationCase{"Info", run_info},
                                           OperationCase{"DumpReadTwice", run_dump} UPDATE_CASE),
                         [](const ::testing::TestParamInfo<OperationCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
